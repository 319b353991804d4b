// The glide of the settings: each frame of a gliding stretch gets its own
// smoothed values and its own coefficients.

#include "engine/Moteur.h"

#include "engine/Constantes.h"
#include "engine/MoteurCommun.h"
#include "engine/Noyau.h"
#include "engine/SeriesCourtes.h"
#include "engine/TableSaturation.h"

#include <algorithm>
#include <cmath>

namespace corvide::traitement
{
namespace
{
using detail::expm1Court;
using detail::pasMaxAngle;
using detail::pasMaxExp;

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
}  // namespace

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

// The reference way through a glide: every frame steps the smoothing and takes
// the coefficients of the groups whose inputs moved from the library's
// functions. Returns how many frames glide, as preparerGlissement.
int Moteur::glisserTrameParTrame(int n) noexcept
{
    chaine.filtresGlissent = true;
    chaine.sortieGlisse = true;
    std::fill(std::begin(groupesRemplis), std::end(groupesRemplis), false);
    int k = 0;
    for (; k < n; ++k)
    {
        if (pasLissage())
        {
            lissageEnCours = false;
            mettreAJourCoefficients(false);
            break;
        }
        mettreAJourCoefficients(false);
        trames[static_cast<std::size_t>(k)] = coefs;
    }
    if (fluxVoulus)
        fluxDesTrames(k);
    return k;
}

// The filter sections of the first n records, where a two-channel chain
// that runs them in pairs reads them.
void Moteur::fluxDesTrames(int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const detail::Coefficients& t = trames[static_cast<std::size_t>(k)];
        detail::rangerFlux(flux[0], k, t.croisement, t.etagement, t.passeHautA, t.passeHautB, t.filtreTon);
    }
}

namespace
{
// A frequency whose logarithm glides: the frequency is multiplied by exp(d),
// and the angle moves by its step, tan(x + y) = (tan x + tan y) / (1 - tan x
// tan y). Per frame: the step d, exp(d) - 1 (or, from the library, the
// frequency itself), the frequency, the angle's step (then its tangent), and
// the tangent g. Where the series hold for every frame of the stretch, the
// frequency's chain and the tangents' run without a test; otherwise each
// frame has its mode: 0 still, 1 series, 2 library.
struct Piste
{
    const double* ln;
    double frequence, pente;
    double *pas, *series, *frequences, *angles, *pentes;
    unsigned char* modes;
    bool parSeries = false;
    // Whether the frequencies and the tangents came from one pass
    // (OutilsGlissement::frequencesTangentes), without the steps' arrays.
    bool direct = false;
    // Frames whose frequency moved, as pasExpm1Comptes counts them (-1 where
    // a step is beyond the series' range).
    long comptes = 0;
    long recalcules = 0;
};
}  // namespace

// What the stages of a gliding stretch hand each other. Each array holds
// frame k at [k]; frame 0 takes the library's functions, the stages work out
// frames 1 to m.
struct Moteur::Tranche
{
    // valeurs[f][k] is setting f at frame k, after that frame's step; x[f]
    // is where it stands after the stretch's last step. These four are
    // written for every setting (glissants up to nbGlissants) before any
    // stage reads them, so they are left uncleared.
    double* valeurs[nbChamps];
    bool bouge[nbChamps];
    int glissants[nbChamps];
    int nbGlissants = 0;
    double x[nbChamps];
    int fin = 0;  // frames that glide
    int m = 0;    // the last of them
    bool groupeBouge[nbGroupes] = {};
    const detail::OutilsGlissement* outils = nullptr;
    Piste croisement{}, ton{};
    // The shapers' input gain is multiplied by exp(d) as Drive glides, and
    // the character's angle turns by its step.
    double* pasDrive = nullptr;
    long comptesDrive = 0;  // as compterPas counts Drive's steps, and the character's
    // Whether the shapers' gain and the character's angle came from one
    // pass (OutilsGlissement::gainEtAngleDirects), without the steps' arrays.
    bool saturationDirecte = false;
    double* seriesDrive = nullptr;
    double* pasCaractere = nullptr;
    double* sinus = nullptr;
    double* cosinus = nullptr;
    // The shelf's tangents are pentesEtage[k] / diviseurEtage.
    const double* pentesEtage = nullptr;
    double diviseurEtage = 1.0;
    double* tamponEtage = nullptr;
    double* perdu = nullptr;  // where the smoothing's unused lanes write
};

// The smoothing of the settings that glide, up to four side by side. The
// stretch glides up to the step at which every one has arrived on its target.
int Moteur::lisserReglages(Tranche& g, int n) noexcept
{
    const double cibles[nbChamps] = {cible.drive, cible.lnFrequence, cible.gainHarmoniques, cible.caractere,
                                     cible.sub,   cible.lnTon,       cible.gainSortie,      cible.mix};
    int fin = 0;
    int finEnsemble[nbChamps] = {};
    for (int j0 = 0; j0 < g.nbGlissants; j0 += 4)
    {
        const int nb = std::min(4, g.nbGlissants - j0);
        double* xs[4];
        double cs[4], seuils[4];
        double* sorties[4];
        for (int j = 0; j < nb; ++j)
        {
            const int f = g.glissants[j0 + j];
            xs[j] = &g.x[f];
            cs[j] = cibles[f];
            seuils[j] = seuilsLissage[f];
            sorties[j] = g.valeurs[f];
        }
        int k = 0;
        if (nb == 1)
        {
            k = g.outils->lisserUn(xs[0], cs[0], seuils[0], coefLissage, sorties[0], n);
        }
        else
        {
            // Side by side in the vector registers; the lanes left over hold
            // a value already on its target, whose steps add nothing.
            double v[4] = {};
            for (int j = 0; j < 4; ++j)
            {
                if (j < nb)
                {
                    v[j] = *xs[j];
                    continue;
                }
                cs[j] = 0.0;
                seuils[j] = 1.0;
                sorties[j] = g.perdu;
            }
            k = g.outils->lisser(v, cs, seuils, coefLissage, sorties, n);
            for (int j = 0; j < nb; ++j)
                *xs[j] = v[j];
        }
        for (int j = 0; j < nb; ++j)
            finEnsemble[g.glissants[j0 + j]] = k;
        fin = std::max(fin, k);
    }
    // A setting that arrived before the others sits on its target.
    for (int j = 0; j < g.nbGlissants; ++j)
    {
        const int f = g.glissants[j];
        if (finEnsemble[f] < fin)
            std::fill(g.valeurs[f] + finEnsemble[f] + 1, g.valeurs[f] + fin, cibles[f]);
    }
    return fin;
}

// The groups that stay still over the stretch: written into every record of
// trames once, and kept there until one of their settings moves.
void Moteur::remplirGroupesFixes(const Tranche& g) noexcept
{
    const detail::Coefficients& c0 = coefs;
    detail::Coefficients* const t = trames.data();
    for (int groupe = 0; groupe < nbGroupes; ++groupe)
    {
        if (g.groupeBouge[groupe])
        {
            groupesRemplis[groupe] = false;
            continue;
        }
        if (groupesRemplis[groupe])
            continue;
        for (int k = 0; k < tailleTranche; ++k)
            switch (groupe)
            {
                case groupeCroisement:
                    t[k].croisement = c0.croisement;
                    t[k].passeHautA = c0.passeHautA;
                    t[k].passeHautB = c0.passeHautB;
                    break;
                case groupeEtagement:
                    t[k].etagement = c0.etagement;
                    break;
                case groupeMelange:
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
                case groupeGain:
                    t[k].gainFinal = c0.gainFinal;
                    break;
                default:
                    t[k].mix = c0.mix;
                    t[k].gainSortie = c0.gainSortie;
                    break;
            }
        groupesRemplis[groupe] = true;
    }
    t[0] = c0;
}

// The steps of each frame, and their series.
void Moteur::pasEtSeries(Tranche& g) noexcept
{
    constexpr double ln32 = 3.4657359027997265;
    const int m = g.m;
    const detail::OutilsGlissement& outils = *g.outils;
    for (Piste* q : {&g.croisement, &g.ton})
    {
        if (q->ln == nullptr)
            continue;
        // A frequency and its tangent in one pass, where the path has it and
        // nothing reads the steps themselves (the shelf counts the
        // crossover's while Sub glides); a difference beyond the series'
        // range takes the steps' way.
        if (outils.frequencesTangentes != nullptr && (q == &g.ton || !g.bouge[4]))
        {
            q->frequences[0] = q->frequence;
            q->pentes[0] = q->pente;
            q->comptes =
                outils.frequencesTangentes(q->ln, piSurFrequence, 0.45 * frequenceEch, q->frequences, q->pentes, m);
            q->direct = q->comptes >= 0;
            if (q->direct)
                continue;
        }
        q->comptes = outils.pasExpm1Comptes(q->ln, 1.0, q->pas, q->series, nullptr, 0.0, m);
    }
    if (g.groupeBouge[groupeSaturation])
    {
        // The shapers' gain and the character's angle in one pass, where the
        // path has it; a difference beyond the series' range takes the
        // steps' way.
        if (outils.gainEtAngleDirects != nullptr)
        {
            g.cosinus[0] = intermediaires.cosCaractere;
            g.sinus[0] = intermediaires.sinCaractere;
            g.comptesDrive =
                outils.gainEtAngleDirects(g.bouge[0] ? g.valeurs[0] : nullptr, ln32, trames.data(),
                                          g.bouge[3] ? g.valeurs[3] : nullptr, pi / 2.0, g.cosinus, g.sinus, m);
            g.saturationDirecte = g.comptesDrive >= 0;
            if (g.saturationDirecte)
                return;
        }
        // A gliding Drive has its steps counted as they are taken, with the
        // character's where it glides too.
        if (g.bouge[3])
            outils.pasSinCos(g.valeurs[3], pi / 2.0, g.pasCaractere, g.sinus, g.cosinus, m);
        if (g.bouge[0])
            g.comptesDrive = outils.pasExpm1Comptes(g.valeurs[0], ln32, g.pasDrive, g.seriesDrive,
                                                    g.bouge[3] ? g.pasCaractere : nullptr, pasMaxAngle, m);
    }
}

// The frequencies, and the tangents of the angles' steps. A frequency whose every step is
// small enough runs its chain alone, a multiply-add a frame, and its angles'
// steps follow from it at once; a still frame then adds exp(0) - 1 = 0 and
// an angle of 0, which leave the frequency and the tangent as they were, to
// the bit. A stretch with a step beyond the series' range goes frame by
// frame, and the frames beyond it take the library's functions.
void Moteur::frequencesEtAngles(Tranche& g) noexcept
{
    const double limite = 0.45 * frequenceEch;
    const double echelle = piSurFrequence;
    const int m = g.m;
    // Both frequencies' chains in one loop, so that they overlap.
    Piste& croisement = g.croisement;
    Piste& ton = g.ton;
    auto chaine = [](const Piste& q) { return q.ln != nullptr && !q.direct; };
    for (Piste* q : {&croisement, &ton})
        if (chaine(*q))
            q->frequences[0] = q->frequence;
    if (chaine(croisement) && chaine(ton))
        g.outils->frequences(croisement.series, croisement.frequences, ton.series, ton.frequences, m);
    else
        for (Piste* q : {&croisement, &ton})
            if (chaine(*q))
                g.outils->frequences(q->series, q->frequences, nullptr, nullptr, m);
    auto parSeries = [&](Piste& q) {
        const double f = q.frequences[m];
        if (q.comptes < 0 || !g.outils->angles(q.frequences, echelle, limite, q.angles, m))
            return false;
        q.frequence = f;
        q.recalcules = q.comptes;
        return true;
    };
    auto frequence = [&](const Piste& q, double& f, int k) {
        const double d = q.pas[k];
        q.angles[k] = 0.0;
        q.modes[k] = 0;
        if (d == 0.0)
            return;
        if (std::abs(d) <= pasMaxExp)
        {
            const double nouvelle = f + f * q.series[k];
            const double pasAngle = echelle * (std::min(nouvelle, limite) - std::min(f, limite));
            if (std::abs(pasAngle) <= pasMaxAngle)
            {
                f = nouvelle;
                q.angles[k] = pasAngle;
                q.modes[k] = 1;
                return;
            }
        }
        f = std::exp(q.ln[k]);
        q.series[k] = f;
        q.modes[k] = 2;
    };
    for (Piste* q : {&g.croisement, &g.ton})
    {
        if (q->ln == nullptr)
            continue;
        if (q->direct)
        {
            // Its tangents too are there already.
            q->parSeries = true;
            q->frequence = q->frequences[m];
            q->recalcules = q->comptes;
            continue;
        }
        q->parSeries = parSeries(*q);
        if (q->parSeries)
            continue;
        // The frequency in a local, so that what the loop writes cannot alias it.
        const Piste piste = *q;
        double f = piste.frequence;
        long recalcules = 0;
        for (int k = 1; k <= m; ++k)
        {
            frequence(piste, f, k);
            recalcules += piste.modes[k] != 0;
        }
        q->frequence = f;
        q->recalcules = recalcules;
        // The steps' tangents, which the series' pass gives with the steps.
        g.outils->tan(q->angles + 1, q->angles + 1, m);
    }
}

// Every chain that carries from frame to frame, with nothing else in its
// loop but the chain it overlaps with: the two tangents side by side, the
// shelf's gain, the shapers' gain beside the character's angle; then what
// follows from them frame by frame without carrying: the shelf's tangent and
// mixing, the shapers' coefficients (in the vector registers of the chosen
// implementation) and the output groups.
void Moteur::enchainerTrames(Tranche& g) noexcept
{
    constexpr double ln10Sur40 = 0.057564627324851142;  // ln(10) / 40
    const double fs = frequenceEch;
    auto penteBibliotheque = [fs](double f) { return std::tan(pi * std::min(f, 0.45 * fs) / fs); };
    const int m = g.m;
    // Frame 0's: the stages leave them as the stretch's first frame set them.
    const Intermediaires i = intermediaires;
    const bool croisementBouge = g.bouge[1], tonBouge = g.bouge[5];
    double* const* const valeurs = g.valeurs;
    detail::Coefficients* const t = trames.data();

    // The tangents; a frame counts as recomputed where its frequency moved.
    for (Piste* q : {&g.croisement, &g.ton})
        if (q->ln != nullptr)
            q->pentes[0] = q->pente;
    auto tangentes = [&](const Piste& q) {
        double p = q.pente;
        if (q.parSeries)
        {
            g.outils->tangentes(q.angles, q.pentes, nullptr, nullptr, m);
            return;
        }
        for (int k = 1; k <= m; ++k)
        {
            if (q.modes[k] == 1)
            {
                const double tp = q.angles[k];
                p = (p + tp) / (1.0 - p * tp);
            }
            else if (q.modes[k] == 2)
            {
                p = penteBibliotheque(q.series[k]);
            }
            q.pentes[k] = p;
        }
    };
    if (croisementBouge && tonBouge && g.croisement.parSeries && g.ton.parSeries && !g.croisement.direct
        && !g.ton.direct)
    {
        // Both chains in one loop, so that their divisions overlap.
        g.outils->tangentes(g.croisement.angles, g.croisement.pentes, g.ton.angles, g.ton.pentes, m);
    }
    else
    {
        if (croisementBouge && !g.croisement.direct)
            tangentes(g.croisement);
        if (tonBouge && !g.ton.direct)
            tangentes(g.ton);
    }
    if (croisementBouge)
        compteursRecalcul.croisement += g.croisement.recalcules;
    if (tonBouge)
        compteursRecalcul.ton += g.ton.recalcules;

    // The shelf: its gain A glides with Sub, its tangent is the crossover's
    // over the square root of A.
    if (g.groupeBouge[groupeEtagement])
    {
        const double* const pentes = g.croisement.pentes;
        const double* const pasCroisement = g.croisement.pas;
        long recalcules = 0;
        if (g.bouge[4])
        {
            double* const pentesEtage = g.tamponEtage;
            g.pentesEtage = pentesEtage;
            const double* const sub = valeurs[4];
            double a = i.gainEtage, racineA = std::sqrt(a);
            for (int k = 1; k <= m; ++k)
            {
                const double dSub = (sub[k] - sub[k - 1]) * ln10Sur40;
                if (dSub != 0.0)
                {
                    a = std::abs(dSub) <= pasMaxExp ? a + a * expm1Court(dSub) : std::pow(10.0, sub[k] / 40.0);
                    racineA = std::sqrt(a);
                }
                recalcules += (croisementBouge && pasCroisement[k] != 0.0) || dSub != 0.0;
                pentesEtage[k] = (croisementBouge ? pentes[k] : i.pente) / racineA;
                t[k].m1 = (a - 1.0) * racine2;
                t[k].m2 = a * a - 1.0;
            }
        }
        else
        {
            // Only the crossover moves the shelf: its tangents are the
            // crossover's over a square root of A that stays, and its
            // mixing stays (remplirGroupesFixes).
            g.pentesEtage = pentes;
            g.diviseurEtage = std::sqrt(i.gainEtage);
            recalcules = g.croisement.recalcules;
        }
        compteursRecalcul.etagement += recalcules;
    }

    // The shapers: the input gain is multiplied by exp(d) as Drive glides,
    // the character's angle turns by its step; each frame's input gain goes
    // straight into its record, the angle's values replace the steps' series
    // where they were read.
    bool finalEcrit = false;  // the harmonics' gain of frames 1 to m
    if (g.groupeBouge[groupeSaturation])
    {
        const double* const gains = g.seriesDrive;
        double* const cosinus = g.cosinus;
        double* const sinus = g.sinus;
        const double* const pasDrive = g.pasDrive;
        const double* const pasCaractere = g.pasCaractere;
        // A frame where neither moved gets the same values as the one before,
        // to the bit; it counts as recomputed where one moved. Where every
        // step is within the series' range, the chains run without a test: a
        // still frame multiplies by exp(0) = 1 + 0 and turns by sin 0 = 0,
        // cos 0 = 1, which leave the gain and the angle as they were.
        const bool drive = g.bouge[0], caractere = g.bouge[3];
        long recalcules = drive || g.saturationDirecte
                              ? g.comptesDrive
                              : g.outils->compterPas(pasCaractere + 1, pasMaxAngle, nullptr, pasMaxAngle, m);
        const bool parSeries = recalcules >= 0;
        if (!parSeries)
            recalcules = 0;
        cosinus[0] = i.cosCaractere;
        sinus[0] = i.sinCaractere;
        if (!drive)
            for (int k = 1; k <= m; ++k)
                t[k].gainEntree = i.gainEntree;
        if (g.saturationDirecte)
        {
            // The gains and the angles are in place.
        }
        else if (parSeries && (drive || caractere))
        {
            // Both chains in one loop, so that they overlap; frame 0's gain
            // is in its record.
            g.outils->gainEtAngle(drive ? gains : nullptr, t, caractere ? cosinus : nullptr, sinus, m);
        }
        else if (drive)
        {
            double gainEntree = i.gainEntree;
            for (int k = 1; k <= m; ++k)
            {
                const double d = pasDrive[k];
                if (d != 0.0)
                    gainEntree = std::abs(d) <= pasMaxExp ? gainEntree + gainEntree * gains[k]
                                                          : 0.5 * std::pow(32.0, valeurs[0][k]);
                t[k].gainEntree = gainEntree;
            }
        }
        if (caractere && !parSeries)
        {
            double co = i.cosCaractere, si = i.sinCaractere;
            for (int k = 1; k <= m; ++k)
            {
                const double d = pasCaractere[k];
                if (d != 0.0)
                {
                    if (std::abs(d) <= pasMaxAngle)
                    {
                        const double c = cosinus[k], s = sinus[k];
                        const double ce = co * c - si * s;
                        si = si * c + co * s;
                        co = ce;
                    }
                    else
                    {
                        const double ch = valeurs[3][k];
                        co = ch < 1.0 ? std::cos(ch * pi / 2.0) : 0.0;
                        si = ch > 0.0 ? std::sin(ch * pi / 2.0) : 0.0;
                    }
                }
                cosinus[k] = co;
                sinus[k] = si;
            }
        }
        else if (!caractere)
        {
            cosinus[1] = i.cosCaractere;
            sinus[1] = i.sinCaractere;
        }
        if (!parSeries)
            for (int k = 1; k <= m; ++k)
                recalcules += (drive && pasDrive[k] != 0.0) || (caractere && pasCaractere[k] != 0.0);
        compteursRecalcul.saturation += recalcules;
        // While the harmonics' gain stays, its product with a gliding
        // Drive goes into the records in the same pass.
        finalEcrit = drive && g.groupeBouge[groupeGain] && !g.bouge[2];
        g.outils->saturation(table->valeurs(), valeurs[0] + 1, nullptr, cosinus + 1, sinus + 1,
                             finalEcrit ? &g.x[2] : nullptr, g.bouge[3] ? 1 : 0, t + 1, m);
    }

    // The harmonics' gain times Drive, then the mix and the output: a
    // setting that stays is read once.
    auto ecrire = [&](double detail::Coefficients::*membre, const double* v) {
        for (int k = 1; k <= m; ++k)
            t[k].*membre = v[k];
    };
    auto remplir = [&](double detail::Coefficients::*membre, double v) {
        for (int k = 1; k <= m; ++k)
            t[k].*membre = v;
    };
    if (g.groupeBouge[groupeGain] && !finalEcrit)
    {
        const double *const drive = valeurs[0], *const harmoniques = valeurs[2];
        if (!g.bouge[2])
            OMBRELLE_DEROULER
        for (int k = 1; k <= m; ++k)
            t[k].gainFinal = g.x[2] * drive[k];
        else if (!g.bouge[0]) OMBRELLE_DEROULER for (int k = 1; k <= m; ++k) t[k].gainFinal = harmoniques[k] * g.x[0];
        else OMBRELLE_DEROULER for (int k = 1; k <= m; ++k) t[k].gainFinal = harmoniques[k] * drive[k];
    }
    if (g.groupeBouge[groupeSortie])
    {
        if (g.bouge[7])
            ecrire(&detail::Coefficients::mix, valeurs[7]);
        else
            remplir(&detail::Coefficients::mix, g.x[7]);
        if (g.bouge[6])
            ecrire(&detail::Coefficients::gainSortie, valeurs[6]);
        else
            remplir(&detail::Coefficients::gainSortie, g.x[6]);
    }
}

// The filter sections of every frame. A frame whose tangent stayed gets the
// same section as the frame before, to the bit. A two-channel chain that runs
// them in pairs reads them from their own arrays instead of the records: all
// of them there, those that stay among those that glide.
void Moteur::sectionsDesFiltres(const Tranche& g) noexcept
{
    const detail::OutilsGlissement& outils = *g.outils;
    detail::Coefficients* const t = trames.data();
    const int m = g.m;
    if (fluxVoulus)
    {
        if (!chaine.filtresGlissent)
            return;
        // Frame 0 from its record; frames 1 to m from their tangents.
        fluxDesTrames(1);
        outils.sectionsFlux(g.bouge[1] ? g.croisement.pentes : nullptr,
                            g.groupeBouge[groupeEtagement] ? g.pentesEtage : nullptr, g.diviseurEtage,
                            g.bouge[5] ? g.ton.pentes : nullptr, coefs, flux[0], m);
        return;
    }
    if (g.bouge[1])
    {
        outils.sections(g.croisement.pentes + 1, 1.0, racine2, t + 1, &detail::Coefficients::croisement, m);
        outils.sections(g.croisement.pentes + 1, 1.0, dampingHautA, t + 1, &detail::Coefficients::passeHautA, m);
        outils.sections(g.croisement.pentes + 1, 1.0, dampingHautB, t + 1, &detail::Coefficients::passeHautB, m);
    }
    if (g.groupeBouge[groupeEtagement])
        outils.sections(g.pentesEtage + 1, g.diviseurEtage, racine2, t + 1, &detail::Coefficients::etagement, m);
    if (g.bouge[5])
        outils.sections(g.ton.pentes + 1, 1.0, racine2, t + 1, &detail::Coefficients::filtreTon, m);
}

// Steps the glide over at most n frames and gives each frame its coefficients
// in trames (the filter sections in flux instead, for the two-channel chain
// of a path that reads them there: deuxCanaux). Returns how many frames
// glide: fewer than n when every setting arrives; the coefficients are then
// those of the targets, exactly, and the frame of arrival is the first of the
// steady ones that follow.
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
// frame to the next (each frequency and its tangent, the shelf's and the
// shapers' gains, the character's angle) takes a few operations per frame,
// in loops that hold only two chains side by side (the two frequencies, the
// two tangents, the shapers' gain and angle), without a test where every step
// of the stretch is within the series' range. Everything else (the smoothing of up to four
// settings side by side, the steps and their series, the angles' steps, the
// shapers' table and the filter sections) runs over the stretch at once, in
// the vector registers of the chosen implementation, which give the plain
// arithmetic's results to the bit. The AVX2 and AVX-512 paths take each
// frequency with its tangent, and the shapers' gain with the character's
// angle, in one such pass instead, each frame from the last frame of the
// four before it: within a few roundings of the chains, not to the bit.
int Moteur::preparerGlissement(int n, bool deuxCanaux) noexcept
{
    if (glissementExact)
    {
        fluxVoulus = deuxCanaux && implementationDe(noyauActif).outils.sectionsEnFlux;
        return glisserTrameParTrame(n);
    }

    double* const champs[nbChamps] = {&courant.drive,      &courant.lnFrequence, &courant.gainHarmoniques,
                                      &courant.caractere,  &courant.sub,         &courant.lnTon,
                                      &courant.gainSortie, &courant.mix};
    int suivant = 0;  // the next scratch array
    auto tampon = [this, &suivant]() {
        return tamponsGlissement.data() + static_cast<std::ptrdiff_t>(suivant++) * tailleTranche;
    };

    Tranche g;
    const double cibles[nbChamps] = {cible.drive, cible.lnFrequence, cible.gainHarmoniques, cible.caractere,
                                     cible.sub,   cible.lnTon,       cible.gainSortie,      cible.mix};
    for (int f = 0; f < nbChamps; ++f)
    {
        g.x[f] = *champs[f];
        g.bouge[f] = g.x[f] != cibles[f];
        g.valeurs[f] = tampon();
        if (g.bouge[f])
            g.glissants[g.nbGlissants++] = f;
    }
    g.outils = &implementationDe(noyauActif).outils;
    fluxVoulus = deuxCanaux && g.outils->sectionsEnFlux;
    g.perdu = tampon();
    const int fin = lisserReglages(g, n);
    if (fin == 0)
    {
        courant = cible;
        lissageEnCours = false;
        mettreAJourCoefficients(false);
        return 0;
    }

    // The first frame, from the library's functions.
    for (int j = 0; j < g.nbGlissants; ++j)
        *champs[g.glissants[j]] = g.valeurs[g.glissants[j]][0];
    mettreAJourCoefficients(false);
    const bool* const bouge = g.bouge;
    const bool groupeBouge[nbGroupes] = {bouge[1],
                                         bouge[1] || bouge[4],
                                         bouge[4],
                                         bouge[5],
                                         bouge[0] || bouge[3],
                                         bouge[0] || bouge[2],
                                         bouge[6] || bouge[7]};
    std::copy(std::begin(groupeBouge), std::end(groupeBouge), g.groupeBouge);
    chaine.filtresGlissent = groupeBouge[groupeCroisement] || groupeBouge[groupeEtagement] || groupeBouge[groupeTon];
    chaine.sortieGlisse = groupeBouge[groupeSortie];
    remplirGroupesFixes(g);

    // From here on, frames 1 to m. The settings that stay and are read frame
    // by frame hold their value throughout.
    g.fin = fin;
    g.m = fin - 1;
    if (!bouge[0] && groupeBouge[groupeSaturation])
        std::fill(g.valeurs[0], g.valeurs[0] + fin, g.x[0]);
    const Intermediaires& i = intermediaires;
    if (bouge[1])
        g.croisement = {g.valeurs[1], i.frequence, i.pente,  tampon(),    tampon(),
                        tampon(),     tampon(),    tampon(), modes.data()};
    if (bouge[5])
        g.ton = {g.valeurs[5], i.frequenceTon, i.penteTon,
                 tampon(),     tampon(),       tampon(),
                 tampon(),     tampon(),       modes.data() + tailleTranche};
    g.pasDrive = tampon();
    g.seriesDrive = tampon();
    g.pasCaractere = tampon();
    g.sinus = tampon();
    g.cosinus = tampon();
    g.tamponEtage = tampon();
    static_assert(nbChamps + 1 + 10 + 6 <= nbTamponsGlissement, "scratch for every stage");

    pasEtSeries(g);
    frequencesEtAngles(g);
    enchainerTrames(g);
    sectionsDesFiltres(g);

    if (fin < n)
    {
        courant = cible;
        lissageEnCours = false;
        mettreAJourCoefficients(false);
        return fin;
    }
    for (int j = 0; j < g.nbGlissants; ++j)
        *champs[g.glissants[j]] = g.x[g.glissants[j]];
    return n;
}
}  // namespace corvide::traitement
