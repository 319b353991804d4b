#pragma once

// The signal engine of Ombrelle: band split, envelope normalisation,
// oversampled even/odd waveshapers, high-pass at the crossover, tone, Sub
// shelf, mix and output. Plain C++; no framework, no display.

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/Constantes.h"
#include "engine/Noyau.h"
#include "engine/Svf.h"

namespace corvide::traitement
{
class TableSaturation;

// The eight parameter values in real-world units, in the parameters' order;
// a record built with no values holds the defaults (engine/TableParametres.h).
struct Reglages
{
    float drive = 40.0f;       // percent
    float frequence = 120.0f;  // Hz, crossover
    float harmoniques = 0.0f;  // dB, -30 is off
    float caractere = 30.0f;   // percent, 0 even .. 100 odd
    float sub = 0.0f;          // dB
    float ton = 4000.0f;       // Hz
    float sortie = 0.0f;       // dB
    float mix = 100.0f;        // percent
};

// The same values in engine units. Frequencies are kept as natural logarithms
// so that the smoothing glides them evenly in pitch.
struct ParametresMoteur
{
    double drive = 0.4;            // 0..1
    double lnFrequence = 4.787;    // ln(Hz)
    double gainHarmoniques = 1.0;  // linear, 0 is off
    double caractere = 0.3;        // 0..1
    double sub = 0.0;              // dB
    double lnTon = 8.294;          // ln(Hz)
    double gainSortie = 1.0;       // linear
    double mix = 1.0;              // 0..1
};

// Converts a settings record to engine units: a value that is not a number
// takes the parameter's default, out-of-range values are clamped, and values
// next to the neutral points snap onto them.
ParametresMoteur convertir(const Reglages& r) noexcept;

// Allocator for the buffers the SIMD kernels read: cache-line aligned.
template <typename T>
struct AllocateurAligne
{
    using value_type = T;
    static constexpr std::size_t alignement = 64;

    AllocateurAligne() noexcept = default;
    template <typename U>
    AllocateurAligne(const AllocateurAligne<U>&) noexcept
    {}

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignement))); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(alignement)); }

    template <typename U>
    bool operator==(const AllocateurAligne<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const AllocateurAligne<U>&) const noexcept
    {
        return false;
    }
};

using ListeAlignee = std::vector<double, AllocateurAligne<double>>;

// The state of one channel: the plain values the chain's implementations work
// on, and the buffers they point into, sized when the engine is prepared.
struct Voie : detail::CanalChaine
{
    Voie() = default;
    Voie(const Voie&) = delete;
    Voie& operator=(const Voie&) = delete;

    std::vector<double> maxValeurs;  // peak window: this segment's values, the last one's suffix maxima
    ListeAlignee historique;         // interpolator input
    ListeAlignee anneau;             // oversampled shaper output
    std::vector<double> retard;      // envelope delay line
};

// A level in dB that one thread publishes and any thread reads. The audio
// thread publishes a power: the reader takes its logarithm, a few times a
// second, instead of the audio thread at every block. A level in dB can be
// set as well (a block that adds nothing, a test) and reads back as set.
// One lock-free 64-bit word: a power (never below 0, so its sign bit is
// clear), or a float in dB under the top bit.
class NiveauDb
{
public:
    explicit NiveauDb(float db) noexcept { store(db); }
    NiveauDb(const NiveauDb&) = delete;
    NiveauDb& operator=(const NiveauDb&) = delete;

    float load(std::memory_order ordre = std::memory_order_seq_cst) const noexcept
    {
        const std::uint64_t b = mot.load(ordre);
        if ((b & marqueDb) != 0)
        {
            const auto bitsDb = static_cast<std::uint32_t>(b);
            float db;
            std::memcpy(&db, &bitsDb, sizeof db);
            return db;
        }
        double puissance;
        std::memcpy(&puissance, &b, sizeof puissance);
        return puissance > 0.0 ? static_cast<float>(10.0 * std::log10(puissance)) : -150.0f;
    }

    void store(float db, std::memory_order ordre = std::memory_order_seq_cst) noexcept
    {
        std::uint32_t bitsDb;
        std::memcpy(&bitsDb, &db, sizeof db);
        mot.store(marqueDb | bitsDb, ordre);
    }

    NiveauDb& operator=(float db) noexcept
    {
        store(db);
        return *this;
    }

    // A power of 0 or more; 0 reads as -150 dB.
    void publierPuissance(double puissance, std::memory_order ordre) noexcept
    {
        std::uint64_t b;
        std::memcpy(&b, &puissance, sizeof b);
        mot.store(b, ordre);
    }

private:
    static constexpr std::uint64_t marqueDb = std::uint64_t{1} << 63;
    std::atomic<std::uint64_t> mot{0};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the audio thread takes no lock");
};

// The implementations of the oversampled generator. Every one computes the
// same formulas; the vector ones sum the decimation in another order and the
// AVX2 and AVX-512 ones fuse multiply-adds, which only changes the rounding.
enum class Noyau
{
    portable,  // plain C++, the literal order of the sums
    sse2,      // any x86-64 CPU
    avx2,      // x86-64 with AVX2 and FMA
    avx512     // x86-64 with AVX-512 F, VL and DQ, on a core that keeps its clock with them
};

bool noyauDisponible(Noyau n) noexcept;  // compiled in and supported by this CPU
Noyau meilleurNoyau() noexcept;          // the fastest available one

// How many times each coefficient group has been recomputed since preparation.
struct CompteursRecalcul
{
    long croisement = 0;
    long etagement = 0;
    long ton = 0;
    long saturation = 0;
};

class Moteur
{
public:
    static constexpr int tailleTranche = 256;  // frames run stage by stage, at most

    // Rates above this are not audio rates; they would size the peak window
    // and the filters absurdly, so they are treated like any other bad rate.
    static constexpr double frequenceEchMax = 4.0e6;

    // Whether the engine runs at this rate; preparer() takes any other as
    // 48000. (Not a number and infinities fail both comparisons.)
    static constexpr bool frequenceEchValide(double fs) noexcept { return fs > 0.0 && fs <= frequenceEchMax; }

    Moteur();
    Moteur(const Moteur&) = delete;
    Moteur& operator=(const Moteur&) = delete;

    // Designs the filters for the rate and resets the state. A rate that is
    // not a positive finite number, or above 4 MHz, is taken as 48000.
    void preparer(double frequenceEch);

    // Processes one block in place; only the first two channels are used,
    // any others are left untouched. Allocates nothing, takes no lock.
    void traiter(float* const* canaux, int nbCanaux, int nbEchantillons, const Reglages& r);

    // Selects the generator implementation; refuses one that is not available.
    bool choisirNoyau(Noyau n) noexcept;
    Noyau noyau() const noexcept { return noyauActif; }

    // While settings glide, the coefficients of every frame are derived from
    // the previous frame's with short series, starting each stretch from the
    // library's functions. Set, every frame takes them from the library's
    // functions: the reference that way of computing is measured against.
    void calculerGlissementsExactement(bool exact) noexcept { glissementExact = exact; }

    // Read access to the engine's state.
    bool estNeutre() const noexcept { return neutre; }
    bool lissageActif() const noexcept { return lissageEnCours; }
    std::int64_t compteurTrames() const noexcept { return compteur; }
    const ParametresMoteur& parametresCourants() const noexcept { return courant; }
    const Voie& voie(int l) const noexcept { return voies[l == 1 ? 1 : 0]; }
    const std::vector<double>& coefficientsPolyphase() const noexcept { return coefsPolyphase; }
    const ListeAlignee& coefficientsDecimation() const noexcept { return coefsDecimation; }
    const CompteursRecalcul& recalculs() const noexcept { return compteursRecalcul; }
    double coefficientAttaque() const noexcept { return chaine.attaque; }
    double coefficientRelache() const noexcept { return chaine.relache; }
    double coefficientContinu() const noexcept { return chaine.coefContinu; }
    double coefficientLissage() const noexcept { return coefLissage; }
    // The coefficients in use, and the generator's taps, to drive a generator
    // implementation directly.
    const detail::Coefficients& coefficients() const noexcept { return coefs; }
    const detail::ParametresGenerateur& parametresGenerateur() const noexcept { return chaine.generateur; }

    // The largest finite magnitude of the input samples of the last block,
    // taken in the chain's first pass before anything is written (samples
    // that are not finite numbers carry no level); -1 when the last call left
    // the audio untouched without reading it.
    float creteEntree() const noexcept { return static_cast<float>(crete); }

    // Level of the added harmonics in dB (-150 when nothing is added); read
    // from any thread.
    NiveauDb niveauHarmoniquesDb{-150.0f};

    int facteur = 8;               // oversampling factor
    int prisesParPhase = 8;        // taps per interpolator branch
    int longueurDecimation = 192;  // decimation filter taps
    int retardEnveloppe = 15;      // envelope delay, samples
    int fenetre = 960;             // peak window, samples
    double frequenceEch = 48000.0;

private:
    // Values the coefficient groups are derived from, kept to follow a glide.
    struct Intermediaires
    {
        double frequence = 0.0, pente = 0.0;        // crossover: Hz and tan
        double gainEtage = 1.0;                     // Sub shelf: A
        double frequenceTon = 0.0, penteTon = 0.0;  // tone: Hz and tan
        double gainEntree = 2.0;                    // shapers: input gain
        double cosCaractere = 1.0, sinCaractere = 0.0;
    };

    void mettreAJourCoefficients(bool force) noexcept;
    int preparerGlissement(int n, bool deuxCanaux) noexcept;
    // The stages of a gliding stretch, in their order.
    struct Tranche;
    int lisserReglages(Tranche& g, int n) noexcept;
    void remplirGroupesFixes(const Tranche& g) noexcept;
    void pasEtSeries(Tranche& g) noexcept;
    void frequencesEtAngles(Tranche& g) noexcept;
    void enchainerTrames(Tranche& g) noexcept;
    void sectionsDesFiltres(const Tranche& g) noexcept;
    int glisserTrameParTrame(int n) noexcept;
    void fluxDesTrames(int n) noexcept;
    bool pasLissage() noexcept;
    void reinitialiserVoie(Voie& v) noexcept;
    void verifierVoie(Voie& v) noexcept;
    void rendreRetards() noexcept;

    double tempsLissage = 0.005;
    double coefLissage = 1.0;
    double piSurFrequence = pi48000;  // pi / frequenceEch
    static constexpr double pi48000 = pi / 48000.0;
    std::vector<double> coefsPolyphase;      // branch after branch
    ListeAlignee coefsDecimation;            // as designed
    ListeAlignee coefsPolyphaseInverses;     // tap after tap, latest branch first
    ListeAlignee coefsDecimationTransposes;  // regrouped by sub-sample
    ListeAlignee coefsDecimationDecales;     // the same, one place on
    int sommesDecimation = 24;               // rows of that regrouping
    Voie voies[2];
    std::int64_t compteur = 0;
    ParametresMoteur courant;
    ParametresMoteur cible;
    ParametresMoteur calcule;
    Reglages derniersReglages;  // the last settings record and its conversion
    ParametresMoteur derniersConvertis;
    bool reglagesConnus = false;
    bool lissageEnCours = false;
    bool premierBloc = true;
    bool pret = false;
    bool neutre = false;
    bool glissementExact = false;
    detail::Coefficients coefs;  // for the values in calcule
    Intermediaires intermediaires;
    const TableSaturation* table = nullptr;    // the shapers' normalisation
    detail::Chaine chaine;                     // the rest of what the chain reads
    std::vector<detail::Coefficients> trames;  // one per frame of a gliding stretch
    // The gliding filter sections, where the two-channel chain reads them
    // from there (fluxVoulus, for the stretch being prepared) instead of
    // from trames.
    std::vector<detail::FluxSections, AllocateurAligne<detail::FluxSections>> flux;
    bool fluxVoulus = false;
    // Scratch of a gliding stretch: each setting's values, then the steps,
    // series, angles and tangents of its stages; how each frequency moved.
    static constexpr int nbTamponsGlissement = 25;
    ListeAlignee tamponsGlissement;
    std::array<unsigned char, 2 * tailleTranche> modes{};
    // The coefficient groups; a group is "filled" while every record of
    // trames holds its values from coefs, so that a stretch over which it
    // stays still need not write it again.
    enum Groupe
    {
        groupeCroisement,
        groupeEtagement,  // the shelf's section
        groupeMelange,    // the shelf's mixing
        groupeTon,
        groupeSaturation,
        groupeGain,    // harmonics gain x drive
        groupeSortie,  // mix, output
        nbGroupes
    };
    bool groupesRemplis[nbGroupes] = {};
    double energieBloc = 0.0;
    double crete = -1.0;  // the last block's input peak
    double puissanceLissee = 0.0;
    int blocMesure = 0;  // the block size the meter's coefficient is for
    double coefMesure = 0.0;
    CompteursRecalcul compteursRecalcul;
    Noyau noyauActif;
    ListeAlignee travail;  // scratch: 2 channels x 6 buffers x tailleTranche, or the stereo chain's
};
}  // namespace corvide::traitement
