#pragma once

// The bass analysis behind the Auto function: from a few seconds of the
// playing track, the bass note, the crossover and the harmonics level that
// puts the added signal 14 dB under the input, and a one-line summary.
// Runs on the Auto worker thread; keeps no state between calls.

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/Moteur.h"

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace corvide::autoreglage
{
// (parameter ID, value in the parameter's own units), in the order applied.
using ListeReglages = std::vector<std::pair<juce::String, float>>;

// What an analysis hands back. A non-empty `erreur` means failure, whatever
// the other fields hold.
struct Resultat
{
    ListeReglages reglages;  // empty on failure
    juce::String texte;      // summary for the status line; empty on failure
    juce::String erreur;     // French reason without a final full stop; empty on success
};

// Linkwitz-Riley low-pass (two identical Butterworth biquads in cascade,
// -6 dB at the corner), one double sample at a time. State starts at zero.
class FiltreGrave
{
public:
    FiltreGrave(double coin, double frequenceEch) noexcept;
    double traiter(double x) noexcept;

private:
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1[2] = {0.0, 0.0};
    double s2[2] = {0.0, 0.0};
};

// Share of the input energy (first two channels) that passes the 150 Hz
// low-pass; 0 for a silent input.
double partDeGrave(const juce::AudioBuffer<float>& echantillons, double frequenceEch);

// Bass fundamental in Hz from a YIN-style search on a low-passed, decimated
// copy, each frame voting for its note with its energy; 0 when none is found.
double hauteurBasse(const juce::AudioBuffer<float>& echantillons, double frequenceEch);

// Energy of one channel's input and of what the engine adds to it.
struct Energies
{
    double entree = 0.0;
    double difference = 0.0;
};

// One channel through its own engine, in blocks as the host would deliver
// them. A null source is a silent channel. When `annulation` turns true the
// measure stops at the next block, with what it has summed.
Energies mesurerCanal(const float* source, int nb, double frequenceEch, const corvide::traitement::Reglages& reglages,
                      const std::atomic<bool>* annulation = nullptr);

// How niveauAjoute measures one channel: mesurerCanal when empty; the
// analysis puts in one that can be called off, the tests a failing one.
using MesureCanal = std::function<Energies(const float* source, int nb, double frequenceEch,
                                           const corvide::traitement::Reglages& reglages)>;

// Energy of (processed - input) relative to the input energy, in dB, measured
// by running a fresh engine over the capture with these settings and the
// output gain at 0 dB; -300 for a silent input. A stereo capture's second
// channel is measured on a helper thread; an exception from either channel
// leaves this function once the helper has been joined.
double niveauAjoute(const juce::AudioBuffer<float>& echantillons, double frequenceEch,
                    corvide::traitement::Reglages reglages, const MesureCanal& mesure = {});

// The harmonics level (dB) at which `niveau`, the added level for a given
// harmonics level, meets -14 dB: an end of -29.9 .. 12 when even that end
// reaches or misses the target, otherwise ten bisection steps rounded to
// 0.1 dB. Works for a level that falls as well as for one that rises.
double chercherHarmoniques(const std::function<double(double)>& niveau);

// French note name ("La", "Do#"...); empty for a frequency <= 0.
juce::String nomNote(double frequence);

// Signed level with at most one decimal and a decimal comma: "−4,5 dB".
juce::String texteDb(double db);

// The whole analysis: settings for seven parameters and the summary, or the
// reason why there is nothing to set. When `annulation` turns true it gives
// up between its stages and within each engine pass, with `erreur` set.
Resultat analyser(const juce::AudioBuffer<float>& echantillons, double frequenceEch,
                  const std::atomic<bool>* annulation = nullptr);

// The reason an analysis that was called off gives.
inline constexpr const char* raisonAnnulee = "analyse annul\xc3\xa9"
                                             "e";
}  // namespace corvide::autoreglage
