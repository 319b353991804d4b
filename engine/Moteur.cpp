#include "engine/Moteur.h"

#include "engine/FenetrePic.h"
#include "engine/Noyau.h"
#include "engine/TableSaturation.h"

#include <algorithm>
#include <cmath>

namespace corvide::traitement
{
static_assert(Moteur::tailleTranche == detail::tailleTranche, "one stretch size");

namespace
{
constexpr double pi = 3.14159265358979323846;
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

double lireOuDefaut(float v, double defaut) noexcept
{
    return std::isnan(v) ? defaut : static_cast<double>(v);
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

detail::FonctionGenerateur generateurDe(Noyau n) noexcept
{
    switch (n)
    {
#if defined(OMBRELLE_X86_64)
    case Noyau::sse2:
        return &detail::genererSse2;
    case Noyau::avx2:
        return &detail::genererAvx2;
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
#endif
    default:
        return nullptr;
    }
}
} // namespace

ParametresMoteur convertir(const Reglages& r) noexcept
{
    ParametresMoteur p;

    double v = std::clamp(lireOuDefaut(r.drive, 40.0), 0.0, 100.0);
    p.drive = versZero(v, 0.0) / 100.0;

    v = std::clamp(lireOuDefaut(r.frequence, 120.0), 40.0, 250.0);
    p.lnFrequence = std::log(v);

    v = std::clamp(lireOuDefaut(r.harmoniques, 0.0), -30.0, 12.0);
    p.gainHarmoniques = v <= -29.995 ? 0.0 : std::pow(10.0, versZero(v, 0.0) / 20.0);

    v = std::clamp(lireOuDefaut(r.caractere, 30.0), 0.0, 100.0);
    p.caractere = v / 100.0;

    v = std::clamp(lireOuDefaut(r.sub, 0.0), -12.0, 6.0);
    p.sub = versZero(v, 0.0);

    v = std::clamp(lireOuDefaut(r.ton, 4000.0), 1000.0, 8000.0);
    p.lnTon = std::log(v);

    v = std::clamp(lireOuDefaut(r.sortie, 0.0), -24.0, 12.0);
    p.gainSortie = std::pow(10.0, versZero(v, 0.0) / 20.0);

    v = std::clamp(lireOuDefaut(r.mix, 100.0), 0.0, 100.0);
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
#endif
    default:
        return false;
    }
}

Noyau meilleurNoyau() noexcept
{
    if (noyauDisponible(Noyau::avx2))
        return Noyau::avx2;
    if (noyauDisponible(Noyau::sse2))
        return Noyau::sse2;
    return Noyau::portable;
}

Moteur::Moteur() : noyauActif(meilleurNoyau())
{
    calcule = cible = courant;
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

    attaque = 1.0 - std::exp(-1.0 / (0.001 * fs));
    relache = 1.0 - std::exp(-1.0 / (0.01 * fs));
    const double u = std::tan(pi * std::min(0.45 * fs, 12.0) / fs);
    coefContinu = u / (u + 1.0);

    for (Voie& v : voies)
    {
        v.maxValeurs.assign(static_cast<std::size_t>(fenetre + 1), 0.0);
        v.maxInstants.assign(static_cast<std::size_t>(fenetre + 1), 0);
        v.historique.assign(static_cast<std::size_t>(2 * prisesParPhase), 0.0);
        v.anneau.assign(static_cast<std::size_t>(2 * longueurDecimation), 0.0);
        v.retard.assign(static_cast<std::size_t>(std::max(1, retardEnveloppe)), 0.0);
    }

    travail.assign(static_cast<std::size_t>(2 * 6 * tailleTranche), 0.0);

    TableSaturation::instance();

    if (!(tempsLissage > 0.0) || !std::isfinite(tempsLissage))
        tempsLissage = 0.0;
    coefLissage = tempsLissage > 0.0 ? 1.0 - std::exp(-1.0 / (tempsLissage * fs)) : 1.0;

    pret = true;

    for (Voie& v : voies)
        reinitialiserVoie(v);

    compteur = 0;
    lissageEnCours = false;
    premierBloc = true;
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
    std::fill(v.historique.begin(), v.historique.end(), 0.0);
    std::fill(v.anneau.begin(), v.anneau.end(), 0.0);
    std::fill(v.retard.begin(), v.retard.end(), 0.0);
}

bool Moteur::pasLissage() noexcept
{
    bool arrives = true;
    const double c = coefLissage;
    auto pas = [&](double& x, double t, double seuil) {
        x += (t - x) * c;
        if (std::abs(t - x) < seuil)
            x = t;
        else
            arrives = false;
    };
    pas(courant.drive, cible.drive, 1e-7);
    pas(courant.lnFrequence, cible.lnFrequence, 1e-7);
    pas(courant.gainHarmoniques, cible.gainHarmoniques, 1e-8);
    pas(courant.caractere, cible.caractere, 1e-7);
    pas(courant.sub, cible.sub, 1e-6);
    pas(courant.lnTon, cible.lnTon, 1e-7);
    pas(courant.gainSortie, cible.gainSortie, 1e-8);
    pas(courant.mix, cible.mix, 1e-8);
    return arrives;
}

void Moteur::mettreAJourCoefficients(bool force) noexcept
{
    const double fs = frequenceEch;
    auto pente = [fs](double f) { return std::tan(pi * std::min(f, 0.45 * fs) / fs); };

    const bool frequenceChange = force || courant.lnFrequence != calcule.lnFrequence;
    if (frequenceChange)
    {
        const double g = pente(std::exp(courant.lnFrequence));
        croisement = section(g, racine2);
        passeHautA = section(g, dampingHautA);
        passeHautB = section(g, dampingHautB);
        ++compteursRecalcul.croisement;
    }

    if (frequenceChange || courant.sub != calcule.sub)
    {
        const double a = std::pow(10.0, courant.sub / 40.0);
        etagement = section(pente(std::exp(courant.lnFrequence)) / std::sqrt(a), racine2);
        m1 = (a - 1.0) * racine2;
        m2 = a * a - 1.0;
        ++compteursRecalcul.etagement;
    }

    if (force || courant.lnTon != calcule.lnTon)
    {
        filtreTon = section(pente(std::exp(courant.lnTon)), racine2);
        ++compteursRecalcul.ton;
    }

    if (force || courant.drive != calcule.drive || courant.caractere != calcule.caractere)
    {
        const double dr = courant.drive;
        const double ch = courant.caractere;
        const EntreeSaturation t = TableSaturation::instance().interpoler(dr);
        gainEntree = 0.5 * std::pow(32.0, dr);
        const double ce = ch < 1.0 ? std::cos(ch * pi / 2.0) : 0.0;
        const double so = ch > 0.0 ? std::sin(ch * pi / 2.0) : 0.0;
        fondamentale = t.fond;
        continu = t.moyenne;
        gainPair = t.normePair * ce;
        gainImpair = t.normeImpair * so;
        ++compteursRecalcul.saturation;
    }

    calcule = courant;
    gainFinal = courant.gainHarmoniques * courant.drive;
    neutre = !lissageEnCours && courant.gainSortie == 1.0
             && (courant.mix == 0.0 || (gainFinal == 0.0 && courant.sub == 0.0));
}

// Shelf, band split, envelope and its delay for n frames of one channel.
void Moteur::etageBande(Voie& v, const float* entree, int n, const Tampons& t) noexcept
{
    // Everything in locals: the output buffers could otherwise alias them.
    const CoefsSvf cEtage = etagement, cBas = croisement;
    const double cContinu = coefContinu, cAttaque = attaque, cRelache = relache;
    const std::int64_t duree = fenetre;
    const int capacite = fenetre + 1;
    const int longueurRetard = retardEnveloppe;
    EtatSvf etage = v.etage, bas1 = v.bas1, bas2 = v.bas2;
    double continuEtat = v.etatContinu, env = v.enveloppe;
    int tete = v.maxTete, taille = v.maxTaille, posRetard = v.posRetard;
    double* const valeurs = v.maxValeurs.data();
    std::int64_t* const instants = v.maxInstants.data();
    double* const retard = v.retard.data();
    std::int64_t instant = compteur;

    for (int k = 0; k < n; ++k, ++instant)
    {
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
void Moteur::etageSortie(Voie& v, float* canal, int n, const Tampons& t) noexcept
{
    const CoefsSvf cHautA = passeHautA, cHautB = passeHautB, cTon = filtreTon;
    const double gain = gainFinal, cm1 = m1, cm2 = m2, mix = courant.mix, sortie = courant.gainSortie;
    const double mixSortie = mix * sortie;
    const bool ecrire = !neutre;
    EtatSvf haut1 = v.haut1, haut2 = v.haut2, ton = v.etatTon;

    for (int k = 0; k < n; ++k)
    {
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

void Moteur::parametresGenerateur(detail::ParametresGenerateur& p) const noexcept
{
    p.coefsPolyphase = coefsPolyphase.data();
    p.coefsPolyphaseInverses = coefsPolyphaseInverses.data();
    p.coefsDecimation = coefsDecimation.data();
    p.coefsDecimationTransposes = coefsDecimationTransposes.data();
    p.sommes = sommesDecimation;
    p.facteur = facteur;
    p.prises = prisesParPhase;
    p.longueur = longueurDecimation;
    p.gainEntree = gainEntree;
    p.fondamentale = fondamentale;
    p.continu = continu;
    p.gainPair = gainPair;
    p.gainImpair = gainImpair;
}

void Moteur::traiter(float* const* canaux, int nbCanaux, int nbEchantillons, const Reglages& r)
{
    if (!pret || canaux == nullptr || nbCanaux <= 0 || nbEchantillons <= 0)
        return;
    const int n = std::min(nbCanaux, 2);
    for (int l = 0; l < n; ++l)
        if (canaux[l] == nullptr)
            return;

    const ParametresMoteur p = convertir(r);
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

    detail::Chaine chaine{};
    parametresGenerateur(chaine.generateur);
    chaine.coefContinu = coefContinu;
    chaine.attaque = attaque;
    chaine.relache = relache;
    chaine.fenetre = fenetre;
    chaine.retardEnveloppe = retardEnveloppe;
    chaine.travail = travail.data();
    auto suivreCoefficients = [&] {
        chaine.etagement = etagement;
        chaine.croisement = croisement;
        chaine.passeHautA = passeHautA;
        chaine.passeHautB = passeHautB;
        chaine.filtreTon = filtreTon;
        chaine.m1 = m1;
        chaine.m2 = m2;
        chaine.gainFinal = gainFinal;
        chaine.mix = courant.mix;
        chaine.gainSortie = courant.gainSortie;
        chaine.ecrire = !neutre;
        parametresGenerateur(chaine.generateur);
    };
    suivreCoefficients();

    detail::CanalChaine etats[2];
    for (int l = 0; l < n; ++l)
    {
        Voie& v = voies[l];
        etats[l] = {&v.etage,       &v.bas1,        &v.bas2,
                    &v.haut1,       &v.haut2,       &v.etatTon,
                    &v.etatContinu, &v.enveloppe,   v.maxValeurs.data(),
                    v.maxInstants.data(), &v.maxTete, &v.maxTaille,
                    v.retard.data(), &v.posRetard,
                    {v.historique.data(), &v.posHistorique, v.anneau.data(), &v.posAnneau}};
    }
    const detail::FonctionStereo stereo = n == 2 ? stereoDe(noyauActif) : nullptr;
    const detail::FonctionGenerateur generer = generateurDe(noyauActif);

    // The chain of each channel depends on nothing but its own state and the
    // coefficients: while these stay fixed, a stretch of frames runs stage by
    // stage. A glide moves the coefficients every frame, one frame at a time.
    double energie = 0.0;
    for (int debut = 0; debut < nbEchantillons;)
    {
        int tranche = std::min(tailleTranche, nbEchantillons - debut);
        if (lissageEnCours)
        {
            lissageEnCours = !pasLissage();
            mettreAJourCoefficients(false);
            suivreCoefficients();
            tranche = 1;
        }
        chaine.compteur = compteur;

        if (stereo != nullptr)
        {
            float* audio[2] = {canaux[0] + debut, canaux[1] + debut};
            energie += stereo(chaine, etats, audio, tranche);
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
                etageBande(voies[l], canaux[l] + debut, tranche, t);
                generer(chaine.generateur, etats[l].generateur, t.xn, t.hg, tranche, 1);
                etageSortie(voies[l], canaux[l] + debut, tranche, t);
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
    const double a = 1.0 - std::exp(-nbEchantillons / (0.3 * frequenceEch));
    puissanceLissee += a * (energieBloc / (static_cast<double>(n) * nbEchantillons) - puissanceLissee);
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
} // namespace corvide::traitement
