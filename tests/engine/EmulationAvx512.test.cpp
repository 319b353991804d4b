#include "tests/engine/IntrinsequesEmulees.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using corvide::essais::Intrinseque;

namespace
{
std::uint64_t bits(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double depuisBits(std::uint64_t b)
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// The same value to the bit; any NaN stands for any other, as the engine
// never looks into one.
bool memeValeur(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b);
}
}  // namespace

// The engine's tests run its AVX-512 path on processors without AVX-512
// through emulated intrinsics. Each one the path uses gives, lane by lane,
// what the instruction's definition gives: the arithmetic rounded once (the
// multiply-adds fused), the magnitude with its sign bit cleared (-0 and a
// negative NaN included), the comparison false on a NaN, the blend and the
// alignment lane for lane; over ordinary, huge, tiny, subnormal and
// non-finite values.
TEST(EmulationAvx512, EachIntrinsicGivesWhatItsInstructionDefines)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "skipped: the emulation runs on AVX2 and FMA, which this processor lacks";

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double speciaux[] = {0.0,      -0.0,      1.0,     -1.0,    inf, -inf, nan,  -nan,
                               4.9e-324, -2.2e-308, 1.7e308, -1e-300, 0.1, 3.0,  -7.5, 1e16};
    std::mt19937_64 aleas(5);
    std::uniform_real_distribution<double> mantisse(-1.0, 1.0);
    std::uniform_int_distribution<int> exposant(-40, 40), choix(0, 15), hasard(0, 3);
    auto tirer = [&] {
        // One value in four special; the others over many magnitudes.
        if (hasard(aleas) == 0)
            return speciaux[choix(aleas)];
        return std::ldexp(mantisse(aleas), exposant(aleas));
    };

    const struct
    {
        Intrinseque intrinseque;
        const char* nom;
        int masque;
    } cas[] = {
        {Intrinseque::add, "add_pd", 0},
        {Intrinseque::sub, "sub_pd", 0},
        {Intrinseque::mul, "mul_pd", 0},
        {Intrinseque::div, "div_pd", 0},
        {Intrinseque::sqrt, "sqrt_pd", 0},
        {Intrinseque::fmadd, "fmadd_pd", 0},
        {Intrinseque::fnmadd, "fnmadd_pd", 0},
        {Intrinseque::abs, "abs_pd", 0},
        {Intrinseque::cmpLe, "cmp_pd_mask LE_OQ", 0},
        {Intrinseque::blend, "mask_blend_pd", 0x00},
        {Intrinseque::blend, "mask_blend_pd", 0xA5},
        {Intrinseque::blend, "mask_blend_pd", 0xFF},
        {Intrinseque::alignr, "alignr_epi64", 0},
        {Intrinseque::alignr, "alignr_epi64", 1},
        {Intrinseque::alignr, "alignr_epi64", 3},
        {Intrinseque::alignr, "alignr_epi64", 7},
        {Intrinseque::alignr, "alignr_epi64", 9},  // the shift's three low bits only
        {Intrinseque::premiere, "castpd512_pd128", 0},
    };
    for (const auto& c : cas)
        for (int essai = 0; essai < 2000; ++essai)
        {
            double a[8], b[8], d[8], r[8];
            for (int l = 0; l < 8; ++l)
            {
                a[l] = tirer();
                b[l] = tirer();
                d[l] = tirer();
            }
            // Some multiply-adds whose product and addend nearly cancel, where
            // a second rounding shows most.
            if (essai % 4 == 1)
                for (int l = 0; l < 8; ++l)
                    d[l] = -(a[l] * b[l]);
            corvide::essais::executerEmule(c.intrinseque, a, b, d, c.masque, r);
            for (int l = 0; l < 8; ++l)
            {
                double attendu = 0.0;
                switch (c.intrinseque)
                {
                    case Intrinseque::add:
                        attendu = a[l] + b[l];
                        break;
                    case Intrinseque::sub:
                        attendu = a[l] - b[l];
                        break;
                    case Intrinseque::mul:
                        attendu = a[l] * b[l];
                        break;
                    case Intrinseque::div:
                        attendu = a[l] / b[l];
                        break;
                    case Intrinseque::sqrt:
                        attendu = std::sqrt(a[l]);
                        break;
                    case Intrinseque::fmadd:
                        attendu = std::fma(a[l], b[l], d[l]);
                        break;
                    case Intrinseque::fnmadd:
                        attendu = std::fma(-a[l], b[l], d[l]);
                        break;
                    case Intrinseque::abs:
                        attendu = depuisBits(bits(a[l]) & 0x7fffffffffffffffull);
                        break;
                    case Intrinseque::cmpLe:
                        attendu = a[l] <= b[l] ? 1.0 : 0.0;
                        break;
                    case Intrinseque::blend:
                        attendu = (c.masque >> l) & 1 ? b[l] : a[l];
                        break;
                    case Intrinseque::alignr:
                    {
                        const int k = l + (c.masque & 7);
                        attendu = k < 8 ? b[k] : a[k - 8];
                        break;
                    }
                    case Intrinseque::premiere:
                        attendu = a[0];
                        break;
                    case Intrinseque::charger:
                        break;
                }
                // Lanes moved, blended or cleared keep their exact bits, NaNs included.
                const bool exact = c.intrinseque == Intrinseque::abs || c.intrinseque == Intrinseque::blend
                                   || c.intrinseque == Intrinseque::alignr || c.intrinseque == Intrinseque::premiere;
                ASSERT_TRUE(exact ? bits(r[l]) == bits(attendu) : memeValeur(r[l], attendu))
                    << c.nom << " (" << c.masque << "), lane " << l << ": " << a[l] << ", " << b[l] << ", " << d[l]
                    << " gives " << r[l] << " instead of " << attendu;
            }
        }
#else
    GTEST_SKIP() << "skipped: the emulation is built for x86-64 only";
#endif
}

// The aligned load and store stop the program, as the instructions fault, on
// an address aligned for AVX2 but not on 64 bytes; aligned, they move the
// eight values.
TEST(EmulationAvx512, AlignedMovesFaultOffA64ByteBoundary)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "skipped: the emulation runs on AVX2 and FMA, which this processor lacks";

    alignas(64) double source[16], destination[16] = {};
    for (int l = 0; l < 16; ++l)
        source[l] = l + 0.5;
    const double rien[8] = {};
    corvide::essais::executerEmule(Intrinseque::charger, source + 8, rien, rien, 0, destination + 8);
    for (int l = 0; l < 8; ++l)
        EXPECT_EQ(destination[8 + l], l + 8.5);

    EXPECT_DEATH(corvide::essais::executerEmule(Intrinseque::charger, source + 4, rien, rien, 0, destination), "");
    EXPECT_DEATH(corvide::essais::executerEmule(Intrinseque::charger, source, rien, rien, 0, destination + 4), "");
#else
    GTEST_SKIP() << "skipped: the emulation is built for x86-64 only";
#endif
}
