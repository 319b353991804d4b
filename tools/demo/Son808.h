#pragma once

// One note of an 808 bass, as a drum machine's long kick-bass plays it: a pure
// sine that starts an octave above its pitch, drops to it with a 25 ms time
// constant and decays. The demo's pattern is made of these notes, and the
// engine's benchmarks process them. Plain C++, so that the benchmarks use it
// without the toolkit.

#include "engine/Constantes.h"

#include <algorithm>
#include <cmath>

namespace corvide::demo
{
struct Timbre808
{
    double niveau = 1.0;   // peak level
    double declin = 0.4;   // s, time constant of the decay
    double attaque = 0.0;  // s, linear rise at the start; 0 for none
    int fondu = 0;         // samples of linear fade at the end; 0 for none
};

// Writes `longueur` samples of one note of pitch `frequence` (Hz) at the rate
// fs into `sortie`; the sine's phase starts at `phase`.
inline void ecrireNote808(float* sortie, int longueur, double fs, double frequence, const Timbre808& timbre,
                          double phase = 0.0)
{
    for (int i = 0; i < longueur; ++i)
    {
        const double t = i / fs;
        const double f = frequence * (1.0 + std::exp(-t / 0.025));
        phase += 2.0 * corvide::traitement::pi * f / fs;
        double a = std::exp(-t / timbre.declin);
        if (timbre.attaque > 0.0)
            a *= std::min(1.0, t / timbre.attaque);
        // A short fade where the next note takes over.
        if (i >= longueur - timbre.fondu)
            a *= static_cast<double>(longueur - i) / timbre.fondu;
        sortie[i] = static_cast<float>(timbre.niveau * a * std::sin(phase));
    }
}
}  // namespace corvide::demo
