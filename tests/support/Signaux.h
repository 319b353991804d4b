#pragma once

// Test signals and measurements in plain C++, for the engine's tests and any
// other; the toolkit's buffers of test signals are in tests/support/Captures.h.

#include "engine/Constantes.h"
#include "engine/Moteur.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace corvide::essais
{
using corvide::traitement::pi;

// n samples of a sine at rate fs.
inline std::vector<float> sinus(double frequence, double amplitude, double fs, int n, double phase = 0.0)
{
    std::vector<float> s(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * pi * frequence * i / fs + phase));
    return s;
}

// Deterministic white noise in [-amplitude, amplitude].
inline std::vector<float> bruit(double amplitude, int n, unsigned graine = 12345u)
{
    std::vector<float> s(static_cast<std::size_t>(n));
    unsigned x = graine;
    for (auto& v : s)
    {
        x = x * 1664525u + 1013904223u;
        v = static_cast<float>(amplitude * ((x >> 8) / 8388608.0 - 1.0));
    }
    return s;
}

// Runs the channels through the engine in blocks of the given size, in place.
inline void traiterParBlocs(corvide::traitement::Moteur& moteur, std::vector<std::vector<float>>& canaux, int bloc,
                            const corvide::traitement::Reglages& r)
{
    const int n = static_cast<int>(canaux.front().size());
    std::vector<float*> pointeurs(canaux.size());
    for (int debut = 0; debut < n; debut += bloc)
    {
        const int m = std::min(bloc, n - debut);
        for (std::size_t l = 0; l < canaux.size(); ++l)
            pointeurs[l] = canaux[l].data() + debut;
        moteur.traiter(pointeurs.data(), static_cast<int>(canaux.size()), m, r);
    }
}

inline std::vector<float> traiterMono(corvide::traitement::Moteur& moteur, std::vector<float> signal, int bloc,
                                      const corvide::traitement::Reglages& r)
{
    std::vector<std::vector<float>> canaux{std::move(signal)};
    traiterParBlocs(moteur, canaux, bloc, r);
    return std::move(canaux.front());
}

// Amplitude of the component at frequency f over samples [debut, debut + n)
// of the difference a - b (b may be empty): a single DFT bin.
inline double amplitude(const std::vector<float>& a, const std::vector<float>& b, double f, double fs, int debut, int n)
{
    std::complex<double> somme;
    for (int i = 0; i < n; ++i)
    {
        const std::size_t k = static_cast<std::size_t>(debut + i);
        const double v = static_cast<double>(a[k]) - (b.empty() ? 0.0 : static_cast<double>(b[k]));
        somme += v * std::polar(1.0, -2.0 * pi * f * i / fs);
    }
    return 2.0 * std::abs(somme) / n;
}

inline double enDb(double v)
{
    return 20.0 * std::log10(v);
}
}  // namespace corvide::essais
