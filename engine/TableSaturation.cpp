/*
 * Builds the waveshaper normalisation table: for each of the 257 drive steps it samples one period
 * of a sine scaled by that drive, runs both shapers over it, and stores the odd shaper's
 * fundamental, the even shaper's mean and a norm for each shaper's harmonics; instance() holds one
 * table, built on first call.
 */
#include "engine/TableSaturation.h"

#include "engine/Constantes.h"

#include <algorithm>
#include <cmath>

namespace corvide::traitement
{
double saturationImpaire(double m) noexcept
{
    return m / std::sqrt(1.0 + m * m);
}

double saturationPaire(double m) noexcept
{
    // r - 1 written without the cancellation near 0
    const double m2 = m * m;
    return m2 / (std::sqrt(1.0 + m2) + 1.0);
}

TableSaturation::TableSaturation()
{
    constexpr int n = 2048;
    for (int i = 0; i < nbEntrees; ++i)
    {
        // Drive i / 256 maps exponentially to a gain from 1 (i = 0) to 32 (i = 256); i = 128 gives
        // about 5.66.
        const double a = std::pow(32.0, i / 256.0);
        double impairFois = 0.0, impairCarre = 0.0, pair = 0.0, pairCarre = 0.0;
        for (int j = 0; j < n; ++j)
        {
            const double s = std::sin(2.0 * pi * j / n);
            const double m = 0.5 * a * s;
            const double o = saturationImpaire(m);
            const double e = saturationPaire(m);
            impairFois += o * s;
            impairCarre += o * o;
            pair += e;
            pairCarre += e * e;
        }
        EntreeSaturation& t = entrees[static_cast<std::size_t>(i)];
        // Twice the mean of o·s over one period is the amplitude of the odd output's fundamental.
        t.fond = 2.0 * impairFois / n;
        t.moyenne = pair / n;
        // Mean square minus the fundamental's power (0.5·fond²) is the harmonics' power; the 1e-30
        // floor keeps the root above zero, and 1/(√2·rms) scales that RMS to a unit sine's.
        t.normeImpair = 1.0 / (std::sqrt(2.0) * std::sqrt(std::max(1e-30, impairCarre / n - 0.5 * t.fond * t.fond)));
        t.normePair = 1.0 / (std::sqrt(2.0) * std::sqrt(std::max(1e-30, pairCarre / n - t.moyenne * t.moyenne)));
    }
}

const TableSaturation& TableSaturation::instance()
{
    static const TableSaturation table;
    return table;
}
}  // namespace corvide::traitement
