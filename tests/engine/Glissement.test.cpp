#include "tests/support/Signaux.h"
#include "engine/Moteur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using corvide::traitement::Moteur;
using corvide::traitement::Noyau;
using corvide::traitement::Reglages;

namespace
{
// Half a second of a decaying 55 Hz bass with noise on the left, noise on the
// right; the settings change to r after a tenth of a second and glide, blocks
// of the given sizes in turn.
std::vector<std::vector<float>> jouer(bool exact, Noyau noyau, double fs, const Reglages& r,
                                      const std::vector<int>& blocs)
{
    Moteur m;
    EXPECT_TRUE(m.choisirNoyau(noyau));
    m.calculerGlissementsExactement(exact);
    m.preparer(fs);
    const int n = static_cast<int>(fs / 2);
    std::vector<float> basse = essais::sinus(55.0, 0.7, fs, n);
    const std::vector<float> b = essais::bruit(0.1, n);
    for (int i = 0; i < n; ++i)
        basse[static_cast<std::size_t>(i)] =
            static_cast<float>(basse[static_cast<std::size_t>(i)] * std::exp(-2.0 * i / fs)) + b[static_cast<std::size_t>(i)];
    std::vector<std::vector<float>> canaux{basse, essais::bruit(0.3, n, 777u)};
    const int changement = static_cast<int>(fs / 10);
    for (int debut = 0, i = 0; debut < n; ++i)
    {
        const int t = std::min(blocs[static_cast<std::size_t>(i) % blocs.size()], n - debut);
        float* p[] = {canaux[0].data() + debut, canaux[1].data() + debut};
        m.traiter(p, 2, t, debut < changement ? Reglages{} : r);
        debut += t;
    }
    EXPECT_FALSE(m.lissageActif());
    return canaux;
}

struct Changement
{
    const char* nom;
    Reglages r;
};

Reglages avec(float Reglages::*champ, float valeur)
{
    Reglages r;
    r.*champ = valeur;
    return r;
}
} // namespace

// While settings glide, each frame's coefficients follow the previous frame's
// through short series, from the library's functions at the start of every
// stretch. Against the reference that takes every frame's coefficients from
// the library's functions, on the same generator: no output sample is more
// than one float step away, and at most one in a thousand differs at all.
// (Over these cases at rates from 8 to 192 kHz, 4.5 million samples, one
// sample differed, by one float step.)
TEST(Lissage, StretchWiseCoefficientsStayWithinOneFloatStepOfTheFrameByFrameReference)
{
    const Changement changements[] = {
        {"drive", avec(&Reglages::drive, 100.0f)},
        {"frequence up", avec(&Reglages::frequence, 250.0f)},
        {"frequence down", avec(&Reglages::frequence, 40.0f)},
        {"harmoniques", avec(&Reglages::harmoniques, 12.0f)},
        {"caractere", avec(&Reglages::caractere, 100.0f)},
        {"caractere to 0", avec(&Reglages::caractere, 0.0f)},
        {"sub", avec(&Reglages::sub, -12.0f)},
        {"ton", avec(&Reglages::ton, 1000.0f)},
        {"sortie and mix", Reglages{40, 120, 0, 30, 0, 4000, -12, 30}},
        {"four at once", Reglages{70, 200, 0, 80, 0, 1500, 0, 100}},
        {"all at once", Reglages{5, 45, -20, 95, 6, 8000, 6, 60}},
    };
    const std::vector<int> blocs{256, 64, 1000, 1, 33};
    for (double fs : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (const Changement& c : changements)
        {
            const Noyau noyau = corvide::traitement::meilleurNoyau();
            const auto reference = jouer(true, noyau, fs, c.r, blocs);
            const auto essai = jouer(false, noyau, fs, c.r, blocs);
            long differents = 0;
            for (int l = 0; l < 2; ++l)
                for (std::size_t i = 0; i < reference[0].size(); ++i)
                {
                    const float a = reference[static_cast<std::size_t>(l)][i];
                    const float b = essai[static_cast<std::size_t>(l)][i];
                    if (a == b)
                        continue;
                    ++differents;
                    ASSERT_EQ(std::nextafter(a, b), b) << c.nom << " at " << fs << " Hz, channel " << l << ", sample " << i;
                }
            EXPECT_LE(differents, static_cast<long>(reference[0].size() / 1000)) << c.nom << " at " << fs << " Hz";
        }
}

// A glide ends exactly on its targets: the steady sound after it does not
// depend on how the glide's coefficients were computed, apart from the state
// the glide left, which fades.
TEST(Lissage, AfterTheGlideTheCoefficientsAreExactlyThoseOfTheTargets)
{
    const Reglages r{70, 200, 3, 80, -4, 1500, -2, 90};
    Moteur a, b, c;
    a.preparer(48000.0);
    b.preparer(48000.0);
    c.preparer(48000.0);
    b.calculerGlissementsExactement(true);
    std::vector<std::vector<float>> sa{essais::sinus(55.0, 0.5, 48000.0, 24000), essais::bruit(0.2, 24000)};
    auto sb = sa;
    auto sc = sa;
    essais::traiterParBlocs(a, sa, 480, Reglages{});
    essais::traiterParBlocs(b, sb, 480, Reglages{});
    essais::traiterParBlocs(a, sa, 480, r);
    essais::traiterParBlocs(b, sb, 480, r);
    essais::traiterParBlocs(c, sc, 480, r);  // r from the first block: no glide
    ASSERT_FALSE(a.lissageActif());
    ASSERT_FALSE(b.lissageActif());
    const auto& ca = a.coefficients();
    for (const auto* autre : {&b.coefficients(), &c.coefficients()})
    {
        EXPECT_EQ(std::memcmp(&ca, autre, sizeof ca), 0);
    }
}
