#include "tests/engine/MoteurReference.h"
#include "tests/support/Signaux.h"
#include "engine/Moteur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using corvide::traitement::Moteur;
using corvide::traitement::Noyau;
using corvide::traitement::Reglages;

namespace
{
// Half a second of a decaying 55 Hz bass with noise on the left, noise on the
// right, in blocks of the given sizes in turn; block i starting at frame
// debut gets the settings reglages(i, debut).
template <typename Automation>
std::vector<std::vector<float>> jouer(bool exact, Noyau noyau, double fs, Automation reglages,
                                      const std::vector<int>& blocs, bool* glisseEncore = nullptr)
{
    Moteur m;
    EXPECT_TRUE(m.choisirNoyau(noyau));
    m.calculerGlissementsExactement(exact);
    m.preparer(fs);
    const int n = static_cast<int>(fs / 2);
    std::vector<float> basse = corvide::essais::sinus(55.0, 0.7, fs, n);
    const std::vector<float> b = corvide::essais::bruit(0.1, n);
    for (int i = 0; i < n; ++i)
        basse[static_cast<std::size_t>(i)] =
            static_cast<float>(basse[static_cast<std::size_t>(i)] * std::exp(-2.0 * i / fs))
            + b[static_cast<std::size_t>(i)];
    std::vector<std::vector<float>> canaux{basse, corvide::essais::bruit(0.3, n, 777u)};
    for (int debut = 0, i = 0; debut < n; ++i)
    {
        const int t = std::min(blocs[static_cast<std::size_t>(i) % blocs.size()], n - debut);
        float* p[] = {canaux[0].data() + debut, canaux[1].data() + debut};
        m.traiter(p, 2, t, reglages(i, debut));
        debut += t;
    }
    if (glisseEncore != nullptr)
        *glisseEncore = m.lissageActif();
    return canaux;
}

// The settings change to r after a tenth of a second and glide to the end.
std::vector<std::vector<float>> jouer(bool exact, Noyau noyau, double fs, const Reglages& r,
                                      const std::vector<int>& blocs)
{
    const int changement = static_cast<int>(fs / 10);
    bool glisse = true;
    auto canaux = jouer(
        exact, noyau, fs, [&](int, int debut) { return debut < changement ? Reglages{} : r; }, blocs, &glisse);
    EXPECT_FALSE(glisse);
    return canaux;
}

// How many samples differ between two runs; fails if any differs by more
// than one float step.
long differences(const std::vector<std::vector<float>>& reference, const std::vector<std::vector<float>>& essai,
                 const std::string& cas)
{
    long differents = 0;
    for (std::size_t l = 0; l < 2; ++l)
        for (std::size_t i = 0; i < reference[0].size(); ++i)
        {
            const float a = reference[l][i];
            const float b = essai[l][i];
            if (a == b)
                continue;
            ++differents;
            EXPECT_EQ(std::nextafter(a, b), b) << cas << ", channel " << l << ", sample " << i;
            if (std::nextafter(a, b) != b)
                return differents;
        }
    return differents;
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
}  // namespace

// While settings glide, each frame's coefficients follow the previous frame's
// through short series, from the library's functions at the start of every
// stretch. Against the reference that takes every frame's coefficients from
// the library's functions, on the same generator: no output sample is more
// than one float step away, and at most one in a thousand differs at all.
// (Over these cases at rates from 8 to 192 kHz, 4.5 million samples on the
// AVX-512 path, none differed; nor on the AVX2 path, whose frequencies,
// tangents, shapers' gain and character's angle come from the last frame of
// the four before.)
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
            const std::string cas = std::string(c.nom) + " at " + std::to_string(fs) + " Hz";
            EXPECT_LE(differences(reference, essai, cas), static_cast<long>(reference[0].size() / 1000)) << cas;
        }
}

// The same bound while the host keeps moving settings: new targets arrive in
// the middle of glides, and the groups that move change from one stretch to
// the next (those that stay still keep what earlier stretches wrote).
TEST(Lissage, StretchWiseCoefficientsStayWithinOneFloatStepWhileTheHostKeepsMovingSettings)
{
    // Drive up and down by 0.25 % before every block, as a host automation
    // lane does.
    auto drive = [](int i, int) {
        Reglages r;
        r.drive = 30.0f + 0.25f * static_cast<float>(i % 320 < 160 ? i % 160 : 160 - i % 160);
        return r;
    };
    // Four settings switched back and forth every 1500 frames: every glide is
    // cut short by the next one.
    auto quatre = [](int, int debut) {
        return (debut / 1500) % 2 == 0 ? Reglages{} : Reglages{70, 200, 0, 80, 0, 1500, 0, 100};
    };
    // One setting after the other, each moved for a block and then left to
    // glide while the next one moves.
    auto chacun = [](int i, int) {
        static const Reglages extremes[] = {{100, 40, 12, 0, -12, 1000, -24, 0}, {0, 250, -29, 100, 6, 8000, 12, 100}};
        Reglages r = extremes[(i / 8) % 2];
        float* const champs[] = {&r.drive, &r.frequence, &r.harmoniques, &r.caractere,
                                 &r.sub,   &r.ton,       &r.sortie,      &r.mix};
        const Reglages& avant = extremes[(i / 8 + 1) % 2];
        const float* const anciens[] = {&avant.drive, &avant.frequence, &avant.harmoniques, &avant.caractere,
                                        &avant.sub,   &avant.ton,       &avant.sortie,      &avant.mix};
        for (int c = i % 8 + 1; c < 8; ++c)
            *champs[c] = *anciens[c];
        return r;
    };
    const std::vector<int> blocs{256, 64, 1000, 1, 33, 512};
    const Noyau noyau = corvide::traitement::meilleurNoyau();
    for (double fs : {8000.0, 44100.0, 48000.0, 96000.0})
    {
        const std::string a = " at " + std::to_string(fs) + " Hz";
        long d = differences(jouer(true, noyau, fs, drive, blocs), jouer(false, noyau, fs, drive, blocs), "drive" + a);
        EXPECT_LE(d, static_cast<long>(fs / 2000)) << "drive" << a;
        d = differences(jouer(true, noyau, fs, quatre, blocs), jouer(false, noyau, fs, quatre, blocs), "four" + a);
        EXPECT_LE(d, static_cast<long>(fs / 2000)) << "four" << a;
        d = differences(jouer(true, noyau, fs, chacun, blocs), jouer(false, noyau, fs, chacun, blocs), "each" + a);
        EXPECT_LE(d, static_cast<long>(fs / 2000)) << "each" << a;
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
    std::vector<std::vector<float>> sa{corvide::essais::sinus(55.0, 0.5, 48000.0, 24000),
                                       corvide::essais::bruit(0.2, 24000)};
    auto sb = sa;
    auto sc = sa;
    corvide::essais::traiterParBlocs(a, sa, 480, Reglages{});
    corvide::essais::traiterParBlocs(b, sb, 480, Reglages{});
    corvide::essais::traiterParBlocs(a, sa, 480, r);
    corvide::essais::traiterParBlocs(b, sb, 480, r);
    corvide::essais::traiterParBlocs(c, sc, 480, r);  // r from the first block: no glide
    ASSERT_FALSE(a.lissageActif());
    ASSERT_FALSE(b.lissageActif());
    const auto& ca = a.coefficients();
    for (const auto* autre : {&b.coefficients(), &c.coefficients()})
    {
        EXPECT_EQ(std::memcmp(&ca, autre, sizeof ca), 0);
    }
}

// A gliding stretch writes only the coefficient groups whose settings move;
// the others keep what an earlier stretch wrote there. So a group that glided
// must be written again the next time it stays still while another group
// glides, or its frames would keep the values of its own glide. Each group in
// turn: another setting glides while it stays (the group is written), then it
// glides, then the other setting glides back while it stays. The engine must
// give the plain reference's output to the bit throughout.
TEST(Lissage, AGroupThatGlidedIsWrittenAgainWhenItNextStaysStill)
{
    struct Cas
    {
        const char* groupe;
        float Reglages::*glisse;  // drives the group
        float valeur;
        float Reglages::*autre;  // drives another group
        float autreValeur;
    };
    const Cas cas[] = {
        {"crossover", &Reglages::frequence, 220.0f, &Reglages::sortie, -6.0f},
        {"shelf", &Reglages::sub, -9.0f, &Reglages::sortie, -6.0f},
        {"tone", &Reglages::ton, 1500.0f, &Reglages::sortie, -6.0f},
        {"shapers", &Reglages::caractere, 85.0f, &Reglages::sortie, -6.0f},
        {"output", &Reglages::mix, 55.0f, &Reglages::ton, 2000.0f},
    };
    const double fs = 48000.0;
    const int phase = 7200;  // 150 ms: every glide arrives within a phase
    for (const Cas& c : cas)
    {
        Reglages r;
        r.harmoniques = 6.0f;
        std::vector<Reglages> phases{r};
        r.*c.autre = c.autreValeur;
        phases.push_back(r);
        r.*c.glisse = c.valeur;
        phases.push_back(r);
        r.*c.autre = Reglages{}.*c.autre;
        phases.push_back(r);

        const int n = phase * static_cast<int>(phases.size());
        std::vector<std::vector<float>> attendu{corvide::essais::sinus(55.0, 0.6, fs, n),
                                                corvide::essais::bruit(0.3, n, 99u)};
        auto sortie = attendu;
        Moteur m;
        ASSERT_TRUE(m.choisirNoyau(Noyau::portable));
        m.preparer(fs);
        corvide::essais::MoteurReference reference(fs);
        for (int debut = 0; debut < n; debut += 300)
        {
            const int t = std::min(300, n - debut);
            const Reglages& ici = phases[static_cast<std::size_t>(debut / phase)];
            float* p[] = {sortie[0].data() + debut, sortie[1].data() + debut};
            m.traiter(p, 2, t, ici);
            float* q[] = {attendu[0].data() + debut, attendu[1].data() + debut};
            reference.traiter(q, 2, t, ici);
        }
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(sortie[l][static_cast<std::size_t>(i)], attendu[l][static_cast<std::size_t>(i)])
                    << c.groupe << ", channel " << l << ", frame " << i << " (phase " << i / phase << ")";
    }
}
