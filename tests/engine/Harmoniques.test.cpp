/*
 * Measures the harmonics the engine adds to a sustained 55 Hz sine and checks them against the
 * character, level and drive settings and against the predicted spectrum. harmoniquesAjoutees runs
 * a fresh engine over one and a half seconds of mono sine in 256-frame blocks. It then reads the
 * amplitude at each multiple of 55 Hz of output minus input, relative to the input's amplitude.
 * Every test builds its settings, calls it, and compares harmonics 2 to 20.
 */
#include "tests/support/Signaux.h"
#include "engine/Moteur.h"
#include "engine/Spectre.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using corvide::traitement::Moteur;
using corvide::traitement::Reglages;

namespace
{
constexpr double fs = 48000.0;
constexpr double f0 = 55.0;
constexpr int uneSeconde = 48000;

// What the engine adds to a sustained 55 Hz sine: the amplitude of harmonics
// 1..20 of (output - input), relative to the input's amplitude, over the second
// that follows half a second of settling.
std::vector<double> harmoniquesAjoutees(const Reglages& r, double amplitude)
{
    Moteur m;
    m.preparer(fs);
    const std::vector<float> entree = corvide::essais::sinus(f0, amplitude, fs, 3 * uneSeconde / 2);
    const std::vector<float> sortie = corvide::essais::traiterMono(m, entree, 256, r);
    // Harmonic i is stored at index i, so 21 entries hold harmonics 1 to 20 and entry 0 stays 0.
    std::vector<double> h(21, 0.0);
    // Harmonic i sits at i times 55 Hz, up to 1100 Hz for the twentieth, read over frames 24000 to
    // 72000.
    for (int i = 1; i <= 20; ++i)
        h[static_cast<std::size_t>(i)] =
            corvide::essais::amplitude(sortie, entree, i * f0, fs, uneSeconde / 2, uneSeconde) / amplitude;
    return h;
}

Reglages caractere(float c)
{
    Reglages r;
    r.caractere = c;
    return r;
}
}  // namespace

TEST(Harmoniques, CharacterZeroAddsEvenHarmonicsOnlyAndHundredOddOnly)
{
    const struct
    {
        float caractere;
        int famille;  // 0: even, 1: odd
    } cas[] = {{0.0f, 0}, {100.0f, 1}};
    for (const auto& c : cas)
    {
        Reglages r = caractere(c.caractere);
        r.drive = 70.0f;
        r.frequence = 60.0f;  // so that the second harmonic passes too
        const std::vector<double> h = harmoniquesAjoutees(r, 0.5);
        double famille = 0.0, autre = 0.0;
        for (int i = 2; i <= 20; ++i)
        {
            // With famille 0 every even i feeds famille, otherwise autre; each keeps the largest
            // harmonic of its family.
            double& plusGrande = i % 2 == c.famille ? famille : autre;
            plusGrande = std::max(plusGrande, h[static_cast<std::size_t>(i)]);
        }
        EXPECT_GT(famille, 0.01) << "character " << c.caractere;
        // The other family's strongest harmonic must lie more than 80 dB under the wanted family's
        // strongest.
        EXPECT_LT(corvide::essais::enDb(autre / famille), -80.0) << "character " << c.caractere;
    }
}

TEST(Harmoniques, AddedHarmonicsFollowTheLevelOfTheBass)
{
    // The generator sees the band normalised by its envelope: the harmonics
    // relative to the note are the same for a quiet and a loud note.
    Reglages r;
    r.drive = 60.0f;
    const std::vector<double> doux = harmoniquesAjoutees(r, 0.02);
    const std::vector<double> fort = harmoniquesAjoutees(r, 0.9);
    for (int i = 2; i <= 20; ++i)
    {
        const double d = doux[static_cast<std::size_t>(i)], f = fort[static_cast<std::size_t>(i)];
        // Harmonics under 1e-4 in both runs are skipped, since their ratio would compare noise.
        if (std::max(d, f) < 1e-4)
            continue;
        EXPECT_NEAR(corvide::essais::enDb(d / f), 0.0, 0.05) << "harmonic " << i;
    }
}

TEST(Harmoniques, DriveZeroAddsNothing)
{
    Reglages r;
    r.drive = 0.0f;
    r.harmoniques = 12.0f;
    r.sub = -6.0f;  // not neutral: the shelf still runs
    const std::vector<double> h = harmoniquesAjoutees(r, 0.5);
    for (int i = 2; i <= 20; ++i)
        EXPECT_LT(h[static_cast<std::size_t>(i)], 1e-6) << "harmonic " << i;
}

class ModeleContreMoteur : public ::testing::TestWithParam<Reglages>
{};

TEST_P(ModeleContreMoteur, PredictedHarmonicsMatchWhatTheEngineAdds)
{
    const Reglages r = GetParam();
    double prevu[corvide::traitement::nbHarmoniques];
    corvide::traitement::spectreHarmoniques(r, fs, f0, prevu);
    const std::vector<double> mesure = harmoniquesAjoutees(r, 0.5);
    int compares = 0;
    for (int i = 2; i <= 20; ++i)
    {
        // The prediction starts at harmonic 1 in slot 0, so harmonic i is prevu[i - 1], while the
        // measurement is indexed by i itself.
        const double p = prevu[i - 1];
        // Only harmonics predicted above -50 dB are compared, each within 1 dB.
        if (corvide::essais::enDb(p) <= -50.0)
            continue;
        ++compares;
        EXPECT_NEAR(corvide::essais::enDb(mesure[static_cast<std::size_t>(i)] / p), 0.0, 1.0)
            << "harmonic " << i << ": predicted " << corvide::essais::enDb(p) << " dB, measured "
            << corvide::essais::enDb(mesure[static_cast<std::size_t>(i)]) << " dB";
    }
    // At least three harmonics must have been compared, so the test cannot pass with nothing
    // checked.
    EXPECT_GE(compares, 3);
}

namespace
{
Reglages modifie(float Reglages::*champ, float valeur)
{
    Reglages r;
    r.*champ = valeur;
    return r;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Reglages, ModeleContreMoteur,
                         ::testing::Values(Reglages{}, modifie(&Reglages::caractere, 0.0f),
                                           modifie(&Reglages::caractere, 100.0f), modifie(&Reglages::ton, 1000.0f),
                                           modifie(&Reglages::frequence, 60.0f), modifie(&Reglages::frequence, 200.0f),
                                           Reglages{85.0f, 90.0f, -6.0f, 55.0f, -8.0f, 6000.0f, 3.0f, 70.0f}));
