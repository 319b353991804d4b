// The small-speaker models: where each one stops, its resonance and its top,
// measured with sines through the filters as they run, and the response
// curve that the report draws.

#include "engine/HautParleurs.h"
#include "engine/Constantes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace corvide::ecoute;

namespace
{
using corvide::traitement::pi;

// The level of a unit sine at f Hz after the model, in dB: one second to
// settle, then the RMS over one second (a whole number of cycles).
double mesurerDb(const Modele& m, double fs, double f)
{
    HautParleur hp(m, fs);
    const int n = (int) fs;
    std::vector<float> x((size_t) (2 * n));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin(2.0 * pi * f * (double) i / fs);
    float* p[1] = {x.data()};
    hp.traiter(p, 1, (int) x.size());
    double e = 0.0;
    for (int i = n; i < 2 * n; ++i)
        e += (double) x[(size_t) i] * x[(size_t) i];
    return 10.0 * std::log10(e / n / 0.5);
}

struct Point
{
    const char* modele;
    double f;        // Hz
    double attendu;  // dB
    double ecart;    // tolerance, dB
};

// Expected levels from the figures alone: an N-th order Butterworth
// high-pass is 10 log10(1 + (fc/f)^2N) down (3 dB at its corner, 24 dB an
// octave under it at N = 4), the peak gives its gain at its centre, the top
// is 3 dB down at its corner. The tolerance covers the other stages' small
// share at that frequency.
const Point points[] = {
    // phone: the 808's A1 and E1 are gone, the driver starts at 350 Hz.
    {"phone", 41.0, -74.5, 1.5},
    {"phone", 55.0, -64.3, 1.0},
    {"phone", 110.0, -40.2, 1.0},
    {"phone", 175.0, -24.1, 1.0},
    {"phone", 350.0, -3.0, 1.0},
    {"phone", 800.0, 4.0, 0.3},
    {"phone", 2000.0, 0.5, 0.6},
    {"phone", 10000.0, -3.0, 0.4},
    // laptop: an octave lower.
    {"laptop", 55.0, -39.2, 1.0},
    {"laptop", 85.0, -24.1, 1.0},
    {"laptop", 170.0, -3.0, 1.0},
    {"laptop", 400.0, 3.0, 0.3},
    {"laptop", 12000.0, -3.0, 0.4},
    // earbuds: most of the bass is kept.
    {"earbuds", 25.0, -12.3, 0.5},
    {"earbuds", 41.0, -5.0, 0.5},
    {"earbuds", 55.0, -2.3, 0.4},
    {"earbuds", 110.0, 0.0, 0.3},
    {"earbuds", 3000.0, 3.0, 0.3},
    {"earbuds", 16000.0, -3.0, 0.5},
    // the control does nothing.
    {"flat", 30.0, 0.0, 1e-4},
    {"flat", 1000.0, 0.0, 1e-4},
    {"flat", 19000.0, 0.0, 1e-4},
};
}  // namespace

TEST(HautParleurs, LesModelesEtLeurOrdre)
{
    std::vector<std::string> noms;
    for (const auto& m : modeles())
        noms.push_back(m.nom);
    EXPECT_EQ(noms, (std::vector<std::string>{"phone", "laptop", "earbuds", "flat"}));
    ASSERT_NE(chercherModele("phone"), nullptr);
    EXPECT_EQ(chercherModele("phone")->passeHaut, 350.0);
    EXPECT_EQ(chercherModele("Phone"), nullptr);
    EXPECT_EQ(chercherModele(""), nullptr);
    EXPECT_EQ(chercherModele("tablet"), nullptr);
}

// Each point at the common rates, measured through the running filter; the
// curve the report draws is the same response.
TEST(HautParleurs, ReponsesMesurees)
{
    for (const double fs : {44100.0, 48000.0, 96000.0})
        for (const auto& p : points)
        {
            const auto* m = chercherModele(p.modele);
            ASSERT_NE(m, nullptr) << p.modele;
            const double mesure = mesurerDb(*m, fs, p.f);
            EXPECT_NEAR(mesure, p.attendu, p.ecart) << p.modele << " at " << p.f << " Hz, " << fs << " Hz";
            EXPECT_NEAR(HautParleur(*m, fs).reponseDb(p.f), mesure, 0.02)
                << p.modele << " at " << p.f << " Hz, " << fs << " Hz";
        }
}

// Where the high-pass is steep, one octave makes the difference its order
// says: the phone and the laptop lose 24 dB an octave under their corner,
// the earbuds 12.
TEST(HautParleurs, PenteDuPasseHaut)
{
    for (const auto& [nom, pente] : {std::pair{"phone", 24.0}, {"laptop", 24.0}, {"earbuds", 12.0}})
    {
        const auto* m = chercherModele(nom);
        const HautParleur hp(*m, 48000.0);
        const double f = m->passeHaut / 8.0;
        EXPECT_NEAR(hp.reponseDb(f) - hp.reponseDb(f / 2.0), pente, 0.3) << nom;
    }
}

// A low rate brings the top's corner under the Nyquist limit: the filter
// stays stable and the curve still falls at the top.
TEST(HautParleurs, FrequenceBasse)
{
    for (const auto& m : modeles())
    {
        const HautParleur hp(m, 16000.0);
        EXPECT_TRUE(std::isfinite(mesurerDb(m, 16000.0, 1000.0))) << m.nom;
        if (m.nom != "flat")
        {
            EXPECT_LT(hp.reponseDb(7900.0), hp.reponseDb(1000.0) - 3.0) << m.nom;
        }
    }
}

// The control is not a filter at all: the samples come out as they went in.
TEST(HautParleurs, LeTemoinLaisseTout)
{
    std::vector<float> x{0.5f, -1.0f, 0.25f, 1e-30f, 0.0f, 0.999f};
    const auto avant = x;
    HautParleur hp(*chercherModele("flat"), 48000.0);
    float* p[1] = {x.data()};
    hp.traiter(p, 1, (int) x.size());
    EXPECT_EQ(x, avant);
}

// Two channels keep their own state, and the blocks the samples arrive in
// change nothing.
TEST(HautParleurs, CanauxEtBlocs)
{
    const auto& m = *chercherModele("phone");
    const int n = 5000;
    std::vector<float> g(n), d(n);
    for (int i = 0; i < n; ++i)
    {
        g[(size_t) i] = (float) std::sin(2.0 * pi * 440.0 * i / 48000.0);
        d[(size_t) i] = (float) (i % 97 == 0 ? 1.0 : 0.0);
    }

    auto seul = [&](std::vector<float> x) {
        HautParleur hp(m, 48000.0);
        float* p[1] = {x.data()};
        hp.traiter(p, 1, n);
        return x;
    };
    const auto gSeul = seul(g), dSeul = seul(d);

    HautParleur hp(m, 48000.0);
    auto g2 = g, d2 = d;
    for (int debut = 0, taille = 1; debut < n; debut += taille, taille = taille * 3 % 1000 + 1)
    {
        const int k = std::min(taille, n - debut);
        float* p[2] = {g2.data() + debut, d2.data() + debut};
        hp.traiter(p, 2, k);
    }
    EXPECT_EQ(g2, gSeul);
    EXPECT_EQ(d2, dSeul);
}
