// The live speaker figure: the weighting it hears with, the figure it gives
// for plain level changes, and its edges (mono, silence, numbers that are not
// finite, another rate).

#include "engine/EcouteDirecte.h"
#include "engine/Constantes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using corvide::ecoute::EcouteDirecte;
using corvide::traitement::pi;

namespace
{
const corvide::ecoute::Modele& telephone()
{
    return *corvide::ecoute::chercherModele("phone");
}

// A bass with a little of everything: 55 Hz, its harmonics up to 2 kHz.
std::vector<float> basse(double fs, double secondes, double gain = 0.3)
{
    std::vector<float> x(static_cast<std::size_t>(fs * secondes));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double>(i) / fs;
        double v = 0.0;
        for (int h = 1; h <= 36; ++h)
            v += std::sin(2.0 * pi * 55.0 * h * t) / (h * h);
        x[i] = static_cast<float>(gain * v);
    }
    return x;
}

// Feeds the whole signal in blocks of 480 frames.
void jouer(EcouteDirecte& e, const std::vector<float>& entree, const std::vector<float>& sortie, int nc = 1)
{
    for (std::size_t debut = 0; debut < entree.size(); debut += 480)
    {
        const int n = static_cast<int>(std::min<std::size_t>(480, entree.size() - debut));
        const float* in[2] = {entree.data() + debut, entree.data() + debut};
        const float* out[2] = {sortie.data() + debut, sortie.data() + debut};
        e.ajouter(in, out, nc, n);
    }
}
}  // namespace

// At 48 kHz the design gives the coefficients the standard publishes.
TEST(EcouteDirecte, PonderationKDeLaNorme)
{
    const auto k = corvide::ecoute::ponderationK(48000.0);
    EXPECT_NEAR(k[0].b0, 1.53512485958697, 1e-9);
    EXPECT_NEAR(k[0].b1, -2.69169618940638, 1e-9);
    EXPECT_NEAR(k[0].b2, 1.19839281085285, 1e-9);
    EXPECT_NEAR(k[0].a1, -1.69065929318241, 1e-9);
    EXPECT_NEAR(k[0].a2, 0.73248077421585, 1e-9);
    EXPECT_NEAR(k[1].b0, 1.0, 1e-12);
    EXPECT_NEAR(k[1].b1, -2.0, 1e-12);
    EXPECT_NEAR(k[1].b2, 1.0, 1e-12);
    EXPECT_NEAR(k[1].a1, -1.99004745483398, 1e-9);
    EXPECT_NEAR(k[1].a2, 0.99007225036621, 1e-9);
    // At another rate, the same curve: +4 dB at 10 kHz, about -1 dB at 40 Hz.
    for (const double fs : {44100.0, 96000.0, 192000.0})
    {
        const auto kk = corvide::ecoute::ponderationK(fs);
        const double haut = 20.0 * std::log10(kk[0].gain(10000.0, fs) * kk[1].gain(10000.0, fs));
        const double bas = 20.0 * std::log10(kk[0].gain(40.0, fs) * kk[1].gain(40.0, fs));
        EXPECT_NEAR(haut, 20.0 * std::log10(k[0].gain(10000.0, 48000.0) * k[1].gain(10000.0, 48000.0)), 0.05) << fs;
        EXPECT_NEAR(bas, 20.0 * std::log10(k[0].gain(40.0, 48000.0) * k[1].gain(40.0, 48000.0)), 0.05) << fs;
    }
}

// What changes only the level, or nothing, shows 0 dB; a change that only
// the speaker hears shows its size; silence shows no figure.
TEST(EcouteDirecte, FiguresDesCasSimples)
{
    const double fs = 48000.0;
    const auto x = basse(fs, 4.0);
    auto fort = x, aigus = x;
    for (auto& v : fort)
        v *= 2.0f;  // +6 dB everywhere: only level
    // 1 kHz added: the phone hears it, the flat control too, but relatively
    // more on the phone, where the bass is gone.
    for (std::size_t i = 0; i < aigus.size(); ++i)
        aigus[i] += static_cast<float>(0.05 * std::sin(2.0 * pi * 1000.0 * static_cast<double>(i) / fs));

    struct Cas
    {
        const char* quoi;
        const std::vector<float>& sortie;
        int canaux;
    };
    const Cas cas[] = {{"untouched (bypass, mix at 0)", x, 1}, {"6 dB louder", fort, 1}, {"stereo", fort, 2}};
    for (const auto& c : cas)
    {
        EcouteDirecte e;
        e.preparer(fs, telephone());
        jouer(e, x, c.sortie, c.canaux);
        EXPECT_NEAR(e.figureDb(), 0.0, 1e-6) << c.quoi;
    }

    EcouteDirecte e;
    e.preparer(fs, telephone());
    jouer(e, x, aigus);
    EXPECT_GT(e.figureDb(), 3.0);

    EcouteDirecte vide;
    vide.preparer(fs, telephone());
    EXPECT_TRUE(std::isnan(vide.figureDb()));
    const std::vector<float> silence(static_cast<std::size_t>(fs * 4.0), 0.0f);
    jouer(vide, silence, silence);
    EXPECT_TRUE(std::isnan(vide.figureDb()));
    // Under -70 LUFS counts as silence too.
    std::vector<float> souffle(silence.size());
    for (std::size_t i = 0; i < souffle.size(); ++i)
        souffle[i] = static_cast<float>(1e-5 * std::sin(2.0 * pi * 1000.0 * static_cast<double>(i) / fs));
    jouer(vide, souffle, souffle);
    EXPECT_TRUE(std::isnan(vide.figureDb()));
}

// A burst of samples that are not numbers neither sticks nor poisons the
// filters: the figure is back once the burst has left the window. A long
// silence leaves no subnormal number in the filters.
TEST(EcouteDirecte, NonNombresEtSilenceLongue)
{
    const double fs = 48000.0;
    auto x = basse(fs, 8.0);
    auto y = x;
    for (auto& v : y)
        v *= 0.5f;
    for (std::size_t i = 48000; i < 48100; ++i)
    {
        x[i] = std::numeric_limits<float>::quiet_NaN();
        y[i] = std::numeric_limits<float>::infinity();
    }
    EcouteDirecte e;
    e.preparer(fs, telephone());
    jouer(e, x, y);
    EXPECT_NEAR(e.figureDb(), 0.0, 1e-6);

    // The filters decay through the subnormal range within seconds: looked
    // at every tenth of a second, none is ever there.
    const std::vector<float> silence(4800, 0.0f);
    int sousNormaux = 0;
    for (int dixiemes = 0; dixiemes < 200; ++dixiemes)
    {
        jouer(e, silence, silence);
        for (int signal = 0; signal < 2; ++signal)
            for (const bool modele : {false, true})
                sousNormaux += e.chaine(signal, 0, modele).aDesSousNormaux() ? 1 : 0;
    }
    EXPECT_EQ(sousNormaux, 0);
    EXPECT_TRUE(std::isnan(e.figureDb()));
}

// The same change measured at another rate gives the same figure.
TEST(EcouteDirecte, AutreFrequence)
{
    double figures[3] = {};
    const double frequences[3] = {44100.0, 48000.0, 96000.0};
    for (int k = 0; k < 3; ++k)
    {
        const double fs = frequences[k];
        const auto x = basse(fs, 4.0);
        auto y = x;
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] += static_cast<float>(0.05 * std::sin(2.0 * pi * 440.0 * static_cast<double>(i) / fs));
        EcouteDirecte e;
        e.preparer(fs, telephone());
        jouer(e, x, y);
        figures[k] = e.figureDb();
    }
    EXPECT_NEAR(figures[0], figures[1], 0.1);
    EXPECT_NEAR(figures[2], figures[1], 0.1);
}
