/*
 * Tests that the engine leaves audio bit for bit untouched whenever its settings make it an
 * identity, and that it scales by the output gain alone at mix 0. They also check that it becomes
 * exact again once a glide reaches neutral settings, ignores unprepared or malformed calls and
 * channels past the second, and gives the expected Sub shelf gains. Each test builds a signal,
 * runs it through traiterParBlocs in fixed-size blocks and compares the result exactly or in
 * decibels.
 */
#include "tests/support/Signaux.h"
#include "engine/Moteur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using corvide::traitement::Moteur;
using corvide::traitement::Reglages;

namespace
{
struct CasIdentite
{
    const char* nom;
    Reglages r;
};

// Left channel: a 55 Hz sine plus noise; right channel: an 80 Hz sine, so the two channels differ
// and a channel mix-up would show.
std::vector<std::vector<float>> entreeStereo(int n)
{
    std::vector<float> gauche = corvide::essais::sinus(55.0, 0.6, 48000.0, n);
    const std::vector<float> b = corvide::essais::bruit(0.3, n);
    for (int i = 0; i < n; ++i)
        gauche[static_cast<std::size_t>(i)] += b[static_cast<std::size_t>(i)];
    return {gauche, corvide::essais::sinus(80.0, 0.9, 48000.0, n, 1.0)};
}

// Braces fill Reglages in member declaration order, so this parameter order must follow the order
// of Reglages' fields.
Reglages avec(float drive, float frequence, float harmoniques, float caractere, float sub, float ton, float sortie,
              float mix)
{
    return {drive, frequence, harmoniques, caractere, sub, ton, sortie, mix};
}
}  // namespace

class IdentiteParReglages : public ::testing::TestWithParam<CasIdentite>
{};

// 48000 frames in blocks of 333 give 144 full blocks and a last block of 48, so a short final
// block is covered too.
TEST_P(IdentiteParReglages, OutputEqualsInputBitForBitFromTheFirstBlock)
{
    Moteur m;
    m.preparer(48000.0);
    const auto entree = entreeStereo(48000);
    auto sortie = entree;
    // Odd block sizes, the first block included.
    corvide::essais::traiterParBlocs(m, sortie, 333, GetParam().r);
    EXPECT_TRUE(m.estNeutre());
    for (int l = 0; l < 2; ++l)
        for (std::size_t i = 0; i < entree[0].size(); ++i)
            ASSERT_EQ(sortie[l][i], entree[l][i]) << GetParam().nom << " channel " << l << " sample " << i;
}

// Test names are built from the index (cas0 to cas4) because gtest parameter names may not contain
// the spaces used in nom.
INSTANTIATE_TEST_SUITE_P(
    Neutres, IdentiteParReglages,
    ::testing::Values(CasIdentite{"drive 0", avec(0, 90, 12, 70, 0, 1500, 0, 40)},
                      CasIdentite{"drive within the snap", avec(0.004f, 120, 6, 30, 0.003f, 4000, 0.002f, 100)},
                      CasIdentite{"mix 0", avec(100, 250, 12, 50, -12, 8000, 0, 0)},
                      CasIdentite{"harmonics off", avec(80, 60, -30, 100, 0, 2000, 0, 100)},
                      CasIdentite{"harmonics below the range", avec(80, 60, -45, 100, 0, 2000, 0, 75)}),
    [](const ::testing::TestParamInfo<CasIdentite>& i) { return "cas" + std::to_string(i.index); });

// Mix 0 with 6 dB of output must give each sample times 10^(6/20), about 1.995, computed in double
// and rounded once to float, since the comparison is exact.
TEST(Identite, MixZeroLeavesOnlyTheOutputGain)
{
    Moteur m;
    m.preparer(44100.0);
    const auto entree = entreeStereo(20000);
    auto sortie = entree;
    corvide::essais::traiterParBlocs(m, sortie, 512, avec(100, 200, 12, 100, -12, 1000, 6, 0));
    const double gain = std::pow(10.0, 6.0 / 20.0);
    for (int l = 0; l < 2; ++l)
        for (std::size_t i = 0; i < entree[0].size(); ++i)
            ASSERT_EQ(sortie[l][i], static_cast<float>(static_cast<double>(entree[l][i]) * gain)) << i;
}

TEST(Identite, NeutralSettingsAfterAGlideBecomeExactAgain)
{
    // From audible settings to neutral ones: the glide ends on the exact values
    // and the engine stops writing.
    Moteur m;
    m.preparer(48000.0);
    auto son = entreeStereo(24000);
    // Default Reglages are audible, so the engine must report that it is not neutral before the
    // glide starts.
    corvide::essais::traiterParBlocs(m, son, 256, Reglages{});
    EXPECT_FALSE(m.estNeutre());

    // 24000 frames at 48 kHz is half a second, which must be enough for every setting's glide to
    // arrive.
    auto glisse = entreeStereo(24000);
    corvide::essais::traiterParBlocs(m, glisse, 256, avec(0, 120, 0, 30, 0, 4000, 0, 100));
    EXPECT_FALSE(m.lissageActif());
    EXPECT_TRUE(m.estNeutre());

    const auto entree = entreeStereo(4096);
    auto sortie = entree;
    corvide::essais::traiterParBlocs(m, sortie, 256, avec(0, 120, 0, 30, 0, 4000, 0, 100));
    EXPECT_EQ(sortie, entree);
}

// An unprepared engine must pass audio through and keep its harmonics meter at -150 dB.
TEST(Identite, UnpreparedOrInvalidCallsLeaveTheAudioUntouched)
{
    const auto entree = entreeStereo(1024);
    {
        Moteur m;
        auto sortie = entree;
        corvide::essais::traiterParBlocs(m, sortie, 1024, Reglages{});
        EXPECT_EQ(sortie, entree);
        EXPECT_EQ(m.niveauHarmoniquesDb.load(), -150.0f);
    }
    Moteur m;
    m.preparer(48000.0);
    auto sortie = entree;
    // A null channel pointer, a null array, zero channels, and zero or negative frame counts must
    // each change nothing and leave the frame counter at 0.
    float* avecNul[] = {sortie[0].data(), nullptr};
    m.traiter(avecNul, 2, 1024, Reglages{});
    m.traiter(nullptr, 2, 1024, Reglages{});
    float* canaux[] = {sortie[0].data(), sortie[1].data()};
    m.traiter(canaux, 0, 1024, Reglages{});
    m.traiter(canaux, 2, 0, Reglages{});
    m.traiter(canaux, 2, -5, Reglages{});
    EXPECT_EQ(sortie, entree);
    EXPECT_EQ(m.compteurTrames(), 0);
}

TEST(Identite, ChannelsBeyondTheSecondAreNotTouched)
{
    Moteur m;
    m.preparer(48000.0);
    auto entree = entreeStereo(2048);
    entree.push_back(corvide::essais::sinus(55.0, 0.5, 48000.0, 2048));
    auto sortie = entree;
    corvide::essais::traiterParBlocs(m, sortie, 256, Reglages{});
    // The first channel must change, so the unchanged third channel shows that channels past the
    // second are skipped, not that processing was off.
    EXPECT_NE(sortie[0], entree[0]);
    EXPECT_EQ(sortie[2], entree[2]);
}

// The Sub shelf alone (drive 0): its gain below, at and above the crossover.
TEST(SubShelf, GainsAtFortyHundredTwentyAndOneThousandHertz)
{
    // At the 120 Hz crossover the shelf gives half of its gain in dB (-12 gives -6, 6 gives 3).
    // Far below it gives nearly the full gain, and at 1000 Hz it gives 0.
    const struct
    {
        float sub;
        double frequence;
        double gainDb;
        double tolerance;
    } cas[] = {
        {-12, 40, -11.8, 0.1}, {-12, 120, -6.0, 0.01}, {-12, 1000, 0.0, 0.02},
        {6, 40, 5.9, 0.1},     {6, 120, 3.0, 0.01},    {6, 1000, 0.0, 0.02},
    };
    const double fs = 48000.0;
    for (const auto& c : cas)
    {
        Moteur m;
        m.preparer(fs);
        const std::vector<float> entree = corvide::essais::sinus(c.frequence, 0.25, fs, 96000);
        // Drive 0 isolates the shelf, and the gain is the ratio of output to input amplitude at
        // the test frequency.
        const std::vector<float> sortie =
            corvide::essais::traiterMono(m, entree, 256, avec(0, 120, 0, 30, c.sub, 4000, 0, 100));
        const double gain = corvide::essais::amplitude(sortie, {}, c.frequence, fs, 48000, 48000)
                            / corvide::essais::amplitude(entree, {}, c.frequence, fs, 48000, 48000);
        EXPECT_NEAR(corvide::essais::enDb(gain), c.gainDb, c.tolerance) << c.sub << " dB at " << c.frequence << " Hz";
    }
}
