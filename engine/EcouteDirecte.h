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
