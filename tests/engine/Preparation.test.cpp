#include "tests/support/Signaux.h"
#include "engine/Moteur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <vector>

using corvide::traitement::Moteur;

namespace
{
struct Preparation
{
    double fs;
    int facteur, prises, decimation, retard, fenetre;
};

class PreparationParFrequence : public ::testing::TestWithParam<Preparation>
{};

// |H(f)| of a filter with taps h at rate r.
double reponse(const std::vector<double>& h, double f, double r)
{
    std::complex<double> s;
    for (std::size_t i = 0; i < h.size(); ++i)
        s += h[i] * std::polar(1.0, -2.0 * corvide::essais::pi * f * static_cast<double>(i) / r);
    return std::abs(s);
}
}  // namespace

TEST_P(PreparationParFrequence, DesignsTheOversamplerForTheRate)
{
    const Preparation& attendu = GetParam();
    Moteur m;
    m.preparer(attendu.fs);
    EXPECT_EQ(m.frequenceEch, attendu.fs);
    EXPECT_EQ(m.facteur, attendu.facteur);
    EXPECT_EQ(m.prisesParPhase, attendu.prises);
    EXPECT_EQ(m.longueurDecimation, attendu.decimation);
    EXPECT_EQ(m.retardEnveloppe, attendu.retard);
    EXPECT_EQ(m.fenetre, attendu.fenetre);
    EXPECT_EQ(m.longueurDecimation % m.facteur, 0);

    // Sizes of the per-channel buffers.
    for (int l = 0; l < 2; ++l)
    {
        const auto& v = m.voie(l);
        EXPECT_EQ(v.maxValeurs.size(), static_cast<std::size_t>(attendu.fenetre + 1));
        EXPECT_EQ(v.historique.size(), static_cast<std::size_t>(2 * attendu.prises));
        EXPECT_EQ(v.anneau.size(), static_cast<std::size_t>(2 * attendu.decimation));
        EXPECT_EQ(v.retard.size(), static_cast<std::size_t>(attendu.retard));
    }

    // Each interpolator branch passes 0 Hz at unity (to the design's
    // accuracy), the decimator exactly; both are linear phase.
    const auto& poly = m.coefficientsPolyphase();
    ASSERT_EQ(poly.size(), static_cast<std::size_t>(attendu.facteur * attendu.prises));
    for (int i = 0; i < m.facteur; ++i)
    {
        const double somme =
            std::accumulate(poly.begin() + i * m.prisesParPhase, poly.begin() + (i + 1) * m.prisesParPhase, 0.0);
        EXPECT_NEAR(somme, 1.0, 1e-3) << "branch " << i;
    }
    const auto& deci = m.coefficientsDecimation();
    ASSERT_EQ(deci.size(), static_cast<std::size_t>(attendu.decimation));
    EXPECT_NEAR(std::accumulate(deci.begin(), deci.end(), 0.0), 1.0, 1e-12);
    for (std::size_t i = 0; i < deci.size(); ++i)
        EXPECT_NEAR(deci[i], deci[deci.size() - 1 - i], 1e-15);

    // The decimator keeps the audio band flat and stops what would fold back.
    const double r = m.facteur * attendu.fs;
    const double bordPassant = std::min(0.35 * attendu.fs, 12000.0);
    for (double f = 0.0; f <= bordPassant; f += bordPassant / 16)
        EXPECT_NEAR(20 * std::log10(reponse({deci.begin(), deci.end()}, f, r)), 0.0, 0.01) << f << " Hz";
    for (double f = attendu.fs / 2; f <= r / 2; f += attendu.fs / 16)
        EXPECT_LT(20 * std::log10(reponse({deci.begin(), deci.end()}, f, r)), -85.0) << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Frequences, PreparationParFrequence,
                         ::testing::Values(Preparation{44100, 8, 8, 208, 16, 882},
                                           Preparation{48000, 8, 8, 192, 15, 960},
                                           Preparation{96000, 4, 7, 68, 11, 1920},
                                           Preparation{192000, 4, 7, 60, 10, 3840},
                                           Preparation{22050, 16, 13, 624, 25, 441}));

TEST(Preparation, OversamplingFactorKeepsTheOversampledRateAt300kHzOrMore)
{
    const struct
    {
        double fs;
        int facteur;
    } cas[] = {{8000, 32}, {16000, 32}, {32000, 16}, {88200, 4}, {384000, 4}};
    for (const auto& c : cas)
    {
        Moteur m;
        m.preparer(c.fs);
        EXPECT_EQ(m.facteur, c.facteur) << c.fs;
    }
}

TEST(Preparation, BadRatesBehaveAs48kHz)
{
    Moteur reference;
    reference.preparer(48000.0);
    const double mauvaises[] = {0.0,
                                -44100.0,
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                1.0e12};
    for (double fs : mauvaises)
    {
        Moteur m;
        m.preparer(fs);
        EXPECT_EQ(m.frequenceEch, 48000.0) << fs;
        EXPECT_EQ(m.facteur, reference.facteur) << fs;
        EXPECT_EQ(m.prisesParPhase, reference.prisesParPhase) << fs;
        EXPECT_EQ(m.longueurDecimation, reference.longueurDecimation) << fs;
        EXPECT_EQ(m.retardEnveloppe, reference.retardEnveloppe) << fs;
        EXPECT_EQ(m.fenetre, reference.fenetre) << fs;
        EXPECT_EQ(m.coefficientsPolyphase(), reference.coefficientsPolyphase()) << fs;
    }
}

TEST(Preparation, TimeConstantsFollowTheRate)
{
    Moteur m;
    m.preparer(48000.0);
    EXPECT_NEAR(m.coefficientAttaque(), 1.0 - std::exp(-1.0 / 48.0), 1e-15);
    EXPECT_NEAR(m.coefficientRelache(), 1.0 - std::exp(-1.0 / 480.0), 1e-15);
    EXPECT_NEAR(m.coefficientLissage(), 1.0 - std::exp(-1.0 / 240.0), 1e-15);
    const double u = std::tan(corvide::essais::pi * 12.0 / 48000.0);
    EXPECT_NEAR(m.coefficientContinu(), u / (u + 1.0), 1e-15);
}

TEST(Preparation, PreparingAgainResetsTheStateAndTheMeter)
{
    Moteur m;
    m.preparer(48000.0);
    std::vector<float> s = corvide::essais::sinus(55.0, 0.5, 48000.0, 4800);
    float* c[] = {s.data()};
    m.traiter(c, 1, static_cast<int>(s.size()), {});
    ASSERT_GT(m.niveauHarmoniquesDb.load(), -150.0f);
    ASSERT_NE(m.voie(0).enveloppe, 0.0);

    m.preparer(96000.0);
    EXPECT_EQ(m.niveauHarmoniquesDb.load(), -150.0f);
    EXPECT_EQ(m.compteurTrames(), 0);
    EXPECT_EQ(m.voie(0).enveloppe, 0.0);
    EXPECT_EQ(m.voie(0).bas1.ic1, 0.0);
    EXPECT_EQ(m.voie(0).posAnneau, 0);
    for (double v : m.voie(0).anneau)
        EXPECT_EQ(v, 0.0);
}
