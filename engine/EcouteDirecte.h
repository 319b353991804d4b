#pragma once

// The live figure of how a speaker plays the effect: how much louder the
// output sounds than the input through a small-speaker model, with the change
// of level taken out by the flat control:
//
//   (L_sortie,modele - L_entree,modele) - (L_sortie,plat - L_entree,plat)
//
// each L a K-weighted loudness (ITU-R BS.1770's weighting, ungated) over a
// sliding window of three seconds, summed over the channels. Plain C++.
//
// The renderer's figure brings the output to the input's sample peak before
// the speaker, so its model figure minus its flat figure is this one, up to
// the gating of the integrated loudness and the window.

#include "engine/HautParleurs.h"

#include <array>

namespace corvide::ecoute
{
// The K-weighting of BS.1770 at a rate: the high shelf of the head's
// response (+4 dB over about 1.7 kHz) and the RLB high-pass (38 Hz), from
// their analogue prototypes by the bilinear transform, so that any rate gets
// the response the standard gives at 48 kHz.
std::array<Section, 2> ponderationK(double fs);

// Sections in series with their own state, one channel.
class Chaine
{
public:
    static constexpr int sectionsMax = 6;

    // Sections beyond sectionsMax are left out.
    void concevoir(const Section* sections, int n) noexcept;
    void vider() noexcept;
    double traiter(double x) noexcept;
    // Sets state values too small to matter to zero: a chain fed silence
    // decays into subnormal numbers, which cost a hundred times more.
    void purger() noexcept;
    bool aDesSousNormaux() const noexcept;

private:
    std::array<Section, sectionsMax> sections{};
    std::array<double, 2 * sectionsMax> etat{};
    int nb = 0;
};

class EcouteDirecte
{
public:
    static constexpr double secondesFenetre = 3.0;
    static constexpr int nbSegments = 30;  // of 100 ms
    // Under this K-weighted level of the input (LUFS, ungated) the window
    // holds silence: no figure.
    static constexpr double seuilSilenceLufs = -70.0;

    // Designs the chains for the rate and empties the window; not for the
    // audio thread (the model's design allocates).
    void preparer(double fs, const Modele& modele);

    // The input and the output of the same frames, 1 or 2 channels. Samples
    // that are not finite count as silence. Allocates nothing.
    void ajouter(const float* const* entree, const float* const* sortie, int nc, int n) noexcept;

    // The figure over the window, in dB; NaN while it holds silence or
    // nothing yet.
    double figureDb() const noexcept;

    // Empties the window and the filters' state.
    void vider() noexcept;

    const Modele& modele() const noexcept { return choisi; }
    const Chaine& chaine(int signal, int canal, bool avecModele) const noexcept
    {
        const auto& v = voies[signal & 1][canal & 1];
        return avecModele ? v.modele : v.k;
    }

private:
    struct Sommes
    {
        double entreeModele = 0.0, sortieModele = 0.0, entreePlat = 0.0, sortiePlat = 0.0;
        long echantillons = 0;
    };

    // One signal's channel: the K-weighting, then the model on top of it
    // (both are linear, so the order does not change the result).
    struct Voie
    {
        Chaine k, modele;
    };

    Modele choisi;
    Voie voies[2][2];  // [input, output][channel]
    std::array<Sommes, nbSegments> segments{};
    int prochain = 0, remplis = 0;
    Sommes courant;
    int dansSegment = 0, longueurSegment = 4800;
};
}  // namespace corvide::ecoute

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace corvide::ecoute
{
// The live figure inside an instance. The audio thread hands over each
// block's input and output, only while someone looks (the window is open or
// a leader asks); another thread runs the speaker and weighting filters on
// them and publishes the figure. The filters cost far more than the engine
// can spare per frame; what stays on the audio thread is a copy of four
// samples a frame into a ring, without lock or allocation.
class PasserelleEcoute
{
public:
    // The models a producer can pick, in the order a click steps through.
    static constexpr const char* nomsModeles[3] = {"phone", "laptop", "earbuds"};
    static constexpr int nbModeles = 3;
    // The ring holds this long at the rate (and at most tramesMax frames, for
    // the rates far above audio ones): the measuring thread, every tenth of
    // a second, comes by several times within it.
    static constexpr double secondesAnneau = 0.5;
    static constexpr std::uint64_t tramesMax = std::uint64_t{1} << 19;

    // Message thread, the audio stopped: sizes the ring for the rate (this
    // allocates) and empties the figure.
    void preparer(double fs);

    // Audio thread, around the engine: the block's input before it, the
    // output after it. Nothing is taken while nobody looks, or when the ring
    // has no room for the whole block (the measuring thread is late).
    void entree(const float* const* canaux, int nc, int n) noexcept;
    void sortie(const float* const* canaux, int nc, int n) noexcept;

    // The measuring thread: runs the filters over what arrived and publishes
    // the figure. While nobody looks it drops what is there and the figure
    // goes back to none.
    void mesurer();

    // Any thread: the figure in dB, NaN for none ("—").
    float figure() const noexcept { return figurePubliee.load(std::memory_order_relaxed); }

    // Any thread. Each look counts: the window while open, the network while
    // a leader asks.
    void regarder() noexcept { regards.fetch_add(1); }
    void detourner() noexcept { regards.fetch_sub(1); }
    bool regarde() const noexcept { return regards.load(std::memory_order_relaxed) > 0; }

    // Any thread: the speaker model (0 phone, 1 laptop, 2 earbuds), a view
    // setting that never changes the audio.
    void choisirModele(int i) noexcept { modele.store(((i % nbModeles) + nbModeles) % nbModeles); }
    int modeleChoisi() const noexcept { return modele.load(std::memory_order_relaxed); }

    // Frames not taken because the ring was full, since the last preparer.
    std::uint64_t tramesPerdues() const noexcept { return perdues.load(std::memory_order_relaxed); }

private:
    // One ring per signal and channel (input L, R, output L, R), so that a
    // block goes in as contiguous copies, split at most once at the ring's end.
    static constexpr int nbPistes = 4;
    void copier(int piste, std::uint64_t debut, const float* x, int n) noexcept;

    std::mutex verrou;  // preparer against mesurer; never the audio thread
    std::vector<float> pistes[nbPistes];
    std::uint64_t masque = 0;  // frames in the ring - 1 (a power of two)
    std::atomic<std::uint64_t> ecrites{0}, lues{0};
    std::atomic<int> canaux{1};
    std::atomic<int> regards{0};
    std::atomic<int> modele{0};
    std::atomic<float> figurePubliee{std::numeric_limits<float>::quiet_NaN()};
    std::atomic<std::uint64_t> perdues{0};
    bool blocPris = false;  // audio thread only

    // The measuring thread's side.
    double frequence = 48000.0;
    int modeleMesure = -1;
    bool aPreparer = true;
    EcouteDirecte direct;
};
}  // namespace corvide::ecoute
