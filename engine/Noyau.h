#pragma once

// The engine's inner loops, in several implementations chosen at run time.
// Only plain types cross this boundary: the vector implementations live in
// translation units built for other instruction sets and must share no inline
// code with the rest of the engine.

#include "engine/Svf.h"

#include <cstdint>

namespace corvide::traitement::detail
{
// The generator's taps, fixed from one preparation to the next.
struct ParametresGenerateur
{
    const double* coefsPolyphase = nullptr;          // branch after branch
    const double* coefsPolyphaseInverses = nullptr;  // tap after tap, latest branch first
    const double* coefsDecimation = nullptr;
    // The decimator regrouped by sub-sample: tap m x facteur + q at
    // [q x 2 sommes + m] for m < longueur / facteur, zeros after it up to
    // 2 sommes (sommes: longueur / facteur rounded up to a multiple of 4).
    const double* coefsDecimationTransposes = nullptr;
    // The same one place on, for a frame whose outputs start in the second
    // lane: tap m x facteur + q at [q x 2 sommes + 1 + m].
    const double* coefsDecimationDecales = nullptr;
    int sommes = 0;
    int facteur = 0;
    int prises = 0;
    int longueur = 0;
};

// Every coefficient of the chain that follows the settings: those of one frame
// while the settings glide, or of a whole stretch while they stay fixed.
struct Coefficients
{
    CoefsSvf etagement, croisement, passeHautA, passeHautB, filtreTon;
    double m1 = 0.0, m2 = 0.0;  // low shelf mixing
    double gainFinal = 0.0;     // harmonics gain x drive
    double mix = 1.0;
    double gainSortie = 1.0;
    double gainEntree = 2.0;    // in front of the shapers
    double fondamentale = 0.0;  // the odd shaper's fundamental
    double continu = 0.0;       // the even shaper's mean
    double gainPair = 0.0;
    double gainImpair = 0.0;
};

// The partial sums of the decimation that a vector generator carries from one
// stretch to the next, so that a new stretch does not rebuild them from the
// ring. Valid only for the layout that wrote them; any other generator, or a
// reset, marks them absent.
struct SommesDecimation
{
    static constexpr int capacite = 32;
    double valeurs[capacite];
    int forme = 0;  // 0: absent; otherwise the layout that wrote them
};

// The last frames of a steady stretch, kept instead of their shaped values
// when the generator that ran it can shape them again exactly: the
// interpolator's input leading up to them, where it lies in the channel's
// input line (CanalChaine::ligne, from debut on), and the shapers'
// coefficients. Only that generator reads them; it writes the ring out from
// them when a stretch or another generator needs it.
struct AnneauDiffere
{
    int debut = 0;
    double gainEntree, fondamentale, continu, gainPair, gainImpair;
    bool actif = false;
};

// The state of one channel, as plain values; the buffers belong to the engine
// and are sized when it is prepared.
struct CanalChaine
{
    EtatSvf bas1, bas2;        // crossover low-pass stages
    EtatSvf etage;             // Sub low shelf
    EtatSvf haut1, haut2;      // high-pass of the harmonics
    EtatSvf etatTon;           // tone low-pass
    double etatContinu = 0.0;  // 12 Hz DC blocker

    // The peak window (engine/FenetrePic.h): the current segment's largest
    // |w| so far, the frame number the window's values lead up to (any other
    // starts the window afresh) and its slot, and the window's peak at the
    // last frame.
    double picSegment = 0.0;
    std::int64_t suitePic = 0;
    int posFenetre = 0;  // the slot of frame suitePic in its segment
    double pic = 0.0;
    double enveloppe = 0.0;
    // Largest finite magnitude of the input over the last stretch run.
    double crete = 0.0;

    // Whether every filter state and the envelope were finite numbers at the
    // end of the last block, when the two-channel chain checked them.
    bool sain = true;

    int posHistorique = 0;  // interpolator input, doubled circular buffer
    // Oversampled shaper output, doubled circular buffer; at position 0 only
    // the upper copy need hold the values (generators write below it first).
    int posAnneau = 0;
    // The envelope delay line's position in tampons.retard; while
    // retardEnTravail, the frame of the chain's delay region at which the
    // lines' values start instead.
    int posRetard = 0;
    // Set by the two-channel chain, on both channels at once: their delay
    // lines' values are not in tampons.retard but in the chain's scratch,
    // interleaved, in front of where the next stretch's envelopes go
    // (Chaine::travail, the delay region, from frame posRetard on). Whatever
    // else reads the lines writes them out first.
    bool retardEnTravail = false;
    SommesDecimation sommes;
    AnneauDiffere differe;
    // The AVX2 generator's interpolator input in a straight line, oldest
    // first, kept from one stretch to the next while that generator's sums
    // are (sommes.forme): the next stretch's input goes on from posLigne, the
    // values before it are the history, and the line goes back to its front
    // only when full. Room for two stretches of 256 frames and the history.
    // The AVX2 two-channel chain writes a stretch's values straight into it
    // (at the other rates, at its front, where the direct form reads them).
    static constexpr int tailleLigne = 2 * 256 + 8;
    int posLigne = 0;
    // Set by the AVX2 generator: the history is not in tampons.historique
    // but is the line's values before posLigne. Whatever else reads the
    // history writes it out first (ecrireLigneAvx2).
    bool historiqueEnLigne = false;
    double ligne[tailleLigne];

    struct Tampons
    {
        double* maxValeurs = nullptr;  // peak window: fenetre + 1 values
        double* historique = nullptr;
        double* anneau = nullptr;
        double* retard = nullptr;
    } tampons;
};

// Runs n consecutive samples of one channel: reads the normalised band from
// xn[0], xn[pas], xn[2 pas] ... and writes the harmonics to hg likewise. The
// shaper coefficients of sample i are coefs[i x pasCoefs]: pasCoefs is 0 while
// they stay fixed, 1 while they glide.
using FonctionGenerateur = void (*)(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs,
                                    CanalChaine& canal, const double* xn, double* hg, int n, int pas);

struct FluxSections;

// What the chain needs besides the coefficients that follow the settings.
struct Chaine
{
    double coefContinu = 0.0, attaque = 1.0, relache = 0.0;
    int fenetre = 1;          // peak window, frames
    int retardEnveloppe = 0;  // envelope delay, frames
    bool ecrire = true;       // false while the chain is an identity
    // While the coefficients glide: whether the filter sections and the
    // shelf's mixing do too, or every record holds the same ones over the
    // stretch.
    bool filtresGlissent = true;
    bool sortieGlisse = true;   // likewise for the mix and the output gain
    std::int64_t compteur = 0;  // frame number of the first frame
    // Whether the stretch ends the block: the two-channel chain then checks
    // its states (CanalChaine::sain) and flushes the filters' tiny ones to
    // zero, once a block, in the registers that hold them.
    bool verifier = true;
    ParametresGenerateur generateur;
    // Scratch, 16-byte aligned: 2 x max(6 x tailleTranche, 4 x tailleTranche +
    // retardEnveloppe) doubles: the one-channel chain takes 6 x tailleTranche
    // a channel; the two-channel chain takes 4 x tailleTranche for its two
    // interleaved buffers, and the rest, from 4 x tailleTranche on, is its
    // delay region: placeRetard frames of both channels' envelopes,
    // interleaved, in which each stretch's envelopes follow the last one's
    // and go back to the front only when the region is full, so that the
    // delay lines need not be moved at every stretch.
    double* travail = nullptr;
    int placeRetard = 0;
    // While the filter sections glide, where a two-channel chain that runs
    // them in pairs reads them instead of the records (FonctionStereo).
    const FluxSections* flux = nullptr;
};

constexpr int tailleTranche = 256;  // frames per call, at most

// The gliding filter sections of a stretch laid out for a chain that runs
// them two to a register: each section's a1, a2 and a3 in arrays of their
// own, so that one load reaches the values of both sections of a pair for
// two frames running (the dampings stay). Room for a load of four past the
// stretch's last frame.
struct FluxSections
{
    static constexpr int largeur = 2 * tailleTranche + 4;
    // The crossover's low-pass, frame k at [k].
    double croisement[3][largeur];
    // The shelf's frame k at [2 k], the first high-pass's at [2 k + 1].
    double etageHautA[3][largeur];
    // The second high-pass's frame k at [2 k], the tone's at [2 k + 1].
    double hautBTon[3][largeur];
};

// Runs n frames (at most tailleTranche) of two channels in place, both at
// once, with the coefficients of frame k at coefs[k x pasCoefs]; returns the
// sum of the squares of the harmonics as added to the output.
// The AVX2 and AVX-512 chains read gliding filter sections from c.flux.
using FonctionStereo = double (*)(const Chaine& c, const Coefficients* coefs, int pasCoefs, CanalChaine& gauche,
                                  CanalChaine& droite, float* const* audio, int n);

// The arithmetic of a glide over a stretch, element by element: the short
// series of exp - 1, tan, sin and cos (engine/SeriesCourtes.h), and filter
// sections from their g, written into the member of consecutive frame
// records. Every implementation gives the plain one's results to the bit.
struct OutilsGlissement
{
    void (*expm1)(const double* x, double* y, int n) noexcept;
    void (*tan)(const double* x, double* y, int n) noexcept;
    void (*sinCos)(const double* x, double* s, double* c, int n) noexcept;
    // The sections of g[i] / diviseur (of g[i] itself where diviseur is 1).
    void (*sections)(const double* g, double diviseur, double k, Coefficients* t, CoefsSvf Coefficients::*membre,
                     int n) noexcept;
    // The shapers' coefficients of n frames: the table of the shapers'
    // normalisation (four values per entry: the fundamental, the mean, the
    // odd and the even norms) interpolated at drive[i], the even and odd
    // norms times cosinus[i x pasAngle] and sinus[i x pasAngle] (pasAngle is
    // 0 while the character stays), and the input gain gain[i] (none where
    // gain is null: the records hold their input gains already); where
    // harmoniques is not null, the harmonics' gain times Drive too,
    // gainFinal = *harmoniques x drive[i].
    void (*saturation)(const double* table, const double* drive, const double* gain, const double* cosinus,
                       const double* sinus, const double* harmoniques, int pasAngle, Coefficients* t, int n) noexcept;
    // The smoothing of four values side by side over at most n frames: each
    // frame, x += (cible - x) c, and a value nearer its target than its seuil
    // lands on it. Writes value j after frame k's step to sorties[j][k];
    // returns the frame at which all four have arrived, or n.
    int (*lisser)(double* x, const double* cibles, const double* seuils, double c, double* const* sorties,
                  int n) noexcept;
    // The tangents of the angle's steps of a frequency that glides, frames 1
    // to n: angles[k] = tan(a), with a = echelle (min(f[k], limite) -
    // min(f[k - 1], limite)) and tan the short series. Returns whether every
    // step is within the series' range (|a| <= pasMaxAngle, not a number
    // beyond it).
    bool (*angles)(const double* f, double echelle, double limite, double* angles, int n) noexcept;
    // The steps of one setting, or of two (b may be null): how many of the n
    // frames moved either (a[k] != 0 or b[k] != 0), or -1 where a step is
    // beyond its range (|a[k]| > maxA, |b[k]| > maxB, or not a number).
    long (*compterPas)(const double* a, double maxA, const double* b, double maxB, int n) noexcept;
    // A setting's steps, frames 1 to n: pas[k] = (x[k] - x[k - 1]) echelle,
    // with their exp - 1, or their sine and cosine.
    void (*pasExpm1)(const double* x, double echelle, double* pas, double* y, int n) noexcept;
    void (*pasSinCos)(const double* x, double echelle, double* pas, double* s, double* c, int n) noexcept;
    // The chains that carry from one frame to the next, frames 1 to n from
    // the given frame 0, compiled for the implementation's instruction set
    // with the plain operations. The smoothing of one value, as lisser:
    // writes its value after frame k's step to sortie[k].
    int (*lisserUn)(double* x, double cible, double seuil, double c, double* sortie, int n) noexcept;
    // Frequencies: a[k] = a[k - 1] + a[k - 1] seriesA[k], and b likewise
    // where b is not null.
    void (*frequences)(const double* seriesA, double* a, const double* seriesB, double* b, int n) noexcept;
    // Tangents: a[k] = (a[k - 1] + pasA[k]) / (1 - a[k - 1] pasA[k]), and b
    // likewise where b is not null.
    void (*tangentes)(const double* pasA, double* a, const double* pasB, double* b, int n) noexcept;
    // The shapers' input gain t[k].gainEntree = g + g series[k] from g =
    // t[k - 1].gainEntree (none where series is null), and the character's
    // angle (cosinus[k], sinus[k]) turned from frame k - 1's by the step's
    // cosine and sine found there (none where cosinus is null).
    void (*gainEtAngle)(const double* series, Coefficients* t, double* cosinus, double* sinus, int n) noexcept;
    // pasExpm1, with the count of compterPas over the steps it writes (at
    // most pasMaxExp each) and, where autres is not null, another setting's
    // steps autres[1] to autres[n] (at most maxAutres each), in the same
    // pass.
    long (*pasExpm1Comptes)(const double* x, double echelle, double* pas, double* y, const double* autres,
                            double maxAutres, int n) noexcept;
    // The filter sections of frames 1 to n into f: the crossover's three
    // from its tangents croisement[k], the shelf's from etage[k] over
    // diviseurEtage (etage[k] itself where that is 1), the tone's from
    // ton[k]; where a group's tangents are null, its sections stay those of
    // fixes, whose dampings every section takes.
    void (*sectionsFlux)(const double* croisement, const double* etage, double diviseurEtage, const double* ton,
                         const Coefficients& fixes, FluxSections& f, int n) noexcept;
    // A frequency whose logarithm ln glides and its tangent, frames 1 to n
    // from frequences[0] and pentes[0], in one pass: each frame from the
    // last frame of the four before it rather than from the frame before,
    // frequences[k] = fb + fb (exp(ln[k] - ln[b]) - 1) and pentes[k] = (gb +
    // t) / (1 - gb t), t the tangent of echelle (min(frequences[k], limite) -
    // min(fb, limite)). Returns how many frames moved (ln[k] != ln[k - 1]),
    // or -1 where a difference is beyond the series' range (what it wrote
    // is then not to be read). Its results are not those of the frame by
    // frame chains to the bit; null where the implementation has none.
    long (*frequencesTangentes)(const double* ln, double echelle, double limite, double* frequences, double* pentes,
                                int n) noexcept;
    // The shapers' input gain while Drive (drive, null where it stays)
    // glides, and the character's angle while the character (caractere,
    // null where it stays) glides, frames 1 to n in one pass, each frame
    // from the last frame of the four before it: t[k].gainEntree = gb + gb
    // (exp(echelleDrive (drive[k] - drive[b])) - 1) from t[0].gainEntree,
    // and (cosinus[k], sinus[k]) turned from frame b's by the angle
    // echelleCaractere (caractere[k] - caractere[b]), from cosinus[0] and
    // sinus[0]. Returns how many frames moved either, or -1 where a
    // difference is beyond the series' range (what it wrote is then not to
    // be read). Not the frame by frame chains' results to the bit; null
    // where the implementation has none.
    long (*gainEtAngleDirects)(const double* drive, double echelleDrive, Coefficients* t, const double* caractere,
                               double echelleCaractere, double* cosinus, double* sinus, int n) noexcept;
    // Whether the implementation's two-channel chain reads gliding filter
    // sections from FluxSections rather than from the records.
    bool sectionsEnFlux;
};

const OutilsGlissement& outilsPortables() noexcept;

void genererPortable(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& canal,
                     const double* xn, double* hg, int n, int pas) noexcept;

#if defined(__x86_64__) || defined(_M_X64)
#define OMBRELLE_X86_64 1
void genererSse2(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& canal,
                 const double* xn, double* hg, int n, int pas) noexcept;
void genererAvx2(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& canal,
                 const double* xn, double* hg, int n, int pas) noexcept;
void genererAvx512(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& canal,
                   const double* xn, double* hg, int n, int pas) noexcept;
double stereoSse2(const Chaine& c, const Coefficients* coefs, int pasCoefs, CanalChaine& gauche, CanalChaine& droite,
                  float* const* audio, int n) noexcept;
double stereoAvx2(const Chaine& c, const Coefficients* coefs, int pasCoefs, CanalChaine& gauche, CanalChaine& droite,
                  float* const* audio, int n) noexcept;
double stereoAvx512(const Chaine& c, const Coefficients* coefs, int pasCoefs, CanalChaine& gauche, CanalChaine& droite,
                    float* const* audio, int n) noexcept;
const OutilsGlissement& outilsAvx2() noexcept;
// Writes out what the AVX2 generator left in the channel's input line: the
// ring's frames left to be shaped again, and the history.
void ecrireLigneAvx2(const ParametresGenerateur& p, CanalChaine& canal) noexcept;
const OutilsGlissement& outilsAvx512() noexcept;
bool processeurAvx2Fma() noexcept;
bool processeurAvx512() noexcept;
#endif
}  // namespace corvide::traitement::detail
