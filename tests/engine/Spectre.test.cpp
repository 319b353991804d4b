/*
 * Checks the harmonic spectrum that spectreHarmoniques fills for given settings, rate and
 * fundamental, and the shaper harmonics from harmoniquesSaturation. The spectre helper returns one
 * amplitude per harmonic, index 0 being the fundamental. plusGrande takes the largest amplitude of
 * one family, even or odd, leaving the fundamental out. The tests cover the default settings, the
 * character choosing the family, settings that leave only the fundamental, the half-rate cut-off
 * and invalid rates, the tone's slope, and the shaper's energy and drive.
 */
#include "engine/Spectre.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using corvide::traitement::nbHarmoniques;
using corvide::traitement::Reglages;

namespace
{
std::vector<double> spectre(const Reglages& r, double fs = 48000.0, double f0 = 55.0)
{
    // Filled with -1 first, so an entry the call leaves unwritten fails the non-negative check
    // below.
    std::vector<double> s(nbHarmoniques, -1.0);
    corvide::traitement::spectreHarmoniques(r, fs, f0, s.data());
    return s;
}

double plusGrande(const std::vector<double>& s, int parite)
{
    // Starting from 0 is enough since every amplitude checked is non-negative.
    double m = 0.0;
    // Starts at harmonic 2 so the fundamental never counts; harmonic i sits at index i - 1, and
    // parite 0 picks even harmonics, 1 odd ones.
    for (int i = 2; i <= nbHarmoniques; ++i)
        if (i % 2 == parite)
            m = std::max(m, s[static_cast<std::size_t>(i - 1)]);
    return m;
}
}  // namespace

TEST(Spectre, DefaultSettingsOnA55HzNote)
{
    const std::vector<double> s = spectre(Reglages{});
    // The fundamental passes through at exactly unit amplitude with the default settings.
    EXPECT_EQ(s[0], 1.0);
    for (double v : s)
        EXPECT_GE(v, 0.0);
    EXPECT_GT(plusGrande(s, 0), 1e-3);
    EXPECT_GT(plusGrande(s, 1), 1e-3);
}

TEST(Spectre, CharacterSelectsTheFamily)
{
    const struct
    {
        float caractere;
        int absente;
    } cas[] = {{0.0f, 1}, {100.0f, 0}};
    for (const auto& c : cas)
    {
        Reglages r;
        r.caractere = c.caractere;
        r.frequence = 40.0f;
        const std::vector<double> s = spectre(r);
        EXPECT_GT(plusGrande(s, 1 - c.absente), 1e-3);
        // The missing family must be at least twelve orders of magnitude below the present one,
        // which rounding noise meets but leakage does not.
        EXPECT_LT(plusGrande(s, c.absente), 1e-12 * plusGrande(s, 1 - c.absente)) << c.caractere;
    }
}

TEST(Spectre, NoHarmonicsWithoutDriveOrHarmonicsYetTheFundamentalFollowsSubMixAndOutput)
{
    const struct
    {
        Reglages r;
        double fondamentale;  // 0: below 1
    } cas[] = {
        {{0, 120, 12, 30, 0, 4000, 0, 100}, 1.0},
        {{80, 120, -30, 30, 0, 4000, 6, 0}, std::pow(10.0, 6.0 / 20.0)},
        {{0, 120, 0, 30, -12, 4000, 0, 100}, 0.0},
    };
    for (const auto& c : cas)
    {
        const std::vector<double> s = spectre(c.r);
        for (int i = 2; i <= nbHarmoniques; ++i)
            EXPECT_EQ(s[static_cast<std::size_t>(i - 1)], 0.0) << i;
        // A case expecting 6 dB of output gain wants 10^(6/20), about 1.995, within 1e-12.
        if (c.fondamentale > 0.0)
            EXPECT_NEAR(s[0], c.fondamentale, 1e-12);
        else
            EXPECT_LT(s[0], 0.8);
    }
}

TEST(Spectre, OnlyHarmonicsBelowHalfTheRate)
{
    const std::vector<double> haut = spectre(Reglages{}, 48000.0, 1000.0);
    // At f0 1000 Hz and 48 kHz, harmonic 23 at 23 kHz lies below the 24 kHz half rate, while
    // harmonic 24 at exactly 24 kHz is already cut: the limit is strict.
    EXPECT_GT(haut[22], 0.0);  // harmonic 23 at 23 kHz
    for (int i = 24; i <= nbHarmoniques; ++i)
        EXPECT_EQ(haut[static_cast<std::size_t>(i - 1)], 0.0) << i;

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A fundamental at or above half the rate, a zero fundamental, and a rate that is zero,
    // negative, NaN or infinite all yield an all-zero spectrum, fundamental included.
    for (const auto& [fs, f0] : {std::pair{48000.0, 30000.0}, std::pair{48000.0, 24000.0}, std::pair{48000.0, 0.0},
                                 std::pair{0.0, 55.0}, std::pair{-1.0, 55.0}, std::pair{nan, 55.0},
                                 std::pair{std::numeric_limits<double>::infinity(), 55.0}, std::pair{48000.0, nan}})
        for (double v : spectre(Reglages{}, fs, f0))
            EXPECT_EQ(v, 0.0) << fs << " " << f0;
}

TEST(Spectre, ToneSoftensTheUpperHarmonicsByTwelveDecibelsPerOctave)
{
    Reglages clair, sombre;
    clair.ton = 8000.0f;
    sombre.ton = 1000.0f;
    const std::vector<double> a = spectre(clair, 48000.0, 55.0), b = spectre(sombre, 48000.0, 55.0);
    // Harmonics 72 and 144 (about 4 and 8 kHz), an octave apart, well above 1 kHz.
    const double perte4k = 20 * std::log10(b[71] / a[71]);
    const double perte8k = 20 * std::log10(b[143] / a[143]);
    // Subtracting the loss at 4 kHz from the loss at 8 kHz, one octave higher, isolates the slope,
    // which must be within 1.5 dB of -12.
    EXPECT_NEAR(perte8k - perte4k, -12.0, 1.5);
    // Harmonic 2, at 110 Hz, lies far below both tone settings, so the darker tone must leave it
    // within 0.1 dB.
    EXPECT_NEAR(20 * std::log10(b[1] / a[1]), 0.0, 0.1);
}

TEST(SpectreSaturation, TheBlendedShaperHasTheEnergyOfAUnitSine)
{
    // Each shaper's harmonics are normalised to the RMS of a unit sine, and
    // the character blends them with equal power: the harmonics' squared
    // amplitudes sum to 1, within what lies above harmonic 180 and, between
    // the table's entries, the interpolation of its normalisation.
    const struct
    {
        double drive, tolerance;
    } cas[] = {{0.0, 1e-9}, {0.25, 1e-9}, {0.4, 3e-4}, {0.75, 1e-6}, {0.9, 1e-3}};
    for (const auto& [drive, tolerance] : cas)
        for (double caractere : {0.0, 0.3, 0.5, 1.0})
        {
            double a[nbHarmoniques];
            corvide::traitement::harmoniquesSaturation(drive, caractere, a);
            // The shaper leaves the fundamental at zero, so the energy summed next counts
            // harmonics only.
            EXPECT_EQ(a[0], 0.0);
            double energie = 0.0;
            for (double v : a)
                energie += v * v;
            EXPECT_NEAR(energie, 1.0, tolerance) << drive << " " << caractere;
        }
}

TEST(SpectreSaturation, DriveReachesFurtherUpTheSpectrum)
{
    double doux[nbHarmoniques], fort[nbHarmoniques];
    corvide::traitement::harmoniquesSaturation(0.1, 1.0, doux);
    corvide::traitement::harmoniquesSaturation(1.0, 1.0, fort);
    // Harmonic 21: far down at low drive, clearly present at full drive.
    EXPECT_LT(doux[20], 1e-6);
    EXPECT_GT(fort[20], 1e-2);
    // Not-a-number arguments take the defaults (drive 0.4, character 0.3).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double defaut[nbHarmoniques], inconnu[nbHarmoniques];
    corvide::traitement::harmoniquesSaturation(0.4, 0.3, defaut);
    corvide::traitement::harmoniquesSaturation(nan, nan, inconnu);
    // Compared exactly: NaN arguments must give bit-identical amplitudes to the explicit defaults.
    EXPECT_TRUE(std::equal(defaut, defaut + nbHarmoniques, inconnu));
}
