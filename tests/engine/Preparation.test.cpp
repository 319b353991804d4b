/*
 * Tests that Moteur::preparer derives the oversampling factor, filter lengths, envelope delay,
 * peak window and time constants from the sample rate, and sizes each channel's buffers to match.
 * Invalid rates are checked to fall back to 48 kHz, and preparing again must reset state. A
 * parameterised suite checks the expected values per rate and the filters' frequency response. The
 * last test feeds one stream into a re-prepared engine and a fresh one, for each available kernel,
 * and requires bit-identical output.
 */
#include "tests/support/Signaux.h"
#include "engine/Moteur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

using corvide::traitement::Moteur;
using corvide::traitement::Noyau;
using corvide::traitement::Reglages;

namespace
{
// Expected results of preparer for one rate; each field is compared with the Moteur member of the
// same meaning.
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
    // Direct evaluation of the transfer function, the sum of h[i]·e^(−j2πfi/r). At f = 0 it is
    // just the sum of the taps, so a decimator whose taps sum to 1 reads 0 dB there.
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
    // Each listed decimator length is a whole number of factors, e.g. 208 = 8·26, 68 = 4·17, 624 =
    // 16·39.
    EXPECT_EQ(m.longueurDecimation % m.facteur, 0);

    // Sizes of the per-channel buffers.
    for (int l = 0; l < 2; ++l)
    {
        const auto& v = m.voie(l);
        // Each table row has fenetre = fs/50 (960 at 48 kHz), and the peak buffer holds one more
        // entry than that.
        EXPECT_EQ(v.maxValeurs.size(), static_cast<std::size_t>(attendu.fenetre + 1));
        EXPECT_EQ(v.historique.size(), static_cast<std::size_t>(2 * attendu.prises));
        EXPECT_EQ(v.anneau.size(), static_cast<std::size_t>(2 * attendu.decimation));
        EXPECT_EQ(v.retard.size(), static_cast<std::size_t>(attendu.retard));
    }

    // Each interpolator branch passes 0 Hz at unity (to the design's
    // accuracy), the decimator exactly; both are linear phase.
    const auto& poly = m.coefficientsPolyphase();
    // Branch i of the polyphase table occupies [i·prisesParPhase, (i+1)·prisesParPhase), which the
    // sums below rely on.
    ASSERT_EQ(poly.size(), static_cast<std::size_t>(attendu.facteur * attendu.prises));
    for (int i = 0; i < m.facteur; ++i)
    {
        const double somme =
            std::accumulate(poly.begin() + i * m.prisesParPhase, poly.begin() + (i + 1) * m.prisesParPhase, 0.0);
        EXPECT_NEAR(somme, 1.0, 1e-3) << "branch " << i;
    }
    const auto& deci = m.coefficientsDecimation();
    ASSERT_EQ(deci.size(), static_cast<std::size_t>(attendu.decimation));
    // The decimator's DC gain is held to 1e-12, far tighter than the 1e-3 allowed per interpolator
    // branch.
    EXPECT_NEAR(std::accumulate(deci.begin(), deci.end(), 0.0), 1.0, 1e-12);
    for (std::size_t i = 0; i < deci.size(); ++i)
        EXPECT_NEAR(deci[i], deci[deci.size() - 1 - i], 1e-15);

    // The decimator keeps the audio band flat and stops what would fold back.
    const double r = m.facteur * attendu.fs;
    // The passband edge is 0.35·fs capped at 12 kHz: 48 kHz gives min(16800, 12000) = 12000, and
    // 22050 Hz gives 7717.5.
    const double bordPassant = std::min(0.35 * attendu.fs, 12000.0);
    for (double f = 0.0; f <= bordPassant; f += bordPassant / 16)
        EXPECT_NEAR(20 * std::log10(reponse({deci.begin(), deci.end()}, f, r)), 0.0, 0.01) << f << " Hz";
    // Stopband from fs/2 up to r/2 in fs/16 steps: at 48 kHz that is 24 kHz to 192 kHz, each point
    // below −85 dB.
    for (double f = attendu.fs / 2; f <= r / 2; f += attendu.fs / 16)
        EXPECT_LT(20 * std::log10(reponse({deci.begin(), deci.end()}, f, r)), -85.0) << f << " Hz";
}

// factor × rate is 352.8 kHz for 44.1 and 22.05 kHz, 384 kHz for 48 and 96 kHz, and 768 kHz for
// 192 kHz.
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
    // Zero, negative, NaN, both infinities and an out-of-range huge rate are each expected to be
    // replaced by 48 kHz.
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
        // Whole tap vectors are compared exactly, so the fallback must design identical filters,
        // not merely similar ones.
        EXPECT_EQ(m.coefficientsPolyphase(), reference.coefficientsPolyphase()) << fs;
    }
}

TEST(Preparation, TimeConstantsFollowTheRate)
{
    Moteur m;
    m.preparer(48000.0);
    // One-pole coefficients 1 − e^(−1/N): at 48 kHz, N = 48, 480 and 240 samples are 1 ms attack,
    // 10 ms release and 5 ms smoothing.
    EXPECT_NEAR(m.coefficientAttaque(), 1.0 - std::exp(-1.0 / 48.0), 1e-15);
    EXPECT_NEAR(m.coefficientRelache(), 1.0 - std::exp(-1.0 / 480.0), 1e-15);
    EXPECT_NEAR(m.coefficientLissage(), 1.0 - std::exp(-1.0 / 240.0), 1e-15);
    // Prewarped 12 Hz corner: u = tan(π·12/fs), and the expected coefficient is u/(1 + u).
    const double u = std::tan(corvide::essais::pi * 12.0 / 48000.0);
    EXPECT_NEAR(m.coefficientContinu(), u / (u + 1.0), 1e-15);
}

TEST(Preparation, PreparingAgainResetsTheStateAndTheMeter)
{
    Moteur m;
    m.preparer(48000.0);
    std::vector<float> s = corvide::essais::sinus(55.0, 0.5, 48000.0, 4800);
    float* c[] = {s.data()};
    // 4800 frames (0.1 s) of a 55 Hz sine on one channel with default settings, enough to move the
    // meter and the envelope.
    m.traiter(c, 1, static_cast<int>(s.size()), {});
    ASSERT_GT(m.niveauHarmoniquesDb.load(), -150.0f);
    ASSERT_NE(m.voie(0).enveloppe, 0.0);

    m.preparer(96000.0);
    // −150 dB is the meter value expected right after preparing.
    EXPECT_EQ(m.niveauHarmoniquesDb.load(), -150.0f);
    EXPECT_EQ(m.compteurTrames(), 0);
    EXPECT_EQ(m.voie(0).enveloppe, 0.0);
    EXPECT_EQ(m.voie(0).bas1.ic1, 0.0);
    EXPECT_EQ(m.voie(0).posAnneau, 0);
    for (double v : m.voie(0).anneau)
        EXPECT_EQ(v, 0.0);
}

// Prepared again in the middle of a stream, with a glide under way and the
// channels' states wherever the two-channel chain left them, the engine goes
// on as a new one prepared at that rate, to the bit, whatever channels then
// run. Here the right channel stays idle after preparing until the frame
// counter comes back to where that channel stopped, then both run (and glide
// again): the right channel's place in its peak window must not be the one
// the old rate's window left.
TEST(Preparation, PreparingAgainMidStreamGoesOnAsANewEngine)
{
    const struct
    {
        Noyau noyau;
        double fsAvant, fsApres;
    } cas[] = {
        {Noyau::portable, 44100.0, 48000.0},  // windows of 882 frames, then 960
        {Noyau::portable, 96000.0, 48000.0},  // 1920, then 960: the old place lies beyond the new window
        {Noyau::portable, 48000.0, 48000.0},  // the same rate
        // The two-channel chains: delay lines in their scratch, gliding
        // sections in their own arrays when prepared again.
        {Noyau::sse2, 96000.0, 48000.0},
        {Noyau::avx2, 96000.0, 48000.0},
        {Noyau::avx2, 48000.0, 44100.0},
        {Noyau::avx512, 96000.0, 48000.0},
    };
    // Frames processed before re-preparing, then with the left channel alone, then with both
    // channels.
    constexpr int avant = 3000, seul = 3000, ensemble = 6000;
    // r2 changes frequency, tone and sub relative to r1, and r3 changes frequency, drive and
    // character again, so each switch can start a glide.
    Reglages r1, r2, r3;
    r1.drive = 80.0f;
    r1.harmoniques = 6.0f;
    r2 = r1;
    r2.frequence = 200.0f;
    r2.ton = 2000.0f;
    r2.sub = 6.0f;
    r3 = r2;
    r3.frequence = 90.0f;
    r3.drive = 50.0f;
    r3.caractere = 70.0f;

    for (const auto& c : cas)
    {
        // Kernels the machine cannot run are skipped rather than failed.
        if (!corvide::traitement::noyauDisponible(c.noyau))
            continue;
        const std::string quoi = std::to_string(static_cast<int>(c.noyau)) + ", "
                                 + std::to_string(static_cast<int>(c.fsAvant)) + " Hz then "
                                 + std::to_string(static_cast<int>(c.fsApres)) + " Hz";
        // m carries state from the old rate into re-preparation, while neuf is prepared only once;
        // they must end up indistinguishable.
        Moteur m, neuf;
        ASSERT_TRUE(m.choisirNoyau(c.noyau));
        ASSERT_TRUE(neuf.choisirNoyau(c.noyau));
        m.preparer(c.fsAvant);
        {
            std::vector<float> g = corvide::essais::sinus(55.0, 0.6, c.fsAvant, avant);
            std::vector<float> d = corvide::essais::bruit(0.5, avant, 3u);
            for (int i = 0; i < avant; i += 300)
            {
                float* p[] = {g.data() + i, d.data() + i};
                m.traiter(p, 2, 300, i + 300 < avant ? r1 : r2);
            }
            ASSERT_TRUE(m.lissageActif()) << quoi;
        }
        m.preparer(c.fsApres);
        neuf.preparer(c.fsApres);

        // The same stream into both: the left channel alone, then both.
        std::vector<float> sortie[2][2];
        Moteur* moteurs[2] = {&m, &neuf};
        // Both engines receive identical buffers, since the same seeds regenerate the same noise
        // on each pass.
        for (int v = 0; v < 2; ++v)
        {
            std::vector<float>& g = sortie[v][0];
            std::vector<float>& d = sortie[v][1];
            g = corvide::essais::sinus(55.0, 0.6, c.fsApres, seul + ensemble);
            const std::vector<float> b = corvide::essais::bruit(0.2, seul + ensemble, 5u);
            for (std::size_t i = 0; i < g.size(); ++i)
                g[i] += b[i];
            d = corvide::essais::bruit(0.5, seul + ensemble, 7u);
            // Six 500-frame blocks on the left channel only, while the right channel's state is
            // left untouched.
            for (int i = 0; i < seul; i += 500)
            {
                float* p[] = {g.data() + i};
                moteurs[v]->traiter(p, 1, 500, r2);
            }
            for (int i = seul; i < seul + ensemble; i += 700)
            {
                // 6000 frames in 700-frame blocks: eight full blocks, then a final block of 400.
                const int n = std::min(700, seul + ensemble - i);
                float* p[] = {g.data() + i, d.data() + i};
                // The first stereo block keeps r2 and the rest switch to r3, starting a new glide
                // on both channels.
                moteurs[v]->traiter(p, 2, n, i == seul ? r2 : r3);
            }
        }
        for (int l = 0; l < 2; ++l)
        {
            int premier = -1;
            // memcmp compares bit patterns, so even a +0/−0 or NaN-payload difference counts,
            // which == would miss; premier records the first mismatching frame.
            for (int k = 0; k < seul + ensemble && premier < 0; ++k)
                if (std::memcmp(&sortie[0][l][static_cast<std::size_t>(k)], &sortie[1][l][static_cast<std::size_t>(k)],
                                sizeof(float))
                    != 0)
                    premier = k;
            EXPECT_EQ(premier, -1) << quoi << ": channel " << l << " first differs at frame " << premier;
        }
    }
}
