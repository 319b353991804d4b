// The long-term spectrum behind the report picture.

#include "tools/render/Spectre.h"

#include "engine/Constantes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace corvide::rendu;

TEST(Spectre, FftEgaleLaTransformeeDirecte)
{
    std::mt19937 alea(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const int n : {1, 2, 8, 64})
    {
        std::vector<std::complex<double>> x((size_t) n);
        for (auto& v : x)
            v = {u(alea), u(alea)};
        auto y = x;
        fft(y);
        for (int k = 0; k < n; ++k)
        {
            std::complex<double> s = 0.0;
            for (int i = 0; i < n; ++i)
                s += x[(size_t) i] * std::polar(1.0, -2.0 * corvide::traitement::pi * k * i / n);
            EXPECT_NEAR(std::abs(y[(size_t) k] - s), 0.0, 1e-9) << n << " " << k;
        }
    }
}

// A full-scale sine reads 1 at its bin whatever the channel count and the
// way the samples arrive; a silent second channel halves the mean.
TEST(Spectre, SinusPleineEchelle)
{
    constexpr int taille = 1024;
    constexpr double fs = 48000.0;
    const int bin = 40;
    std::vector<float> x(20000), zero(20000, 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin(2.0 * corvide::traitement::pi * bin * (double) i / taille);

    SpectreLongTerme mono(taille), stereo(taille), silence(taille);
    for (size_t debut = 0; debut < x.size(); debut += 333)
    {
        const int n = (int) std::min<size_t>(333, x.size() - debut);
        const float* m[1] = {x.data() + debut};
        const float* s[2] = {x.data() + debut, zero.data() + debut};
        mono.ajouter(m, 1, n);
        stereo.ajouter(s, 2, n);
    }
    const float* rien[1] = {zero.data()};
    silence.ajouter(rien, 1, 100);  // shorter than a frame

    const auto p = mono.puissances();
    ASSERT_EQ(p.size(), taille / 2 + 1u);
    EXPECT_NEAR(p[bin], 1.0, 1e-3);
    EXPECT_NEAR(p[bin + 1], 0.25, 1e-3);  // the Hann window's neighbours
    EXPECT_LT(p[bin + 3], 1e-6);
    EXPECT_NEAR(stereo.puissances()[bin], 0.5, 1e-3);
    EXPECT_EQ(silence.puissances()[bin], 0.0);

    // On the display, 1/12 octave around the sine averages its bin with
    // parts of its neighbours; far from it the level falls away.
    const double f = bin * fs / taille;
    EXPECT_GT(puissanceLissee(p, fs, f, 1.0 / 12.0), 0.3);
    EXPECT_LT(puissanceLissee(p, fs, 4.0 * f, 1.0 / 12.0), 1e-6);
}
