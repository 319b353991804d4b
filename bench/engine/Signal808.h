#pragma once

// An 808-like bass: a 55 Hz sine that starts an octave up, drops to pitch in a
// few tens of milliseconds and decays over about a second; a note every second,
// slightly different on the right channel.

#include <cmath>
#include <vector>

namespace corvide::banc
{
inline std::vector<float> note808(double fs, int n, double decalage)
{
    const double pi = 3.14159265358979323846;
    std::vector<float> s(static_cast<std::size_t>(n));
    double phase = decalage;
    const int periodeNote = static_cast<int>(fs);
    for (int i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i % periodeNote) / fs;
        if (i % periodeNote == 0)
            phase = decalage;
        const double f = 55.0 * (1.0 + std::exp(-t / 0.025));
        phase += 2.0 * pi * f / fs;
        s[static_cast<std::size_t>(i)] = static_cast<float>(0.8 * std::exp(-t / 0.4) * std::sin(phase));
    }
    return s;
}
} // namespace corvide::banc
