#include "engine/Moteur.h"

#include "engine/Constantes.h"
#include "engine/FenetrePic.h"
#include "engine/Noyau.h"
#include "engine/TableParametres.h"
#include "engine/TableSaturation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvide::traitement
{
static_assert(Moteur::tailleTranche == detail::tailleTranche, "one stretch size");

namespace
{
constexpr double racine2 = 1.4142135623730951;
constexpr double dampingHautA = 1.8477590650225735;  // 2 cos(pi/8)
constexpr double dampingHautB = 0.7653668647301796;  // 2 cos(3 pi/8)

double besselI0(double x) noexcept
{
    const double demi = 0.5 * x;
    double terme = 1.0;
    double somme = 1.0;
    for (int k = 1; k <= 59; ++k)
    {
        terme *= demi / k;
        const double carre = terme * terme;
        somme += carre;
        if (carre < 1e-17 * somme)
            break;
    }
    return somme;
}

// Kaiser-windowed sinc (beta for 90 dB), normalised to unity gain at 0 Hz.
std::vector<double> sincFenetre(int n, double fc)
{
    constexpr double beta = 8.95926;
    std::vector<double> h(static_cast<std::size_t>(n));
    const double i0Beta = besselI0(beta);
    double somme = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i - (n - 1) / 2.0;
        const double s = std::abs(t) < 1e-12 ? 2.0 * fc : std::sin(2.0 * pi * fc * t) / (pi * t);
        double w = 1.0;
        if (n >= 2)
        {
            const double x = 2.0 * i / (n - 1) - 1.0;
            w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - x * x))) / i0Beta;
        }
        h[static_cast<std::size_t>(i)] = s * w;
        somme += s * w;
    }
    for (double& c : h)
        c /= somme;
    return h;
}

CoefsSvf section(double g, double k) noexcept
{
    CoefsSvf c;
    c.k = k;
    c.a1 = 1.0 / (1.0 + g * (g + k));
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
}

struct SortieSvf
{
    double bande;
    double bas;
};

inline SortieSvf pasSvf(EtatSvf& e, const CoefsSvf& c, double s) noexcept
{
    const double t = s - e.ic2;
    const double bande = c.a1 * e.ic1 + c.a2 * t;
    const double bas = e.ic2 + c.a2 * e.ic1 + c.a3 * t;
    e.ic1 = 2.0 * bande - e.ic1;
    e.ic2 = 2.0 * bas - e.ic2;
    return {bande, bas};
}

inline double passeHaut(EtatSvf& e, const CoefsSvf& c, double s) noexcept
{
    const SortieSvf o = pasSvf(e, c, s);
    return s - c.k * o.bande - o.bas;
}

double versZero(double v, double cible) noexcept
{
    return std::abs(v - cible) < 0.005 ? cible : v;
}

bool differents(const ParametresMoteur& a, const ParametresMoteur& b) noexcept
{
    // A not-a-number compares as different.
    return !(a.drive == b.drive && a.lnFrequence == b.lnFrequence && a.gainHarmoniques == b.gainHarmoniques
             && a.caractere == b.caractere && a.sub == b.sub && a.lnTon == b.lnTon && a.gainSortie == b.gainSortie
             && a.mix == b.mix);
}

bool finis(const EtatSvf& e) noexcept
{
    return std::isfinite(e.ic1) && std::isfinite(e.ic2);
}

void purger(EtatSvf& e) noexcept
{
    if (std::abs(e.ic1) < 1e-30 && std::abs(e.ic2) < 1e-30)
        e = EtatSvf{};
}

// The settings in the order of ParametresMoteur, and the distance below which
// each one has arrived at its target.
constexpr int nbChamps = 8;
constexpr double seuilsLissage[nbChamps] = {1e-7, 1e-7, 1e-8, 1e-7, 1e-6, 1e-7, 1e-8, 1e-8};

// One step of the 5 ms glide of one value; true once it has arrived.
inline bool avancerLissage(double& x, double t, double c, double seuil) noexcept
{
    x += (t - x) * c;
    if (std::abs(t - x) < seuil)
    {
        x = t;
        return true;
    }
    return false;
}

// Short series for the small steps of a glide, exact to a rounding or two: in
// each range, the first term left out is below 1e-16 of the step itself. Most
// steps take the shorter form: at 44.1 kHz and above, the largest step is
// 0.016 for the drive's power, below 0.01 for the angles.
constexpr double pasMaxExp = 0.1;     // for expm1Court
constexpr double pasMaxAngle = 0.05;  // for tanCourt, sinCourt, cosCourt
constexpr double pasCourtExp = 0.02;
constexpr double pasCourtAngle = 0.01;

// exp(d) - 1: the Taylor series to d^7, or to d^12 beyond pasCourtExp.
double expm1Court(double d) noexcept
{
    double s = 1.0;
    if (!(std::abs(d) <= pasCourtExp))
    {
        s = 1.0 + d * (1.0 / 12.0);
        s = 1.0 + d * (1.0 / 11.0) * s;
        s = 1.0 + d * (1.0 / 10.0) * s;
        s = 1.0 + d * (1.0 / 9.0) * s;
        s = 1.0 + d * (1.0 / 8.0) * s;
    }
    s = 1.0 + d * (1.0 / 7.0) * s;
    s = 1.0 + d * (1.0 / 6.0) * s;
    s = 1.0 + d * (1.0 / 5.0) * s;
    s = 1.0 + d * (1.0 / 4.0) * s;
    s = 1.0 + d * (1.0 / 3.0) * s;
    s = 1.0 + d * 0.5 * s;
    return d * s;
}

// tan to x^7, or to x^13 beyond pasCourtAngle.
double tanCourt(double x) noexcept
{
    const double y = x * x;
    double s = 17.0 / 315.0;
    if (!(std::abs(x) <= pasCourtAngle))
    {
        s = 21844.0 / 6081075.0;
        s = 1382.0 / 155925.0 + y * s;
        s = 62.0 / 2835.0 + y * s;
        s = 17.0 / 315.0 + y * s;
    }
    s = 2.0 / 15.0 + y * s;
    s = 1.0 / 3.0 + y * s;
    return x + x * y * s;
}

// sin to x^5 and cos to x^6, or to x^11 and x^12 beyond pasCourtAngle.
double sinCourt(double x) noexcept
{
    const double y = x * x;
    double s = 1.0;
    if (!(std::abs(x) <= pasCourtAngle))
        s = 1.0 - y * (1.0 / 42.0) * (1.0 - y * (1.0 / 72.0) * (1.0 - y * (1.0 / 110.0)));
    return x * (1.0 - y * (1.0 / 6.0) * (1.0 - y * (1.0 / 20.0) * s));
}

double cosCourt(double x) noexcept
{
    const double y = x * x;
    double s = 1.0;
    if (!(std::abs(x) <= pasCourtAngle))
        s = 1.0 - y * (1.0 / 56.0) * (1.0 - y * (1.0 / 90.0) * (1.0 - y * (1.0 / 132.0)));
    return 1.0 - y * 0.5 * (1.0 - y * (1.0 / 12.0) * (1.0 - y * (1.0 / 30.0) * s));
}

detail::FonctionGenerateur generateurDe(Noyau n) noexcept
{
    switch (n)
    {
#if defined(OMBRELLE_X86_64)
        case Noyau::sse2:
            return &detail::genererSse2;
        case Noyau::avx2:
            return &detail::genererAvx2;
        case Noyau::avx512:
            return &detail::genererAvx512;
#endif
        default:
            return &detail::genererPortable;
    }
}

// The two-channel chain of a vector implementation; none for the portable one.
detail::FonctionStereo stereoDe(Noyau n) noexcept
{
    switch (n)
    {
#if defined(OMBRELLE_X86_64)
        case Noyau::sse2:
            return &detail::stereoSse2;
        case Noyau::avx2:
            return &detail::stereoAvx2;
        case Noyau::avx512:
            return &detail::stereoAvx512;
#endif
        default:
            return nullptr;
    }
}
}  // namespace

ParametresMoteur convertir(const Reglages& r) noexcept
{
    ParametresMoteur p;

    double v = valeurBornee(r, &Reglages::drive);
    p.drive = versZero(v, 0.0) / 100.0;

    v = valeurBornee(r, &Reglages::frequence);
    p.lnFrequence = std::log(v);

    v = valeurBornee(r, &Reglages::harmoniques);
    p.gainHarmoniques = v <= -29.995 ? 0.0 : std::pow(10.0, versZero(v, 0.0) / 20.0);

    v = valeurBornee(r, &Reglages::caractere);
    p.caractere = v / 100.0;

    v = valeurBornee(r, &Reglages::sub);
    p.sub = versZero(v, 0.0);

    v = valeurBornee(r, &Reglages::ton);
    p.lnTon = std::log(v);

    v = valeurBornee(r, &Reglages::sortie);
    p.gainSortie = std::pow(10.0, versZero(v, 0.0) / 20.0);

    v = valeurBornee(r, &Reglages::mix);
    p.mix = versZero(versZero(v, 0.0), 100.0) / 100.0;

    return p;
}

bool noyauDisponible(Noyau n) noexcept
{
    switch (n)
    {
        case Noyau::portable:
            return true;
#if defined(OMBRELLE_X86_64)
        case Noyau::sse2:
            return true;
        case Noyau::avx2:
            return detail::processeurAvx2Fma();
        case Noyau::avx512:
            return detail::processeurAvx512();
#endif
        default:
            return false;
    }
}

Noyau meilleurNoyau() noexcept
{
    if (noyauDisponible(Noyau::avx512))
        return Noyau::avx512;
    if (noyauDisponible(Noyau::avx2))
        return Noyau::avx2;
    if (noyauDisponible(Noyau::sse2))
        return Noyau::sse2;
    return Noyau::portable;
}

Moteur::Moteur() : noyauActif(meilleurNoyau())
{
    calcule = cible = courant;
    chaine.fenetre = fenetre;
    chaine.retardEnveloppe = retardEnveloppe;
}

bool Moteur::choisirNoyau(Noyau n) noexcept
{
    if (!noyauDisponible(n))
        return false;
    noyauActif = n;
    return true;
}

void Moteur::preparer(double fs)
{
    if (!frequenceEchValide(fs))
        fs = 48000.0;
    frequenceEch = fs;

    facteur = 4;
    while (facteur * fs < 300000.0 && facteur < 32)
        facteur *= 2;
    const double r = facteur * fs;

    // Interpolator: pass band up to c, first image at fs - c.
    const double c = std::min(0.3 * fs, 6000.0);
    const double transition = 2.0 * pi * (fs - 2.0 * c) / r;
    const int d = facteur + static_cast<int>(std::ceil(82.05 / (2.285 * transition)));
    prisesParPhase = d / facteur;
    const std::vector<double> prototype = sincFenetre(d - d % facteur, ((c + (fs - c)) / 2.0) / r);
    coefsPolyphase.assign(static_cast<std::size_t>(facteur * prisesParPhase), 0.0);
    for (int i = 0; i < facteur; ++i)
        for (int j = 0; j < prisesParPhase; ++j)
            coefsPolyphase[static_cast<std::size_t>(j + prisesParPhase * i)] =
                facteur * prototype[static_cast<std::size_t>(i + facteur * j)];
    coefsPolyphaseInverses.assign(coefsPolyphase.size(), 0.0);
    for (int j = 0; j < prisesParPhase; ++j)
        for (int q = 0; q < facteur; ++q)
            coefsPolyphaseInverses[static_cast<std::size_t>(j * facteur + q)] =
                coefsPolyphase[static_cast<std::size_t>((facteur - 1 - q) * prisesParPhase + j)];

    // Decimator: pass band up to e, stop band from fs / 2.
    const double e = std::min(0.35 * fs, 12000.0);
    const int g0 = static_cast<int>(std::ceil(82.05 / (2.285 * 2.0 * pi * (fs / 2.0 - e) / r)));
    const int h = (g0 + facteur) / facteur;
    const int parite = (h + prisesParPhase) % 2;
    longueurDecimation = g0 + (parite == 1 ? 2 * facteur : facteur) - ((g0 + facteur) % facteur);
    const std::vector<double> decimation = sincFenetre(longueurDecimation, ((e + fs / 2.0) / 2.0) / r);
    coefsDecimation.assign(decimation.begin(), decimation.end());
    retardEnveloppe = (prisesParPhase + h + parite) / 2 - 1;
    const int parSousEchantillon = longueurDecimation / facteur;
    sommesDecimation = (parSousEchantillon + 3) / 4 * 4;
    coefsDecimationTransposes.assign(static_cast<std::size_t>(facteur * 2 * sommesDecimation), 0.0);
    for (int q = 0; q < facteur; ++q)
        for (int j = 0; j < parSousEchantillon; ++j)
            coefsDecimationTransposes[static_cast<std::size_t>(q * 2 * sommesDecimation + j)] =
                coefsDecimation[static_cast<std::size_t>(j * facteur + q)];

    fenetre = static_cast<int>(std::max(1LL, std::llround(0.02 * fs)));

    chaine.attaque = 1.0 - std::exp(-1.0 / (0.001 * fs));
    chaine.relache = 1.0 - std::exp(-1.0 / (0.01 * fs));
    const double u = std::tan(pi * std::min(0.45 * fs, 12.0) / fs);
    chaine.coefContinu = u / (u + 1.0);

    for (Voie& v : voies)
    {
        v.maxValeurs.assign(static_cast<std::size_t>(fenetre + 1), 0.0);
        v.maxInstants.assign(static_cast<std::size_t>(fenetre + 1), 0);
        v.historique.assign(static_cast<std::size_t>(2 * prisesParPhase), 0.0);
        v.anneau.assign(static_cast<std::size_t>(2 * longueurDecimation), 0.0);
        v.retard.assign(static_cast<std::size_t>(std::max(1, retardEnveloppe)), 0.0);
        v.tampons = {v.maxValeurs.data(), v.maxInstants.data(), v.historique.data(), v.anneau.data(), v.retard.data()};
    }

    travail.assign(static_cast<std::size_t>(2 * 6 * tailleTranche), 0.0);
    trames.assign(static_cast<std::size_t>(tailleTranche), detail::Coefficients{});
    std::fill(std::begin(groupesRemplis), std::end(groupesRemplis), false);

    chaine.fenetre = fenetre;
    chaine.retardEnveloppe = retardEnveloppe;
    chaine.travail = travail.data();
    detail::ParametresGenerateur& g = chaine.generateur;
    g.coefsPolyphase = coefsPolyphase.data();
    g.coefsPolyphaseInverses = coefsPolyphaseInverses.data();
    g.coefsDecimation = coefsDecimation.data();
    g.coefsDecimationTransposes = coefsDecimationTransposes.data();
    g.sommes = sommesDecimation;
    g.facteur = facteur;
    g.prises = prisesParPhase;
    g.longueur = longueurDecimation;

    table = &TableSaturation::instance();

    if (!(tempsLissage > 0.0) || !std::isfinite(tempsLissage))
        tempsLissage = 0.0;
    coefLissage = tempsLissage > 0.0 ? 1.0 - std::exp(-1.0 / (tempsLissage * fs)) : 1.0;
    piSurFrequence = pi / fs;

    pret = true;

    for (Voie& v : voies)
        reinitialiserVoie(v);

    compteur = 0;
    lissageEnCours = false;
    premierBloc = true;
    reglagesConnus = false;
    blocMesure = 0;
    energieBloc = 0.0;
    puissanceLissee = 0.0;
    niveauHarmoniquesDb.store(-150.0f);
    compteursRecalcul = CompteursRecalcul{};
}

void Moteur::reinitialiserVoie(Voie& v) noexcept
{
    v.bas1 = v.bas2 = v.etage = v.haut1 = v.haut2 = v.etatTon = EtatSvf{};
    v.etatContinu = 0.0;
    v.enveloppe = 0.0;
    v.maxTete = v.maxTaille = 0;
    v.posHistorique = v.posAnneau = v.posRetard = 0;
    v.sommes.forme = 0;
    std::fill(v.historique.begin(), v.historique.end(), 0.0);
    std::fill(v.anneau.begin(), v.anneau.end(), 0.0);
    std::fill(v.retard.begin(), v.retard.end(), 0.0);
}

bool Moteur::pasLissage() noexcept
{
    bool arrives = true;
    double* const champs[nbChamps] = {&courant.drive,      &courant.lnFrequence, &courant.gainHarmoniques,
                                      &courant.caractere,  &courant.sub,         &courant.lnTon,
                                      &courant.gainSortie, &courant.mix};
    const double cibles[nbChamps] = {cible.drive, cible.lnFrequence, cible.gainHarmoniques, cible.caractere,
                                     cible.sub,   cible.lnTon,       cible.gainSortie,      cible.mix};
    for (int f = 0; f < nbChamps; ++f)
        if (*champs[f] != cibles[f] && !avancerLissage(*champs[f], cibles[f], coefLissage, seuilsLissage[f]))
            arrives = false;
    return arrives;
}

void Moteur::mettreAJourCoefficients(bool force) noexcept
{
    const double fs = frequenceEch;
    auto pente = [fs](double f) { return std::tan(pi * std::min(f, 0.45 * fs) / fs); };
    Intermediaires& i = intermediaires;
    detail::Coefficients& c = coefs;

    const bool frequenceChange = force || courant.lnFrequence != calcule.lnFrequence;
    if (frequenceChange)
    {
        i.frequence = std::exp(courant.lnFrequence);
        i.pente = pente(i.frequence);
        c.croisement = section(i.pente, racine2);
        c.passeHautA = section(i.pente, dampingHautA);
        c.passeHautB = section(i.pente, dampingHautB);
        ++compteursRecalcul.croisement;
        groupesRemplis[groupeCroisement] = false;
    }

    if (frequenceChange || courant.sub != calcule.sub)
    {
        const double a = std::pow(10.0, courant.sub / 40.0);
        i.gainEtage = a;
        c.etagement = section(i.pente / std::sqrt(a), racine2);
        c.m1 = (a - 1.0) * racine2;
        c.m2 = a * a - 1.0;
        ++compteursRecalcul.etagement;
        groupesRemplis[groupeEtagement] = false;
    }

    if (force || courant.lnTon != calcule.lnTon)
    {
        i.frequenceTon = std::exp(courant.lnTon);
        i.penteTon = pente(i.frequenceTon);
        c.filtreTon = section(i.penteTon, racine2);
        ++compteursRecalcul.ton;
        groupesRemplis[groupeTon] = false;
    }

    if (force || courant.drive != calcule.drive || courant.caractere != calcule.caractere)
    {
        const double dr = courant.drive;
        const double ch = courant.caractere;
        const EntreeSaturation t = table->interpoler(dr);
        i.gainEntree = 0.5 * std::pow(32.0, dr);
        i.cosCaractere = ch < 1.0 ? std::cos(ch * pi / 2.0) : 0.0;
        i.sinCaractere = ch > 0.0 ? std::sin(ch * pi / 2.0) : 0.0;
        c.gainEntree = i.gainEntree;
        c.fondamentale = t.fond;
        c.continu = t.moyenne;
        c.gainPair = t.normePair * i.cosCaractere;
        c.gainImpair = t.normeImpair * i.sinCaractere;
        ++compteursRecalcul.saturation;
        groupesRemplis[groupeSaturation] = false;
    }

    calcule = courant;
    const double gainFinal = courant.gainHarmoniques * courant.drive;
    if (!(c.gainFinal == gainFinal && c.mix == courant.mix && c.gainSortie == courant.gainSortie))
        groupesRemplis[groupeSortie] = false;
    c.gainFinal = gainFinal;
    c.mix = courant.mix;
    c.gainSortie = courant.gainSortie;
    neutre = !lissageEnCours && courant.gainSortie == 1.0
             && (courant.mix == 0.0 || (c.gainFinal == 0.0 && courant.sub == 0.0));
    chaine.ecrire = !neutre;
}

// The reference way through a glide: every frame steps the smoothing and takes
// the coefficients of the groups whose inputs moved from the library's
// functions. Returns how many frames glide, as preparerGlissement.
int Moteur::glisserTrameParTrame(int n) noexcept
{
    std::fill(std::begin(groupesRemplis), std::end(groupesRemplis), false);
    for (int k = 0; k < n; ++k)
    {
        if (pasLissage())
        {
            lissageEnCours = false;
            mettreAJourCoefficients(false);
            return k;
        }
        mettreAJourCoefficients(false);
        trames[static_cast<std::size_t>(k)] = coefs;
    }
    return n;
}

// Steps the glide over at most n frames and gives each frame its coefficients
// in trames. Returns how many frames glide: fewer than n when every setting
// arrives; the coefficients are then those of the targets, exactly, and the
// frame of arrival is the first of the steady ones that follow.
//
// The first frame takes its coefficients from the library's functions; each
// next one follows from the frame before: every exp, pow, tan, sin and cos
// moves by the step of its argument, through short series, so that the short
// series never run for more than one stretch. A step beyond those series'
// range takes that group from the library's functions instead. Only the
// settings that glide are stepped and only the groups they drive are written;
// the groups that stay still over the stretch keep the values already in
// trames. (Every group is worked on in the same frame loop: their chains of
// dependent operations, each frame waiting for the one before, then overlap.)
int Moteur::preparerGlissement(int n) noexcept
{
    if (glissementExact)
        return glisserTrameParTrame(n);

    double* const champs[nbChamps] = {&courant.drive,      &courant.lnFrequence, &courant.gainHarmoniques,
                                      &courant.caractere,  &courant.sub,         &courant.lnTon,
                                      &courant.gainSortie, &courant.mix};
    const double cibles[nbChamps] = {cible.drive, cible.lnFrequence, cible.gainHarmoniques, cible.caractere,
                                     cible.sub,   cible.lnTon,       cible.gainSortie,      cible.mix};

    // The settings that glide; the others have arrived and stay.
    bool bouge[nbChamps];
    int glissants[nbChamps];
    int nbGlissants = 0;
    for (int f = 0; f < nbChamps; ++f)
    {
        bouge[f] = *champs[f] != cibles[f];
        if (bouge[f])
            glissants[nbGlissants++] = f;
    }
    // One step of every gliding setting; true once all have arrived.
    double x[nbChamps], avant[nbChamps];
    for (int f = 0; f < nbChamps; ++f)
        x[f] = avant[f] = *champs[f];
    auto pas = [&]() {
        bool arrives = true;
        for (int j = 0; j < nbGlissants; ++j)
        {
            const int f = glissants[j];
            avant[f] = x[f];
            if (x[f] != cibles[f] && !avancerLissage(x[f], cibles[f], coefLissage, seuilsLissage[f]))
                arrives = false;
        }
        return arrives;
    };

    if (pas())
    {
        courant = cible;
        lissageEnCours = false;
        mettreAJourCoefficients(false);
        return 0;
    }

    // The first frame, from the library's functions.
    for (int j = 0; j < nbGlissants; ++j)
        *champs[glissants[j]] = x[glissants[j]];
    mettreAJourCoefficients(false);
    Intermediaires i = intermediaires;

    const bool groupeBouge[nbGroupes] = {bouge[1], bouge[1] || bouge[4], bouge[5], bouge[0] || bouge[3],
                                         bouge[0] || bouge[2] || bouge[6] || bouge[7]};
    const detail::Coefficients& c0 = coefs;
    detail::Coefficients* const t = trames.data();
    for (int g = 0; g < nbGroupes; ++g)
    {
        if (groupeBouge[g])
        {
            groupesRemplis[g] = false;
            continue;
        }
        if (groupesRemplis[g])
            continue;
        for (int k = 0; k < tailleTranche; ++k)
            switch (g)
            {
                case groupeCroisement:
                    t[k].croisement = c0.croisement;
                    t[k].passeHautA = c0.passeHautA;
                    t[k].passeHautB = c0.passeHautB;
                    break;
                case groupeEtagement:
                    t[k].etagement = c0.etagement;
                    t[k].m1 = c0.m1;
                    t[k].m2 = c0.m2;
                    break;
                case groupeTon:
                    t[k].filtreTon = c0.filtreTon;
                    break;
                case groupeSaturation:
                    t[k].gainEntree = c0.gainEntree;
                    t[k].fondamentale = c0.fondamentale;
                    t[k].continu = c0.continu;
                    t[k].gainPair = c0.gainPair;
                    t[k].gainImpair = c0.gainImpair;
                    break;
                default:
                    t[k].gainFinal = c0.gainFinal;
                    t[k].mix = c0.mix;
                    t[k].gainSortie = c0.gainSortie;
                    break;
            }
        groupesRemplis[g] = true;
    }
    t[0] = c0;

    constexpr double ln10Sur40 = 0.057564627324851142;  // ln(10) / 40
    constexpr double ln32 = 3.4657359027997265;
    const double fs = frequenceEch;
    const double limite = 0.45 * fs;
    const double echelle = piSurFrequence;
    auto pente = [fs](double f) { return std::tan(pi * std::min(f, 0.45 * fs) / fs); };

    // A frequency multiplied by exp(d), and its tangent: the angle moves by
    // its step, tan(x + y) = (tan x + tan y) / (1 - tan x tan y).
    auto suivreFrequence = [&](double& f, double& g, double d, double lnF) {
        if (std::abs(d) <= pasMaxExp)
        {
            const double nouvelle = f + f * expm1Court(d);
            const double pasAngle = echelle * (std::min(nouvelle, limite) - std::min(f, limite));
            if (std::abs(pasAngle) <= pasMaxAngle)
            {
                const double tp = tanCourt(pasAngle);
                f = nouvelle;
                g = (g + tp) / (1.0 - g * tp);
                return;
            }
        }
        f = std::exp(lnF);
        g = pente(f);
    };

    // Crossover and shelf.
    auto frequence = [&](detail::Coefficients& c, const detail::Coefficients& p) {
        const double d = x[1] - avant[1];
        if (d != 0.0)
        {
            suivreFrequence(i.frequence, i.pente, d, x[1]);
            c.croisement = section(i.pente, racine2);
            c.passeHautA = section(i.pente, dampingHautA);
            c.passeHautB = section(i.pente, dampingHautB);
            ++compteursRecalcul.croisement;
        }
        else if (groupeBouge[groupeCroisement])
        {
            c.croisement = p.croisement;
            c.passeHautA = p.passeHautA;
            c.passeHautB = p.passeHautB;
        }
        const double dSub = (x[4] - avant[4]) * ln10Sur40;
        if (d != 0.0 || dSub != 0.0)
        {
            if (dSub != 0.0)
                i.gainEtage = std::abs(dSub) <= pasMaxExp ? i.gainEtage + i.gainEtage * expm1Court(dSub)
                                                          : std::pow(10.0, x[4] / 40.0);
            const double a = i.gainEtage;
            c.etagement = section(i.pente / std::sqrt(a), racine2);
            c.m1 = (a - 1.0) * racine2;
            c.m2 = a * a - 1.0;
            ++compteursRecalcul.etagement;
        }
        else
        {
            c.etagement = p.etagement;
            c.m1 = p.m1;
            c.m2 = p.m2;
        }
    };

    auto ton = [&](detail::Coefficients& c, const detail::Coefficients& p) {
        const double d = x[5] - avant[5];
        if (d != 0.0)
        {
            suivreFrequence(i.frequenceTon, i.penteTon, d, x[5]);
            c.filtreTon = section(i.penteTon, racine2);
            ++compteursRecalcul.ton;
        }
        else
        {
            c.filtreTon = p.filtreTon;
        }
    };

    auto saturation = [&](detail::Coefficients& c, const detail::Coefficients& p) {
        const double dDrive = (x[0] - avant[0]) * ln32;
        const double dCaractere = (x[3] - avant[3]) * (pi / 2.0);
        if (dDrive == 0.0 && dCaractere == 0.0)
        {
            c.gainEntree = p.gainEntree;
            c.fondamentale = p.fondamentale;
            c.continu = p.continu;
            c.gainPair = p.gainPair;
            c.gainImpair = p.gainImpair;
            return;
        }
        if (dDrive != 0.0)
            i.gainEntree = std::abs(dDrive) <= pasMaxExp ? i.gainEntree + i.gainEntree * expm1Court(dDrive)
                                                         : 0.5 * std::pow(32.0, x[0]);
        if (dCaractere != 0.0)
        {
            if (std::abs(dCaractere) <= pasMaxAngle)
            {
                const double co = cosCourt(dCaractere), si = sinCourt(dCaractere);
                const double ce = i.cosCaractere * co - i.sinCaractere * si;
                i.sinCaractere = i.sinCaractere * co + i.cosCaractere * si;
                i.cosCaractere = ce;
            }
            else
            {
                i.cosCaractere = x[3] < 1.0 ? std::cos(x[3] * pi / 2.0) : 0.0;
                i.sinCaractere = x[3] > 0.0 ? std::sin(x[3] * pi / 2.0) : 0.0;
            }
        }
        const EntreeSaturation s = table->interpoler(x[0]);
        c.gainEntree = i.gainEntree;
        c.fondamentale = s.fond;
        c.continu = s.moyenne;
        c.gainPair = s.normePair * i.cosCaractere;
        c.gainImpair = s.normeImpair * i.sinCaractere;
        ++compteursRecalcul.saturation;
    };

    int k = 1;
    for (; k < n; ++k)
    {
        if (pas())
            break;
        detail::Coefficients& c = t[k];
        const detail::Coefficients& p = t[k - 1];
        if (groupeBouge[groupeEtagement])
            frequence(c, p);
        if (groupeBouge[groupeTon])
            ton(c, p);
        if (groupeBouge[groupeSaturation])
            saturation(c, p);
        if (groupeBouge[groupeSortie])
        {
            c.gainFinal = x[2] * x[0];
            c.mix = x[7];
            c.gainSortie = x[6];
        }
    }

    if (k < n)
    {
        courant = cible;
        lissageEnCours = false;
        mettreAJourCoefficients(false);
        return k;
    }
    for (int j = 0; j < nbGlissants; ++j)
        *champs[glissants[j]] = x[glissants[j]];
    return n;
}

namespace
{
// The scratch buffers of the one-channel chain.
struct Tampons
{
    double* xn;  // normalised band
    double* ed;  // delayed envelope
    double* bs;  // shelf band-pass
    double* ls;  // shelf low-pass
    double* hg;  // decimated harmonics
    double* e;   // harmonics as added to the output
};

// Shelf, band split, envelope and its delay for n frames of one channel, with
// the coefficients of frame k at coefs[k x pas].
void etageBande(const detail::Chaine& ch, const detail::Coefficients* coefs, int pas, detail::CanalChaine& v,
                const float* entree, int n, const Tampons& t) noexcept
{
    // Everything in locals: the output buffers could otherwise alias them.
    const double cContinu = ch.coefContinu, cAttaque = ch.attaque, cRelache = ch.relache;
    const std::int64_t duree = ch.fenetre;
    const int capacite = ch.fenetre + 1;
    const int longueurRetard = ch.retardEnveloppe;
    EtatSvf etage = v.etage, bas1 = v.bas1, bas2 = v.bas2;
    double continuEtat = v.etatContinu, env = v.enveloppe;
    int tete = v.maxTete, taille = v.maxTaille, posRetard = v.posRetard;
    double* const valeurs = v.tampons.maxValeurs;
    std::int64_t* const instants = v.tampons.maxInstants;
    double* const retard = v.tampons.retard;
    std::int64_t instant = ch.compteur;

    for (int k = 0; k < n; ++k, ++instant)
    {
        const CoefsSvf cEtage = coefs[k * pas].etagement, cBas = coefs[k * pas].croisement;
        const double x = static_cast<double>(entree[k]);

        const SortieSvf sEtage = pasSvf(etage, cEtage, x);
        t.bs[k] = sEtage.bande;
        t.ls[k] = sEtage.bas;

        const double y1 = pasSvf(bas1, cBas, x).bas;
        const double y2 = pasSvf(bas2, cBas, y1).bas;

        const double dv = (y2 - continuEtat) * cContinu;
        const double lp = continuEtat + dv;
        continuEtat = lp + dv;
        const double w = y2 - lp;

        // Running maximum of |w| over the window: the queue holds decreasing
        // values, the head is the largest.
        const double pic = detail::picFenetre(std::abs(w), valeurs, instants, tete, taille, capacite, instant, duree);

        env += (pic - env) * (pic >= env ? cAttaque : cRelache);
        if (!(env >= 1e-20))
            env = 0.0;
        t.xn[k] = env > 0.0 ? w / env : 0.0;

        if (longueurRetard > 0)
        {
            t.ed[k] = retard[posRetard];
            retard[posRetard] = env;
            if (++posRetard == longueurRetard)
                posRetard = 0;
        }
        else
        {
            t.ed[k] = env;
        }
    }

    v.etage = etage;
    v.bas1 = bas1;
    v.bas2 = bas2;
    v.etatContinu = continuEtat;
    v.enveloppe = env;
    v.maxTete = tete;
    v.maxTaille = taille;
    v.posRetard = posRetard;
}

// High-pass at the crossover, tone, harmonics gain, shelf, mix and output for
// n frames of one channel, in place.
void etageSortie(const detail::Chaine& ch, const detail::Coefficients* coefs, int pas, detail::CanalChaine& v,
                 float* canal, int n, const Tampons& t) noexcept
{
    const bool ecrire = ch.ecrire;
    EtatSvf haut1 = v.haut1, haut2 = v.haut2, ton = v.etatTon;

    for (int k = 0; k < n; ++k)
    {
        const detail::Coefficients& c = coefs[k * pas];
        const CoefsSvf cHautA = c.passeHautA, cHautB = c.passeHautB, cTon = c.filtreTon;
        const double gain = c.gainFinal, cm1 = c.m1, cm2 = c.m2, mix = c.mix, sortie = c.gainSortie;
        const double mixSortie = mix * sortie;

        const double hs = t.hg[k] * t.ed[k];
        const double hp = passeHaut(haut2, cHautB, passeHaut(haut1, cHautA, hs));
        const double vh = pasSvf(ton, cTon, hp).bas * gain;
        if (ecrire)
        {
            double d = (cm1 * t.bs[k] + cm2 * t.ls[k] + vh) * mix;
            if (std::abs(d) < 1e-30)
                d = 0.0;
            canal[k] = static_cast<float>((static_cast<double>(canal[k]) + d) * sortie);
        }
        t.e[k] = mixSortie * vh;
    }

    v.haut1 = haut1;
    v.haut2 = haut2;
    v.etatTon = ton;
}
}  // namespace

void Moteur::traiter(float* const* canaux, int nbCanaux, int nbEchantillons, const Reglages& r)
{
    if (!pret || canaux == nullptr || nbCanaux <= 0 || nbEchantillons <= 0)
        return;
    const int n = std::min(nbCanaux, 2);
    for (int l = 0; l < n; ++l)
        if (canaux[l] == nullptr)
            return;

    // The conversion takes logarithms and powers: only for a new record.
    if (!reglagesConnus || std::memcmp(&r, &derniersReglages, sizeof(Reglages)) != 0)
    {
        derniersReglages = r;
        derniersConvertis = convertir(r);
        reglagesConnus = true;
    }
    const ParametresMoteur& p = derniersConvertis;
    if (premierBloc)
    {
        cible = p;
        courant = cible;
        lissageEnCours = false;
        premierBloc = false;
        mettreAJourCoefficients(true);
    }
    else if (differents(p, cible))
    {
        cible = p;
        lissageEnCours = true;
        mettreAJourCoefficients(false);
    }

    const detail::FonctionStereo stereo = n == 2 ? stereoDe(noyauActif) : nullptr;
    const detail::FonctionGenerateur generer = generateurDe(noyauActif);

    // The chain of each channel depends on nothing but its own state and the
    // coefficients, so a stretch of frames runs stage by stage. While the
    // settings glide, every frame of the stretch has its own coefficients.
    double energie = 0.0;
    for (int debut = 0; debut < nbEchantillons;)
    {
        int tranche = std::min(tailleTranche, nbEchantillons - debut);
        const detail::Coefficients* c = &coefs;
        int pas = 0;
        if (lissageEnCours)
        {
            const int glisse = preparerGlissement(tranche);
            if (glisse > 0)
            {
                tranche = glisse;
                c = trames.data();
                pas = 1;
            }
        }
        chaine.compteur = compteur;

        if (stereo != nullptr)
        {
            float* audio[2] = {canaux[0] + debut, canaux[1] + debut};
            energie += stereo(chaine, c, pas, voies[0], voies[1], audio, tranche);
        }
        else
        {
            double* e[2] = {nullptr, nullptr};
            for (int l = 0; l < n; ++l)
            {
                double* base = travail.data() + static_cast<std::size_t>(l) * 6 * tailleTranche;
                const Tampons t{base,
                                base + tailleTranche,
                                base + 2 * tailleTranche,
                                base + 3 * tailleTranche,
                                base + 4 * tailleTranche,
                                base + 5 * tailleTranche};
                etageBande(chaine, c, pas, voies[l], canaux[l] + debut, tranche, t);
                generer(chaine.generateur, c, pas, voies[l], t.xn, t.hg, tranche, 1);
                etageSortie(chaine, c, pas, voies[l], canaux[l] + debut, tranche, t);
                e[l] = t.e;
            }
            for (int k = 0; k < tranche; ++k)
                for (int l = 0; l < n; ++l)
                    energie += e[l][k] * e[l][k];
        }

        compteur += tranche;
        debut += tranche;
    }
    energieBloc = energie;

    for (int l = 0; l < n; ++l)
        verifierVoie(voies[l]);

    // Harmonics meter: per-block one-pole smoothing with a 300 ms constant.
    if (!std::isfinite(energieBloc))
        energieBloc = 0.0;
    if (nbEchantillons != blocMesure)
    {
        blocMesure = nbEchantillons;
        coefMesure = 1.0 - std::exp(-nbEchantillons / (0.3 * frequenceEch));
    }
    puissanceLissee += coefMesure * (energieBloc / (static_cast<double>(n) * nbEchantillons) - puissanceLissee);
    if (!(puissanceLissee > 1e-15))
        puissanceLissee = 0.0;
    niveauHarmoniquesDb.store(puissanceLissee > 0.0 ? static_cast<float>(10.0 * std::log10(puissanceLissee)) : -150.0f);
}

void Moteur::verifierVoie(Voie& v) noexcept
{
    const bool saine = std::isfinite(v.etatContinu) && std::isfinite(v.enveloppe) && finis(v.bas1) && finis(v.bas2)
                       && finis(v.etage) && finis(v.haut1) && finis(v.haut2) && finis(v.etatTon);
    purger(v.bas1);
    purger(v.bas2);
    purger(v.etage);
    purger(v.haut1);
    purger(v.haut2);
    purger(v.etatTon);
    if (!saine)
        reinitialiserVoie(v);
    if (std::abs(v.etatContinu) < 1e-30)
        v.etatContinu = 0.0;
}
}  // namespace corvide::traitement
