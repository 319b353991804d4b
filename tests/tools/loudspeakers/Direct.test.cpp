// The live figure against the renderer's: on the demo's 808 and on a bass
// line, the window's three seconds of live figure and the renderer's
// comparison of the whole signals (the model's figure minus the flat
// control's, at the same peak) agree within two decibels. What parts them is
// the renderer's gating: its integrated loudness leaves out the quiet blocks,
// and the dry signal through a phone is mostly quiet blocks between the
// attacks, while the live figure weighs every sample's energy. Measured at
// 48 kHz: the 808 1.2 to 1.6 dB apart, the bass line about 1.0.

#include "engine/EcouteDirecte.h"
#include "engine/Constantes.h"
#include "engine/Moteur.h"
#include "tools/demo/Motif808.h"
#include "tools/loudspeakers/Sonie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace corvide::ecoute;

namespace
{
constexpr int bloc = 512;

// E1, G1, A1 and back, half a second each, with a little of their octave.
juce::AudioBuffer<float> ligneDeBasse(double fs, double secondes)
{
    const double notes[4] = {41.2, 49.0, 55.0, 49.0};
    const int n = static_cast<int>(fs * secondes);
    juce::AudioBuffer<float> b(2, n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        phase += 2.0 * corvide::traitement::pi * notes[static_cast<int>(t / 0.5) % 4] / fs;
        const double enveloppe = std::exp(-2.0 * std::fmod(t, 0.5));
        const auto v = static_cast<float>(0.5 * enveloppe * (std::sin(phase) + 0.1 * std::sin(2.0 * phase)));
        b.setSample(0, i, v);
        b.setSample(1, i, 0.9f * v);
    }
    return b;
}

struct Figures
{
    double direct, rendu;
};

// The signal through the engine in host blocks, the live figure fed block by
// block beside it, and the renderer's comparison of the whole signals.
Figures mesurer(const juce::AudioBuffer<float>& son, double fs, const char* modele)
{
    juce::AudioBuffer<float> sortie(son);
    corvide::traitement::Moteur moteur;
    moteur.preparer(fs);
    EcouteDirecte direct;
    direct.preparer(fs, *chercherModele(modele));
    const int nc = son.getNumChannels();
    for (int debut = 0; debut < sortie.getNumSamples(); debut += bloc)
    {
        const int n = std::min(bloc, sortie.getNumSamples() - debut);
        float* p[2] = {};
        const float* e[2] = {};
        for (int c = 0; c < nc; ++c)
        {
            p[c] = sortie.getWritePointer(c, debut);
            e[c] = son.getReadPointer(c, debut);
        }
        moteur.traiter(p, nc, n, corvide::traitement::Reglages{});
        direct.ajouter(e, p, nc, n);
    }
    const auto r = [&](const char* nom) {
        return comparer(*chercherModele(nom), fs, son.getArrayOfReadPointers(), sortie.getArrayOfReadPointers(), nc,
                        son.getNumSamples())
            .ecartDb();
    };
    return {direct.figureDb(), r(modele) - r("flat")};
}
}  // namespace

TEST(EcouteDirecte, CommeLeRendu)
{
    const double fs = 48000.0;
    struct Cas
    {
        const char* quoi;
        juce::AudioBuffer<float> son;
    };
    const Cas cas[] = {{"808", corvide::demo::generer(fs)}, {"bass line", ligneDeBasse(fs, 8.0)}};
    for (const auto& c : cas)
        for (const char* modele : {"phone", "laptop"})
        {
            const auto f = mesurer(c.son, fs, modele);
            std::cout << c.quoi << ", " << modele << ": live " << f.direct << " dB, renderer " << f.rendu << " dB\n";
            EXPECT_NEAR(f.direct, f.rendu, 2.0) << c.quoi << ", " << modele;
            EXPECT_GT(f.direct, 0.5) << c.quoi << ", " << modele;
        }
}
