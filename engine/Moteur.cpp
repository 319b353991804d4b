#include "engine/Moteur.h"

#include "engine/Constantes.h"
#include "engine/FenetrePic.h"
#include "engine/Noyau.h"
#include "engine/SeriesCourtes.h"
#include "engine/TableParametres.h"
#include "engine/TableSaturation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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

using detail::expm1Court;
using detail::pasMaxAngle;
using detail::pasMaxExp;
using detail::section;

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

// What each implementation brings: its one-channel generator, its
// two-channel chain (none for the portable one) and its glide arithmetic.
struct Implementation
{
    detail::FonctionGenerateur generer;
    detail::FonctionStereo stereo;
    const detail::OutilsGlissement& outils;
};

Implementation implementationDe(Noyau n) noexcept
{
    switch (n)
    {
#if defined(OMBRELLE_X86_64)
        case Noyau::sse2:
            return {&detail::genererSse2, &detail::stereoSse2, detail::outilsPortables()};
        case Noyau::avx2:
            return {&detail::genererAvx2, &detail::stereoAvx2, detail::outilsAvx2()};
        case Noyau::avx512:
            return {&detail::genererAvx512, &detail::stereoAvx512, detail::outilsAvx512()};
#endif
        default:
            return {&detail::genererPortable, nullptr, detail::outilsPortables()};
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
        v.historique.assign(static_cast<std::size_t>(2 * prisesParPhase), 0.0);
        v.anneau.assign(static_cast<std::size_t>(2 * longueurDecimation), 0.0);
        v.retard.assign(static_cast<std::size_t>(std::max(1, retardEnveloppe)), 0.0);
        v.tampons = {v.maxValeurs.data(), v.historique.data(), v.anneau.data(), v.retard.data()};
    }

    travail.assign(static_cast<std::size_t>(2 * std::max(6 * tailleTranche, 4 * tailleTranche + retardEnveloppe)), 0.0);
    trames.assign(static_cast<std::size_t>(tailleTranche), detail::Coefficients{});
    tamponsGlissement.assign(static_cast<std::size_t>(nbTamponsGlissement * tailleTranche), 0.0);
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
    std::fill(v.maxValeurs.begin(), v.maxValeurs.end(), 0.0);
    v.picSegment = v.pic = 0.0;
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

namespace
{
// The smoothing of N settings side by side, so that their chains of dependent
// operations overlap: writes each one's value after each frame's step to
// sorties[j][k], and returns the step at which the last one arrives on its
// target, or n. A setting that has arrived stays on its target: its steps
// add nothing.
template <int N>
int lisserEnsemble(double* const* x, const double* cibles, const double* seuils, double c, double* const* sorties,
                   int n) noexcept
{
    double v[N], t[N], s[N];
    for (int j = 0; j < N; ++j)
    {
        v[j] = *x[j];
        t[j] = cibles[j];
        s[j] = seuils[j];
    }
    int k = 0;
    for (; k < n; ++k)
    {
        bool tous = true;
        for (int j = 0; j < N; ++j)
        {
            tous &= avancerLissage(v[j], t[j], c, s[j]);
            sorties[j][k] = v[j];
        }
        if (tous)
            break;
    }
    for (int j = 0; j < N; ++j)
        *x[j] = v[j];
    return k;
}
}  // namespace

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
// trames.
//
// The work goes stage by stage over the whole stretch. What carries from one
// frame to the next (the smoothing, each frequency and its tangent, the
// shelf's and the shapers' gains, the character's angle) takes a few
// operations per frame, all of them in the same frame loop so that their
// chains of dependent operations overlap. Everything else (the series, the
// filter sections) runs over the stretch at once, in the vector registers of
// the chosen implementation, which give the plain arithmetic's results.
int Moteur::preparerGlissement(int n) noexcept
{
    if (glissementExact)
        return glisserTrameParTrame(n);

    double* const champs[nbChamps] = {&courant.drive,      &courant.lnFrequence, &courant.gainHarmoniques,
                                      &courant.caractere,  &courant.sub,         &courant.lnTon,
                                      &courant.gainSortie, &courant.mix};
    const double cibles[nbChamps] = {cible.drive, cible.lnFrequence, cible.gainHarmoniques, cible.caractere,
                                     cible.sub,   cible.lnTon,       cible.gainSortie,      cible.mix};
    int suivant = 0;  // the next scratch array
    auto tampon = [this, &suivant]() {
        return tamponsGlissement.data() + static_cast<std::ptrdiff_t>(suivant++) * tailleTranche;
    };

    // The smoothing of the settings that glide, up to four side by side:
    // valeurs[f][k] is setting f at frame k, after that frame's step. The
    // stretch glides up to the step at which every one has arrived on its
    // target.
    bool bouge[nbChamps];
    double* valeurs[nbChamps] = {};
    int glissants[nbChamps];
    int nbGlissants = 0;
    double x[nbChamps];
    for (int f = 0; f < nbChamps; ++f)
    {
        x[f] = *champs[f];
        bouge[f] = x[f] != cibles[f];
        valeurs[f] = tampon();
        if (bouge[f])
            glissants[nbGlissants++] = f;
    }
    int fin = 0;
    int finEnsemble[nbChamps] = {};
    for (int j0 = 0; j0 < nbGlissants; j0 += 4)
    {
        const int nb = std::min(4, nbGlissants - j0);
        double* xs[4];
        double cs[4], seuils[4];
        double* sorties[4];
        for (int j = 0; j < nb; ++j)
        {
            const int f = glissants[j0 + j];
            xs[j] = &x[f];
            cs[j] = cibles[f];
            seuils[j] = seuilsLissage[f];
            sorties[j] = valeurs[f];
        }
        const int k = nb == 4   ? lisserEnsemble<4>(xs, cs, seuils, coefLissage, sorties, n)
                      : nb == 3 ? lisserEnsemble<3>(xs, cs, seuils, coefLissage, sorties, n)
                      : nb == 2 ? lisserEnsemble<2>(xs, cs, seuils, coefLissage, sorties, n)
                                : lisserEnsemble<1>(xs, cs, seuils, coefLissage, sorties, n);
        for (int j = 0; j < nb; ++j)
            finEnsemble[glissants[j0 + j]] = k;
        fin = std::max(fin, k);
    }
    // A setting that arrived before the others sits on its target.
    for (int j = 0; j < nbGlissants; ++j)
    {
        const int f = glissants[j];
        if (finEnsemble[f] < fin)
            std::fill(valeurs[f] + finEnsemble[f] + 1, valeurs[f] + fin, cibles[f]);
    }
    if (fin == 0)
    {
        courant = cible;
        lissageEnCours = false;
        mettreAJourCoefficients(false);
        return 0;
    }

    // The first frame, from the library's functions.
    for (int j = 0; j < nbGlissants; ++j)
        *champs[glissants[j]] = valeurs[glissants[j]][0];
    mettreAJourCoefficients(false);
    const Intermediaires& i = intermediaires;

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

    // From here on, frames 1 to m; each array holds frame k at [k]. The
    // settings that stay and are read frame by frame hold their value
    // throughout.
    const int m = fin - 1;
    for (int f : {0, 2, 6, 7})
        if (!bouge[f] && (groupeBouge[groupeSortie] || (f == 0 && groupeBouge[groupeSaturation])))
            std::fill(valeurs[f], valeurs[f] + fin, x[f]);
    const detail::OutilsGlissement& outils = implementationDe(noyauActif).outils;
    constexpr double ln10Sur40 = 0.057564627324851142;  // ln(10) / 40
    constexpr double ln32 = 3.4657359027997265;
    const double fs = frequenceEch;
    const double limite = 0.45 * fs;
    const double echelle = piSurFrequence;
    auto pente = [fs](double f) { return std::tan(pi * std::min(f, 0.45 * fs) / fs); };

    // A frequency whose logarithm glides: the frequency is multiplied by
    // exp(d), and the angle moves by its step, tan(x + y) = (tan x + tan y)
    // / (1 - tan x tan y). Where the series do not hold, the library's
    // functions. Per frame: the step d, exp(d) - 1 (or, from the library,
    // the frequency itself), the angle's step (then its tangent), the
    // tangent g, and the mode: 0 still, 1 series, 2 library.
    struct Piste
    {
        const double* ln;
        double frequence, pente;
        double *pas, *series, *angles, *pentes;
        unsigned char* modes;
    };
    Piste croisement{valeurs[1], i.frequence, i.pente, tampon(), tampon(), tampon(), tampon(), modes.data()};
    Piste ton{valeurs[5], i.frequenceTon, i.penteTon, tampon(),
              tampon(),   tampon(),       tampon(),   modes.data() + tailleTranche};
    const bool croisementBouge = bouge[1], tonBouge = bouge[5];
    // The shapers' input gain is multiplied by exp(d) as Drive glides, and
    // the character's angle turns by its step.
    double* const pasDrive = tampon();
    double* const seriesDrive = tampon();
    double* const pasCaractere = tampon();
    double* const sinus = tampon();
    double* const cosinus = tampon();
    double* const pentesEtage = tampon();
    static_assert(nbChamps + 8 + 6 <= nbTamponsGlissement, "scratch for every stage");

    // The steps, and their series.
    auto pasEtSeries = [&](Piste& q) {
        for (int k = 1; k <= m; ++k)
            q.pas[k] = q.ln[k] - q.ln[k - 1];
        outils.expm1(q.pas + 1, q.series + 1, m);
    };
    if (croisementBouge)
        pasEtSeries(croisement);
    if (tonBouge)
        pasEtSeries(ton);
    const bool saturation = groupeBouge[groupeSaturation];
    if (saturation)
    {
        if (bouge[0])
        {
            for (int k = 1; k <= m; ++k)
                pasDrive[k] = (valeurs[0][k] - valeurs[0][k - 1]) * ln32;
            outils.expm1(pasDrive + 1, seriesDrive + 1, m);
        }
        else
        {
            std::fill(pasDrive + 1, pasDrive + fin, 0.0);
        }
        if (bouge[3])
        {
            for (int k = 1; k <= m; ++k)
                pasCaractere[k] = (valeurs[3][k] - valeurs[3][k - 1]) * (pi / 2.0);
            outils.sinCos(pasCaractere + 1, sinus + 1, cosinus + 1, m);
        }
        else
        {
            std::fill(pasCaractere + 1, pasCaractere + fin, 0.0);
        }
    }

    // The frequencies, and the angles' steps.
    auto frequence = [&](Piste& q, int k) {
        const double d = q.pas[k];
        q.angles[k] = 0.0;
        q.modes[k] = 0;
        if (d == 0.0)
            return;
        if (std::abs(d) <= pasMaxExp)
        {
            const double nouvelle = q.frequence + q.frequence * q.series[k];
            const double pasAngle = echelle * (std::min(nouvelle, limite) - std::min(q.frequence, limite));
            if (std::abs(pasAngle) <= pasMaxAngle)
            {
                q.frequence = nouvelle;
                q.angles[k] = pasAngle;
                q.modes[k] = 1;
                return;
            }
        }
        q.frequence = std::exp(q.ln[k]);
        q.series[k] = q.frequence;
        q.modes[k] = 2;
    };
    for (int k = 1; k <= m; ++k)
    {
        if (croisementBouge)
            frequence(croisement, k);
        if (tonBouge)
            frequence(ton, k);
    }
    if (croisementBouge)
        outils.tan(croisement.angles + 1, croisement.angles + 1, m);
    if (tonBouge)
        outils.tan(ton.angles + 1, ton.angles + 1, m);

    // Every chain that carries from frame to frame: the tangents, the
    // shelf's gain, the shapers' gain and angle.
    auto tangente = [&](Piste& q, int k) {
        if (q.modes[k] == 1)
        {
            const double tp = q.angles[k];
            q.pente = (q.pente + tp) / (1.0 - q.pente * tp);
        }
        else if (q.modes[k] == 2)
        {
            q.pente = pente(q.series[k]);
        }
        q.pentes[k] = q.pente;
        return q.modes[k] != 0;
    };
    double a = i.gainEtage, racineA = std::sqrt(a);
    double gainEntree = i.gainEntree, co = i.cosCaractere, si = i.sinCaractere;
    long recalculs[4] = {};
    for (int k = 1; k <= m; ++k)
    {
        bool croisementRecalcule = false;
        if (croisementBouge)
            recalculs[0] += croisementRecalcule = tangente(croisement, k);
        if (tonBouge)
            recalculs[2] += tangente(ton, k);

        if (groupeBouge[groupeEtagement])
        {
            const double dSub = bouge[4] ? (valeurs[4][k] - valeurs[4][k - 1]) * ln10Sur40 : 0.0;
            if (dSub != 0.0)
            {
                a = std::abs(dSub) <= pasMaxExp ? a + a * expm1Court(dSub) : std::pow(10.0, valeurs[4][k] / 40.0);
                racineA = std::sqrt(a);
            }
            recalculs[1] += croisementRecalcule || dSub != 0.0;
            pentesEtage[k] = (croisementBouge ? croisement.pente : i.pente) / racineA;
            t[k].m1 = (a - 1.0) * racine2;
            t[k].m2 = a * a - 1.0;
        }

        if (saturation)
        {
            detail::Coefficients& c = t[k];
            const detail::Coefficients& p = t[k - 1];
            const double dDrive = pasDrive[k], dCaractere = pasCaractere[k];
            if (dDrive == 0.0 && dCaractere == 0.0)
            {
                c.gainEntree = p.gainEntree;
                c.fondamentale = p.fondamentale;
                c.continu = p.continu;
                c.gainPair = p.gainPair;
                c.gainImpair = p.gainImpair;
            }
            else
            {
                const double drive = valeurs[0][k];
                if (dDrive != 0.0)
                    gainEntree = std::abs(dDrive) <= pasMaxExp ? gainEntree + gainEntree * seriesDrive[k]
                                                               : 0.5 * std::pow(32.0, drive);
                if (dCaractere != 0.0)
                {
                    if (std::abs(dCaractere) <= pasMaxAngle)
                    {
                        const double ce = co * cosinus[k] - si * sinus[k];
                        si = si * cosinus[k] + co * sinus[k];
                        co = ce;
                    }
                    else
                    {
                        const double caractere = valeurs[3][k];
                        co = caractere < 1.0 ? std::cos(caractere * pi / 2.0) : 0.0;
                        si = caractere > 0.0 ? std::sin(caractere * pi / 2.0) : 0.0;
                    }
                }
                const EntreeSaturation s = table->interpoler(drive);
                c.gainEntree = gainEntree;
                c.fondamentale = s.fond;
                c.continu = s.moyenne;
                c.gainPair = s.normePair * co;
                c.gainImpair = s.normeImpair * si;
                ++recalculs[3];
            }
        }

        if (groupeBouge[groupeSortie])
        {
            t[k].gainFinal = valeurs[2][k] * valeurs[0][k];
            t[k].mix = valeurs[7][k];
            t[k].gainSortie = valeurs[6][k];
        }
    }
    compteursRecalcul.croisement += recalculs[0];
    compteursRecalcul.etagement += recalculs[1];
    compteursRecalcul.ton += recalculs[2];
    compteursRecalcul.saturation += recalculs[3];

    // The filter sections of every frame. A frame whose tangent stayed gets
    // the same section as the frame before, to the bit.
    if (croisementBouge)
    {
        outils.sections(croisement.pentes + 1, racine2, t + 1, &detail::Coefficients::croisement, m);
        outils.sections(croisement.pentes + 1, dampingHautA, t + 1, &detail::Coefficients::passeHautA, m);
        outils.sections(croisement.pentes + 1, dampingHautB, t + 1, &detail::Coefficients::passeHautB, m);
    }
    if (groupeBouge[groupeEtagement])
        outils.sections(pentesEtage + 1, racine2, t + 1, &detail::Coefficients::etagement, m);
    if (tonBouge)
        outils.sections(ton.pentes + 1, racine2, t + 1, &detail::Coefficients::filtreTon, m);

    if (fin < n)
    {
        courant = cible;
        lissageEnCours = false;
        mettreAJourCoefficients(false);
        return fin;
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
    const int duree = ch.fenetre;
    const int longueurRetard = ch.retardEnveloppe;
    EtatSvf etage = v.etage, bas1 = v.bas1, bas2 = v.bas2;
    double continuEtat = v.etatContinu, env = v.enveloppe;
    int posRetard = v.posRetard;
    double* const valeurs = v.tampons.maxValeurs;
    double* const retard = v.tampons.retard;
    detail::ouvrirFenetre(v, ch.compteur, duree);
    double segment = v.picSegment, pic = 0.0, crete = 0.0;
    int j = static_cast<int>(ch.compteur % duree);
    constexpr double flottantMax = std::numeric_limits<float>::max();

    for (int k = 0; k < n; ++k)
    {
        const CoefsSvf cEtage = coefs[k * pas].etagement, cBas = coefs[k * pas].croisement;
        const double x = static_cast<double>(entree[k]);
        // Samples that are not finite numbers carry no level.
        const double ax = std::abs(x);
        crete = ax > crete && ax <= flottantMax ? ax : crete;

        const SortieSvf sEtage = pasSvf(etage, cEtage, x);
        t.bs[k] = sEtage.bande;
        t.ls[k] = sEtage.bas;

        const double y1 = pasSvf(bas1, cBas, x).bas;
        const double y2 = pasSvf(bas2, cBas, y1).bas;

        const double dv = (y2 - continuEtat) * cContinu;
        const double lp = continuEtat + dv;
        continuEtat = lp + dv;
        const double w = y2 - lp;

        // The window's peak, block-wise (engine/FenetrePic.h).
        const double a = std::abs(w);
        segment = detail::plusGrand(a, segment);
        pic = detail::plusGrand(valeurs[j + 1], segment);
        valeurs[j] = a;
        if (++j == duree)
        {
            detail::suffixesFenetre(valeurs, duree);
            segment = 0.0;
            j = 0;
        }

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
    v.picSegment = segment;
    v.pic = pic;
    v.suitePic = ch.compteur + n;
    v.crete = crete;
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
    crete = -1.0;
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

    const Implementation implementation = implementationDe(noyauActif);
    const detail::FonctionStereo stereo = n == 2 ? implementation.stereo : nullptr;
    const detail::FonctionGenerateur generer = implementation.generer;

    // The chain of each channel depends on nothing but its own state and the
    // coefficients, so a stretch of frames runs stage by stage. While the
    // settings glide, every frame of the stretch has its own coefficients.
    double energie = 0.0;
    double creteBloc = 0.0;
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

        for (int l = 0; l < n; ++l)
            creteBloc = std::max(creteBloc, voies[l].crete);
        compteur += tranche;
        debut += tranche;
    }
    energieBloc = energie;
    crete = creteBloc;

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
    // Readers only show or send it: relaxed, no locked operation per block.
    niveauHarmoniquesDb.store(puissanceLissee > 0.0 ? static_cast<float>(10.0 * std::log10(puissanceLissee)) : -150.0f,
                              std::memory_order_relaxed);
}

void Moteur::verifierVoie(Voie& v) noexcept
{
    // x - x is 0 for a finite x and not a number otherwise: one sum, no
    // branch, tells whether every value is finite.
    double z = (v.etatContinu - v.etatContinu) + (v.enveloppe - v.enveloppe);
    for (const EtatSvf* e : {&v.bas1, &v.bas2, &v.etage, &v.haut1, &v.haut2, &v.etatTon})
        z += (e->ic1 - e->ic1) + (e->ic2 - e->ic2);
    const bool saine = z == 0.0;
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
