#pragma once

// The waveshaper normalisation table, shared by every engine and by the
// spectrum model: one entry per drive value i / 256, built once per process.

#include <array>
#include <cstddef>

namespace corvide::traitement
{
struct EntreeSaturation
{
    double fond = 0.0;         // fundamental of the odd shaper for a full-scale sine
    double moyenne = 0.0;      // mean of the even shaper for the same sine
    double normeImpair = 0.0;  // gives the odd shaper's harmonics the RMS of a unit sine
    double normePair = 0.0;    // gives the even shaper's harmonics the RMS of a unit sine
};

static_assert(sizeof(EntreeSaturation) == 4 * sizeof(double), "an entry is four values, with nothing between");

class TableSaturation
{
public:
    static constexpr int nbEntrees = 257;

    // The process-wide table, built on first use (thread-safe).
    static const TableSaturation& instance();

    const EntreeSaturation& entree(int i) const noexcept { return entrees[static_cast<std::size_t>(i)]; }

    // The entries as plain values, four after four in the order of
    // EntreeSaturation, for the glide's vector arithmetic.
    const double* valeurs() const noexcept { return &entrees[0].fond; }

    // The four fields interpolated linearly at drive d (0..1; not a number or
    // negative reads as 0). Inline: a glide of Drive reads it for every frame.
    EntreeSaturation interpoler(double d) const noexcept
    {
        if (!(d >= 0.0))
            d = 0.0;
        d = d < 1.0 ? d : 1.0;
        const double x = 256.0 * d;
        const int i = static_cast<int>(x) < 255 ? static_cast<int>(x) : 255;
        const double t = x - i;
        const EntreeSaturation& a = entrees[static_cast<std::size_t>(i)];
        const EntreeSaturation& b = entrees[static_cast<std::size_t>(i + 1)];
        const double u = 1.0 - t;
        EntreeSaturation r;
        r.fond = u * a.fond + t * b.fond;
        r.moyenne = u * a.moyenne + t * b.moyenne;
        r.normeImpair = u * a.normeImpair + t * b.normeImpair;
        r.normePair = u * a.normePair + t * b.normePair;
        return r;
    }

private:
    TableSaturation();
    std::array<EntreeSaturation, nbEntrees> entrees;
};

// The two shapers, for a value m.
double saturationImpaire(double m) noexcept;
double saturationPaire(double m) noexcept;
}  // namespace corvide::traitement
