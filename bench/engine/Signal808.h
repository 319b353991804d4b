#pragma once

// An 808-like bass for the benchmarks: the demo's 808 note at 55 Hz, decaying
// over about a second, a new note every second; the right channel starts each
// note at another phase.

#include "tools/demo/Son808.h"

#include <algorithm>
#include <vector>

namespace corvide::banc
{
inline std::vector<float> note808(double fs, int n, double decalage)
{
    corvide::demo::Timbre808 timbre;
    timbre.niveau = 0.8;
    timbre.declin = 0.4;
    std::vector<float> s(static_cast<std::size_t>(n));
    const int periodeNote = static_cast<int>(fs);
    for (int debut = 0; debut < n; debut += periodeNote)
        corvide::demo::ecrireNote808(s.data() + debut, std::min(periodeNote, n - debut), fs, 55.0, timbre, decalage);
    return s;
}
}  // namespace corvide::banc
