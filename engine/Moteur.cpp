/*
 * Runs the audio engine. preparer designs a Kaiser-windowed polyphase interpolator and a
 * decimation filter for an oversampling factor chosen from the sample rate. It also sizes each
 * channel's buffers and points the shared chaine record at them, and traiter does nothing until it
 * has run. traiter converts a settings record when its bytes change, moves cible and courant, and
 * has mettreAJourCoefficients rebuild only the coefficient groups whose inputs moved, clearing
 * their groupesRemplis flags. Each block is cut into stretches of at most tailleTranche frames: a
 * two-channel implementation handles a stereo stretch, while otherwise each channel runs
 * etageBande, the generator and etageSortie through scratch buffers in travail. Afterwards channel
 * states are checked for non-finite values, and the harmonics power is smoothed and published.
 */
#include "engine/Moteur.h"

#include "engine/Constantes.h"
#include "engine/MoteurCommun.h"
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
// Buffers sized here with Moteur::tailleTranche are handed to detail code that counts with its own
// constant, so the two must agree.
static_assert(Moteur::tailleTranche == detail::tailleTranche, "one stretch size");

namespace
{

// Sums the power series of the zero-order modified Bessel function, the sum of ((x/2)^k/k!)^2,
// keeping terme = (x/2)^k/k!. It stops once a squared term falls below 1e-17 of the sum, or after
// 59 terms; x = 0 returns 1 at the first check.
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
    // Dividing by I0(beta) makes the window exactly 1 at its centre and 1/I0(beta) at both ends.
    const double i0Beta = besselI0(beta);
    double somme = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // t centres the taps: n = 5 gives -2..2, while an even n gives half-integers, so only odd
        // lengths meet t = 0.
        const double t = i - (n - 1) / 2.0;
        // At t = 0 the sinc takes its limit 2fc instead of dividing zero by zero.
        const double s = std::abs(t) < 1e-12 ? 2.0 * fc : std::sin(2.0 * pi * fc * t) / (pi * t);
        double w = 1.0;
        // A single tap gets no window, since x would divide by n - 1 = 0.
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

// One step of a two-integrator state-variable section: it returns the band-pass and low-pass
// outputs of input s and advances ic1 and ic2 as twice the output minus the old state.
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
    // The high-pass output is the input minus the damped band-pass and the low-pass, with k the
    // section's damping.
    return s - c.k * o.bande - o.bas;
}

double versZero(double v, double cible) noexcept
{
    // Snaps values within 0.005 onto the neutral point: 0.004 becomes 0, and 99.996 becomes 100
    // when the target is 100.
    return std::abs(v - cible) < 0.005 ? cible : v;
}

// True when any of the eight fields differs; bit-identical settings therefore start no glide.
bool differents(const ParametresMoteur& a, const ParametresMoteur& b) noexcept
{
    // A not-a-number compares as different.
    return !(a.drive == b.drive && a.lnFrequence == b.lnFrequence && a.gainHarmoniques == b.gainHarmoniques
             && a.caractere == b.caractere && a.sub == b.sub && a.lnTon == b.lnTon && a.gainSortie == b.gainSortie
             && a.mix == b.mix);
}

// Sets the whole state to exact zeros once both integrators have decayed below 1e-30.
void purger(EtatSvf& e) noexcept
{
    if (std::abs(e.ic1) < 1e-30 && std::abs(e.ic2) < 1e-30)
        e = EtatSvf{};
}

}  // namespace

ParametresMoteur convertir(const Reglages& r) noexcept
{
    ParametresMoteur p;

    double v = valeurBornee(r, &Reglages::drive);
    // Percent to 0..1, so 40 becomes 0.4.
    p.drive = versZero(v, 0.0) / 100.0;

    v = valeurBornee(r, &Reglages::frequence);
    p.lnFrequence = std::log(v);

    v = valeurBornee(r, &Reglages::harmoniques);
    // -29.995 dB and below counts as off with gain 0; otherwise dB becomes linear, so 6 dB gives
    // about 1.995.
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
    // Snaps at both ends before scaling: 0.003 becomes 0 and 99.997 becomes 100, so mix is exactly
    // 0 or 1 there, which the neutral test in mettreAJourCoefficients compares against.
    p.mix = versZero(versZero(v, 0.0), 100.0) / 100.0;

    return p;
}

bool noyauDisponible(Noyau n) noexcept
{
    // The portable kernel is always available; the x86 ones exist only when built with
    // OMBRELLE_X86_64, and otherwise fall to false.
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
    // Tries the widest kernel first and falls back to portable, which noyauDisponible always
    // accepts.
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
    // Without a glide in progress, calcule and cible start equal to the defaults in courant;
    // chaine holds the default window and delay until preparer replaces them.
    calcule = cible = courant;
    chaine.fenetre = fenetre;
    chaine.retardEnveloppe = retardEnveloppe;
}

bool Moteur::choisirNoyau(Noyau n) noexcept
{
    // An unavailable kernel leaves the active one unchanged.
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

    // Picks the smallest power of two from 4 that brings the oversampled rate to at least 300 kHz,
    // capped at 32. At 48000 Hz: 4 gives 192000, so 8 gives 384000; at 96000 Hz it stays 4; at
    // 8000 Hz it reaches the cap of 32.
    facteur = 4;
    while (facteur * fs < 300000.0 && facteur < 32)
        facteur *= 2;
    const double r = facteur * fs;

    // Interpolator: pass band up to c, first image at fs - c.
    const double c = std::min(0.3 * fs, 6000.0);
    // Transition width in radians at rate r, from c up to the first image at fs - c. At 48000 Hz,
    // c = 6000, so 2π·36000/384000 ≈ 0.589.
    const double transition = 2.0 * pi * (fs - 2.0 * c) / r;
    // Kaiser's length estimate for 90 dB, (90 - 7.95)/(2.285·Δω), plus one more branch. At 48000
    // Hz, ceil(60.96) = 61 gives d = 69 and prisesParPhase = 8.
    const int d = facteur + static_cast<int>(std::ceil(82.05 / (2.285 * transition)));
    prisesParPhase = d / facteur;
    // The prototype is trimmed to a multiple of facteur (64 at 48000 Hz), with its cutoff midway
    // between c and fs - c, that is fs/2: 24000/384000 = 0.0625 cycles per sample.
    const std::vector<double> prototype = sincFenetre(d - d % facteur, ((c + (fs - c)) / 2.0) / r);
    coefsPolyphase.assign(static_cast<std::size_t>(facteur * prisesParPhase), 0.0);
    // Branch i takes prototype taps i, i + facteur, and so on, times facteur so that the
    // interpolated output keeps the input's level.
    for (int i = 0; i < facteur; ++i)
        for (int j = 0; j < prisesParPhase; ++j)
            coefsPolyphase[static_cast<std::size_t>(j + prisesParPhase * i)] =
                facteur * prototype[static_cast<std::size_t>(i + facteur * j)];
    coefsPolyphaseInverses.assign(coefsPolyphase.size(), 0.0);
    // Transposed layout: slot j·facteur + q holds tap j of branch facteur - 1 - q.
    for (int j = 0; j < prisesParPhase; ++j)
        for (int q = 0; q < facteur; ++q)
            coefsPolyphaseInverses[static_cast<std::size_t>(j * facteur + q)] =
                coefsPolyphase[static_cast<std::size_t>((facteur - 1 - q) * prisesParPhase + j)];

    // Decimator: pass band up to e, stop band from fs / 2.
    const double e = std::min(0.35 * fs, 12000.0);
    // Kaiser length for the decimator's band from e to fs/2. At 48000 Hz, e = 12000 and Δω =
    // 2π·12000/384000 ≈ 0.196, so g0 = ceil(182.9) = 183.
    const int g0 = static_cast<int>(std::ceil(82.05 / (2.285 * 2.0 * pi * (fs / 2.0 - e) / r)));
    const int h = (g0 + facteur) / facteur;
    // parite makes prisesParPhase + h + parite even, so retardEnveloppe below halves it exactly.
    const int parite = (h + prisesParPhase) % 2;
    // Rounds g0 up to the next multiple of facteur strictly above it, plus one more when parite is
    // 1. At 48000 Hz: h = 23, parite = 1, and 183 + 16 - 7 = 192.
    longueurDecimation = g0 + (parite == 1 ? 2 * facteur : facteur) - ((g0 + facteur) % facteur);
    // Cutoff midway between e and fs/2: 18000/384000 at 48000 Hz.
    const std::vector<double> decimation = sincFenetre(longueurDecimation, ((e + fs / 2.0) / 2.0) / r);
    coefsDecimation.assign(decimation.begin(), decimation.end());
    // At 48000 Hz: (8 + 23 + 1)/2 - 1 = 15 samples.
    retardEnveloppe = (prisesParPhase + h + parite) / 2 - 1;
    const int parSousEchantillon = longueurDecimation / facteur;
    // Rounds the taps per sub-sample up to a multiple of 4: 24 stays 24, and 25 would become 28.
    sommesDecimation = (parSousEchantillon + 3) / 4 * 4;
    coefsDecimationTransposes.assign(static_cast<std::size_t>(facteur * 2 * sommesDecimation), 0.0);
    coefsDecimationDecales.assign(coefsDecimationTransposes.size(), 0.0);
    // Row q, 2·sommesDecimation wide, holds taps j·facteur + q from slot 0 in the transposed copy
    // and from slot 1 in the shifted copy; every other slot stays zero.
    for (int q = 0; q < facteur; ++q)
        for (int j = 0; j < parSousEchantillon; ++j)
        {
            const double c = coefsDecimation[static_cast<std::size_t>(j * facteur + q)];
            coefsDecimationTransposes[static_cast<std::size_t>(q * 2 * sommesDecimation + j)] = c;
            coefsDecimationDecales[static_cast<std::size_t>(q * 2 * sommesDecimation + 1 + j)] = c;
        }

    // A 20 ms peak window, at least one sample: 960 at 48000 Hz.
    fenetre = static_cast<int>(std::max(1LL, std::llround(0.02 * fs)));

    // One-pole coefficients for 1 ms attack and 10 ms release: at 48000 Hz, 1 - exp(-1/48) ≈
    // 0.0206 and 1 - exp(-1/480) ≈ 0.00208.
    chaine.attaque = 1.0 - std::exp(-1.0 / (0.001 * fs));
    chaine.relache = 1.0 - std::exp(-1.0 / (0.01 * fs));
    // Prewarped tangent for the 12 Hz DC blocker (capped at 0.45·fs at very low rates); at 48000
    // Hz, u ≈ 0.000785 and coefContinu ≈ 0.000785.
    const double u = std::tan(pi * std::min(0.45 * fs, 12.0) / fs);
    chaine.coefContinu = u / (u + 1.0);

    for (Voie& v : voies)
    {
        // One slot beyond the window, because etageBande reads valeurs[j + 1] while j runs up to
        // fenetre - 1.
        v.maxValeurs.assign(static_cast<std::size_t>(fenetre + 1), 0.0);
        v.historique.assign(static_cast<std::size_t>(2 * prisesParPhase), 0.0);
        v.anneau.assign(static_cast<std::size_t>(2 * longueurDecimation), 0.0);
        // The delay line keeps one slot even when retardEnveloppe is 0.
        v.retard.assign(static_cast<std::size_t>(std::max(1, retardEnveloppe)), 0.0);
        // These raw pointers must be taken after every assign, since the vectors may have moved.
        v.tampons = {v.maxValeurs.data(), v.historique.data(), v.anneau.data(), v.retard.data()};
    }

    // Large enough for either layout: the one-channel path uses 6 stretches per channel, 12 in
    // all. With 256 frames and a delay of 15, that is 2·max(1536, 1039) = 3072 values.
    travail.assign(static_cast<std::size_t>(2 * std::max(6 * tailleTranche, 4 * tailleTranche + retardEnveloppe)), 0.0);
    trames.assign(static_cast<std::size_t>(tailleTranche), detail::Coefficients{});
    flux.resize(1);
    tamponsGlissement.assign(static_cast<std::size_t>(nbTamponsGlissement * tailleTranche), 0.0);
    std::fill(std::begin(groupesRemplis), std::end(groupesRemplis), false);

    chaine.fenetre = fenetre;
    chaine.retardEnveloppe = retardEnveloppe;
    chaine.travail = travail.data();
    // With 3072 values of scratch this is 1536 - 512 = 1024.
    chaine.placeRetard = static_cast<int>(travail.size() / 2) - 2 * tailleTranche;
    chaine.flux = flux.data();
    detail::ParametresGenerateur& g = chaine.generateur;
    g.coefsPolyphase = coefsPolyphase.data();
    g.coefsPolyphaseInverses = coefsPolyphaseInverses.data();
    g.coefsDecimation = coefsDecimation.data();
    g.coefsDecimationTransposes = coefsDecimationTransposes.data();
    g.coefsDecimationDecales = coefsDecimationDecales.data();
    g.sommes = sommesDecimation;
    g.facteur = facteur;
    g.prises = prisesParPhase;
    g.longueur = longueurDecimation;

    table = &TableSaturation::instance();

    // A non-positive or NaN smoothing time becomes 0 and coefLissage 1, so settings jump at once.
    // The default 5 ms gives 1 - exp(-1/240) ≈ 0.00415 at 48000 Hz.
    if (!(tempsLissage > 0.0) || !std::isfinite(tempsLissage))
        tempsLissage = 0.0;
    coefLissage = tempsLissage > 0.0 ? 1.0 - std::exp(-1.0 / (tempsLissage * fs)) : 1.0;
    piSurFrequence = pi / fs;

    // traiter returns untouched until this flag is set.
    pret = true;

    for (Voie& v : voies)
        reinitialiserVoie(v);

    compteur = 0;
    lissageEnCours = false;
    // The next traiter jumps straight to its settings and recomputes every coefficient group.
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
    // Clears states, buffers and positions but keeps buffer sizes, so it relies on preparer having
    // sized them.
    v.bas1 = v.bas2 = v.etage = v.haut1 = v.haut2 = v.etatTon = EtatSvf{};
    v.etatContinu = 0.0;
    v.enveloppe = 0.0;
    std::fill(v.maxValeurs.begin(), v.maxValeurs.end(), 0.0);
    v.picSegment = v.pic = 0.0;
    // The window starts afresh from whatever frame comes next: frame numbers
    // start again from 0 after preparing, and a channel left idle until the
    // count came back to where it stopped would otherwise go on from the
    // slot the old window left, beyond the end of a shorter new one.
    v.suitePic = 0;
    v.posFenetre = 0;
    v.posHistorique = v.posAnneau = v.posRetard = 0;
    v.retardEnTravail = false;
    v.sommes.forme = 0;
    v.differe.actif = false;
    v.historiqueEnLigne = false;
    std::fill(v.historique.begin(), v.historique.end(), 0.0);
    std::fill(v.anneau.begin(), v.anneau.end(), 0.0);
    std::fill(v.retard.begin(), v.retard.end(), 0.0);
}

void Moteur::mettreAJourCoefficients(bool force) noexcept
{
    const double fs = frequenceEch;
    // tan(π·f/fs), with f capped at 0.45·fs to keep the tangent finite; 120 Hz at 48000 Hz gives
    // about 0.00785.
    auto pente = [fs](double f) { return std::tan(pi * std::min(f, 0.45 * fs) / fs); };
    Intermediaires& i = intermediaires;
    detail::Coefficients& c = coefs;

    // Each group is recomputed only when its inputs differ from calcule, or for every group when
    // force is set. A recomputed group clears its groupesRemplis flag, so the next gliding stretch
    // writes it into trames again.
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

    // The shelf's section stands on the crossover's slope, so a frequency change redoes it too.
    if (frequenceChange || courant.sub != calcule.sub)
    {
        // a = 10^(sub/40) is the square root of the linear shelf gain: 6 dB gives a ≈ 1.413 and m2
        // = a² - 1 ≈ 0.995. At 0 dB, m1 = m2 = 0 and the shelf adds nothing.
        const double a = std::pow(10.0, courant.sub / 40.0);
        i.gainEtage = a;
        c.etagement = section(i.pente / std::sqrt(a), racine2);
        const double m1 = (a - 1.0) * racine2, m2 = a * a - 1.0;
        // A crossover move alone leaves m1 and m2 as they were, so the mixing group keeps its flag
        // unless they really change.
        if (!(c.m1 == m1 && c.m2 == m2))
            groupesRemplis[groupeMelange] = false;
        c.m1 = m1;
        c.m2 = m2;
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
        // 0.5·32^drive: 0 gives 0.5, 0.4 gives 2 and 1 gives 16.
        i.gainEntree = 0.5 * std::pow(32.0, dr);
        // The character's angle only where it moved: a gliding Drive alone
        // takes no sine or cosine.
        if (force || ch != calcule.caractere)
        {
            // The end points are set exactly: caractere 1 gives a cosine of 0 instead of about
            // 6e-17, and caractere 0 gives a sine of 0, so the even or odd shaper drops out
            // entirely.
            i.cosCaractere = ch < 1.0 ? std::cos(ch * pi / 2.0) : 0.0;
            i.sinCaractere = ch > 0.0 ? std::sin(ch * pi / 2.0) : 0.0;
        }
        c.gainEntree = i.gainEntree;
        c.fondamentale = t.fond;
        c.continu = t.moyenne;
        c.gainPair = t.normePair * i.cosCaractere;
        c.gainImpair = t.normeImpair * i.sinCaractere;
        ++compteursRecalcul.saturation;
        groupesRemplis[groupeSaturation] = false;
    }

    // From here coefs stands for courant; the change tests above compare against this.
    calcule = courant;
    // Drive 0 mutes the harmonics whatever their gain.
    const double gainFinal = courant.gainHarmoniques * courant.drive;
    if (!(c.gainFinal == gainFinal))
        groupesRemplis[groupeGain] = false;
    if (!(c.mix == courant.mix && c.gainSortie == courant.gainSortie))
        groupesRemplis[groupeSortie] = false;
    c.gainFinal = gainFinal;
    c.mix = courant.mix;
    c.gainSortie = courant.gainSortie;
    // Neutral when not gliding, at unity output, and either fully dry or adding neither harmonics
    // nor shelf. chaine.ecrire then tells the chain not to write the audio.
    neutre = !lissageEnCours && courant.gainSortie == 1.0
             && (courant.mix == 0.0 || (c.gainFinal == 0.0 && courant.sub == 0.0));
    chaine.ecrire = !neutre;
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
    // pic restarts at 0 for each call, and crete holds only this call's input peak.
    int j = detail::ouvrirFenetre(v, ch.compteur, duree);
    double segment = v.picSegment, pic = 0.0, crete = 0.0;
    constexpr double flottantMax = std::numeric_limits<float>::max();

    for (int k = 0; k < n; ++k)
    {
        const CoefsSvf cEtage = coefs[k * pas].etagement, cBas = coefs[k * pas].croisement;
        const double x = static_cast<double>(entree[k]);
        // Samples that are not finite numbers carry no level.
        const double ax = std::abs(x);
        // Comparing against the largest float leaves out infinities, and NaN fails both
        // comparisons.
        crete = ax > crete && ax <= flottantMax ? ax : crete;

        // The shelf runs on the raw input; its band-pass and low-pass are kept for the mix in
        // etageSortie.
        const SortieSvf sEtage = pasSvf(etage, cEtage, x);
        t.bs[k] = sEtage.bande;
        t.ls[k] = sEtage.bas;

        // Two cascaded low-pass sections at the crossover make the low band.
        const double y1 = pasSvf(bas1, cBas, x).bas;
        const double y2 = pasSvf(bas2, cBas, y1).bas;

        // A trapezoidal one-pole at coefContinu: lp is its low-pass output and w = y2 - lp the
        // band without DC.
        const double dv = (y2 - continuEtat) * cContinu;
        const double lp = continuEtat + dv;
        continuEtat = lp + dv;
        const double w = y2 - lp;

        // The window's peak, block-wise (engine/FenetrePic.h).
        const double a = std::abs(w);
        // pic combines the maximum of the current segment with the stored value at the next slot,
        // per the layout in the header comment on maxValeurs.
        segment = detail::plusGrand(a, segment);
        pic = detail::plusGrand(valeurs[j + 1], segment);
        valeurs[j] = a;
        // At the end of each segment its values are handed to suffixesFenetre and the running
        // segment maximum restarts.
        if (++j == duree)
        {
            detail::suffixesFenetre(valeurs, duree);
            segment = 0.0;
            j = 0;
        }

        // Attack while the peak is at or above the envelope, release below it.
        env += (pic - env) * (pic >= env ? cAttaque : cRelache);
        // Also catches NaN, which fails the comparison.
        if (!(env >= 1e-20))
            env = 0.0;
        // The normalised band feeds the generator; a zero envelope gives 0 instead of a division.
        t.xn[k] = env > 0.0 ? w / env : 0.0;

        // ed gets the envelope from longueurRetard frames earlier, the delay preparer derived from
        // the filter lengths.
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
    // Records the frame number the next call continues from.
    v.suitePic = ch.compteur + n;
    v.posFenetre = j;
    v.crete = crete;
    v.posRetard = posRetard;
}

// High-pass at the crossover, tone, harmonics gain, shelf, mix and output for
// n frames of one channel, in place.
void etageSortie(const detail::Chaine& ch, const detail::Coefficients* coefs, int pas, detail::CanalChaine& v,
                 float* canal, int n, const Tampons& t) noexcept
{
    // With ecrire false the audio stays as it is, but t.e is still filled for the meter.
    const bool ecrire = ch.ecrire;
    EtatSvf haut1 = v.haut1, haut2 = v.haut2, ton = v.etatTon;

    for (int k = 0; k < n; ++k)
    {
        const detail::Coefficients& c = coefs[k * pas];
        const CoefsSvf cHautA = c.passeHautA, cHautB = c.passeHautB, cTon = c.filtreTon;
        const double gain = c.gainFinal, cm1 = c.m1, cm2 = c.m2, mix = c.mix, sortie = c.gainSortie;
        const double mixSortie = mix * sortie;

        // The generator's output is scaled back by the delayed envelope.
        const double hs = t.hg[k] * t.ed[k];
        // Two high-pass sections, with passeHautA and passeHautB damping, at the crossover.
        const double hp = passeHaut(haut2, cHautB, passeHaut(haut1, cHautA, hs));
        const double vh = pasSvf(ton, cTon, hp).bas * gain;
        if (ecrire)
        {
            // At sub 0 dB, m1 and m2 are 0 and only the harmonics are added; the dry sample plus d
            // is then scaled by the output gain.
            double d = (cm1 * t.bs[k] + cm2 * t.ls[k] + vh) * mix;
            if (std::abs(d) < 1e-30)
                d = 0.0;
            canal[k] = static_cast<float>((static_cast<double>(canal[k]) + d) * sortie);
        }
        // The harmonics at output level, summed into the block's energy.
        t.e[k] = mixSortie * vh;
    }

    v.haut1 = haut1;
    v.haut2 = haut2;
    v.etatTon = ton;
}
}  // namespace

void Moteur::traiter(float* const* canaux, int nbCanaux, int nbEchantillons, const Reglages& r)
{
    // Stays -1 when the call returns below without reading the audio.
    crete = -1.0;
    if (!pret || canaux == nullptr || nbCanaux <= 0 || nbEchantillons <= 0)
        return;
    const int n = std::min(nbCanaux, 2);
    for (int l = 0; l < n; ++l)
        if (canaux[l] == nullptr)
            return;

    // The conversion takes logarithms and powers: only for a new record. The
    // record of the block before is the target already (its conversion has
    // no not-a-number), so only a new one can move it.
    bool nouveaux = false;
    // Compares raw bytes, so an identical record skips convertir.
    if (!reglagesConnus || std::memcmp(&r, &derniersReglages, sizeof(Reglages)) != 0)
    {
        derniersReglages = r;
        derniersConvertis = convertir(r);
        reglagesConnus = true;
        nouveaux = true;
    }
    const ParametresMoteur& p = derniersConvertis;
    // The first block after preparer takes its settings at once, with no glide.
    if (premierBloc)
    {
        cible = p;
        courant = cible;
        lissageEnCours = false;
        premierBloc = false;
        mettreAJourCoefficients(true);
    }
    else if (nouveaux && differents(p, cible))
    {
        // A glide already under way takes its new targets from its next
        // stretch, whose first frame computes its coefficients anyway: the
        // values it stands on now would be thrown away unread.
        cible = p;
        // When a glide is already running, only cible moves.
        if (!lissageEnCours)
        {
            lissageEnCours = true;
            mettreAJourCoefficients(false);
        }
    }

    const Implementation implementation = implementationDe(noyauActif);
    // The two-channel implementation is used only for exactly two channels; otherwise each channel
    // runs through the three stages below.
    const detail::FonctionStereo stereo = n == 2 ? implementation.stereo : nullptr;
    const detail::FonctionGenerateur generer = implementation.generer;
    // The one-channel chain reads the delay lines where the two-channel
    // chain may have left them.
    if (stereo == nullptr && voies[0].retardEnTravail)
        rendreRetards();
#if defined(OMBRELLE_X86_64)
    // The AVX2 generator may have left its last frames to be shaped again,
    // and the history in its input line: any other one reads them from the
    // ring and the history.
    if (noyauActif != Noyau::avx2)
        for (Voie& v : voies)
            if (v.differe.actif || v.historiqueEnLigne)
                detail::ecrireLigneAvx2(chaine.generateur, v);
#endif

    // The chain of each channel depends on nothing but its own state and the
    // coefficients, so a stretch of frames runs stage by stage. While the
    // settings glide, every frame of the stretch has its own coefficients.
    double energie = 0.0;
    double creteBloc = 0.0;
    for (int debut = 0; debut < nbEchantillons;)
    {
        // pas 0 makes every frame read coefs; when preparerGlissement returns a positive count,
        // the stretch shrinks to it and frame k reads trames[k].
        int tranche = std::min(tailleTranche, nbEchantillons - debut);
        const detail::Coefficients* c = &coefs;
        int pas = 0;
        if (lissageEnCours)
        {
            const int glisse = preparerGlissement(tranche, stereo != nullptr);
            if (glisse > 0)
            {
                tranche = glisse;
                c = trames.data();
                pas = 1;
            }
        }
        chaine.compteur = compteur;
        // Marks the block's last stretch.
        chaine.verifier = debut + tranche >= nbEchantillons;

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
                // Channel l's six buffers start at l·6·tailleTranche, inside the 12 stretches
                // travail holds.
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
        // The frame counter advances by frames actually run.
        compteur += tranche;
        debut += tranche;
    }
    energieBloc = energie;
    crete = creteBloc;

    // The two-channel chain checked and flushed its states at the end of the
    // block; the one-channel chain's are checked here. A channel set afresh
    // leaves the other's delay line where it can be read on its own.
    if (stereo != nullptr && !(voies[0].sain && voies[1].sain) && voies[0].retardEnTravail)
        rendreRetards();
    // One-channel states are checked here; after the stereo chain, only channels it found
    // unhealthy are reset.
    for (int l = 0; l < n; ++l)
        if (stereo == nullptr)
            verifierVoie(voies[l]);
        else if (!voies[l].sain)
            reinitialiserVoie(voies[l]);

    // Harmonics meter: per-block one-pole smoothing with a 300 ms constant.
    if (!std::isfinite(energieBloc))
        energieBloc = 0.0;
    // Recomputed only when the block size changes: 512 frames at 48000 Hz give 1 - exp(-512/14400)
    // ≈ 0.0349.
    if (nbEchantillons != blocMesure)
    {
        blocMesure = nbEchantillons;
        coefMesure = 1.0 - std::exp(-nbEchantillons / (0.3 * frequenceEch));
    }
    // Mean power per frame and channel, smoothed once per block.
    puissanceLissee += coefMesure * (energieBloc / (static_cast<double>(n) * nbEchantillons) - puissanceLissee);
    // Below 1e-15, or NaN, becomes 0, which reads as -150 dB.
    if (!(puissanceLissee > 1e-15))
        puissanceLissee = 0.0;
    // Readers only show or send it: relaxed, no locked operation per block;
    // they take the logarithm.
    niveauHarmoniquesDb.publierPuissance(puissanceLissee, std::memory_order_relaxed);
}

// The stereo region interleaves the two delay lines from travail + 4·tailleTranche, channel 0 at
// even slots, starting from channel 0's position. Each channel's line is copied out oldest first
// and its position reset, so each reads on its own.
void Moteur::rendreRetards() noexcept
{
    // Both lines, oldest first, from the two-channel chain's delay region.
    const double* const env = chaine.travail + 4 * tailleTranche + 2 * static_cast<std::size_t>(voies[0].posRetard);
    for (int i = 0; i < retardEnveloppe; ++i)
    {
        voies[0].retard[static_cast<std::size_t>(i)] = env[2 * i];
        voies[1].retard[static_cast<std::size_t>(i)] = env[2 * i + 1];
    }
    for (Voie& v : voies)
    {
        v.posRetard = 0;
        v.retardEnTravail = false;
    }
}

void Moteur::verifierVoie(Voie& v) noexcept
{
    // x - x is 0 for a finite x and not a number otherwise: one sum, no
    // branch, tells whether every value is finite.
    double z = (v.etatContinu - v.etatContinu) + (v.enveloppe - v.enveloppe);
    for (const EtatSvf* e : {&v.bas1, &v.bas2, &v.etage, &v.haut1, &v.haut2, &v.etatTon})
        z += (e->ic1 - e->ic1) + (e->ic2 - e->ic2);
    // Health is judged before purging, which would hide nothing non-finite.
    const bool saine = z == 0.0;
    purger(v.bas1);
    purger(v.bas2);
    purger(v.etage);
    purger(v.haut1);
    purger(v.haut2);
    purger(v.etatTon);
    // Any non-finite state resets the whole channel.
    if (!saine)
        reinitialiserVoie(v);
    // etatContinu is not an EtatSvf, so it is flushed here rather than by purger.
    if (std::abs(v.etatContinu) < 1e-30)
        v.etatContinu = 0.0;
}
}  // namespace corvide::traitement
