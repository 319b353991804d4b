#include "tests/editor/Montage.h"

#include <cmath>
#include <limits>

namespace
{
using corvide::essais::Montage;
using R = juce::Rectangle<int>;

TEST(Minuterie, RepeintLeDiagrammeEtLeStatutSeulement)
{
    Montage b;
    auto& e = *b.editeur;
    e.timerCallback();

    auto* rec = b.ecouter();
    for (int i = 0; i < 3; ++i)
    {
        rec->zones.clear();
        e.timerCallback();
        ASSERT_EQ(rec->zones.size(), 2u);
        EXPECT_EQ(rec->zones[0], R(62, 110, 344, 334));
        EXPECT_EQ(rec->zones[1], e.zoneStatut);
        EXPECT_FALSE(rec->tout);
    }

    // A new Auto text repaints the status line once more, nothing else.
    rec->zones.clear();
    b.processeur.reglageAuto.setStatut("Auto : essai.");
    e.timerCallback();
    EXPECT_EQ(e.statutVu, "Auto : essai.");
    ASSERT_EQ(rec->zones.size(), 3u);
    EXPECT_EQ(rec->zones[0], e.zoneStatut);
    b.ecouter(false);
}

TEST(Minuterie, DiagrammeRecalculeSeulementSurChangement)
{
    Montage b;
    auto& e = *b.editeur;

    // Computed once at construction, before any paint.
    EXPECT_TRUE(e.reglagesValides);
    EXPECT_EQ(e.nbCalculsDiagramme, 1);
    for (int i = 0; i < 5; ++i)
        e.timerCallback();
    EXPECT_EQ(e.nbCalculsDiagramme, 1);

    // Host automation moves one value: one computation on the next tick.
    b.regler("ton", 2000.0f);
    e.timerCallback();
    EXPECT_EQ(e.nbCalculsDiagramme, 2);
    EXPECT_FLOAT_EQ(e.reglagesVus[5], 2000.0f);
    for (int i = 0; i < 5; ++i)
        e.timerCallback();
    EXPECT_EQ(e.nbCalculsDiagramme, 2);

    // Output and mix are watched too, although the chart ignores them.
    b.regler("mix", 50.0f);
    e.timerCallback();
    EXPECT_EQ(e.nbCalculsDiagramme, 3);
}

// The meters move with the real time between ticks: instant rise and 150 ms
// fall for the input, 50 ms rise and 250 ms fall for the glow.
TEST(Minuterie, Mesures)
{
    Montage b;
    auto& e = *b.editeur;
    auto& crete = b.processeur.creteBloc;
    auto& harmoniques = b.processeur.moteur.niveauHarmoniquesDb;
    const auto k = [](double dt, double tau) { return float(1.0 - std::exp(-dt / tau)); };
    double t = e.dernierTopMs;
    // The audio thread delivers a block before every tick.
    const auto tic = [&](double ms) {
        b.processeur.nbBlocs.fetch_add(1);
        e.lisserMesures(t += ms);
    };

    EXPECT_FLOAT_EQ(e.niveauEntreeAffiche, -150.0f);
    EXPECT_FLOAT_EQ(e.niveauHarmoniquesAffiche, -150.0f);

    // Input: instant rise, then a 150 ms fall toward a lower level.
    crete = 0.5f;
    tic(33.0);
    const float haut = 20.0f * std::log10(0.5f);
    EXPECT_FLOAT_EQ(e.niveauEntreeAffiche, haut);
    crete = 0.25f;
    tic(33.0);
    const float bas = 20.0f * std::log10(0.25f);
    EXPECT_NEAR(e.niveauEntreeAffiche, haut + (bas - haut) * k(0.033, 0.15), 1e-4f);
    crete = 0.0f;
    const float avant = e.niveauEntreeAffiche;
    tic(50.0);
    EXPECT_NEAR(e.niveauEntreeAffiche, avant + (-150.0f - avant) * k(0.05, 0.15), 1e-3f);

    // Harmonics: out of silence the level is taken at once, then smoothed;
    // below -99 dB it drops to the floor.
    harmoniques = -30.0f;
    tic(33.0);
    EXPECT_FLOAT_EQ(e.niveauHarmoniquesAffiche, -30.0f);
    harmoniques = -20.0f;
    tic(33.0);
    EXPECT_NEAR(e.niveauHarmoniquesAffiche, -30.0f + 10.0f * k(0.033, 0.15), 1e-4f);
    harmoniques = -120.0f;
    tic(33.0);
    EXPECT_FLOAT_EQ(e.niveauHarmoniquesAffiche, -150.0f);

    // Glow: from 0 toward 1 (-18 dB and above) with 50 ms, back with 250 ms,
    // and to 0 once below 0.002.
    e.lueur = 0.0f;
    harmoniques = -10.0f;
    tic(33.0);
    EXPECT_NEAR(e.lueur, k(0.033, 0.05), 1e-5f);
    harmoniques = -39.0f;  // a target of one half
    const float l0 = e.lueur;
    tic(20.0);
    EXPECT_NEAR(e.lueur, l0 + (0.5f - l0) * k(0.02, 0.05), 1e-5f);
    harmoniques = -150.0f;
    const float l1 = e.lueur;
    tic(33.0);
    EXPECT_NEAR(e.lueur, l1 * (1.0f - k(0.033, 0.25)), 1e-5f);
    e.lueur = 0.00201f;
    tic(33.0);
    EXPECT_EQ(e.lueur, 0.0f);
}

// Plays blocks of a 55 Hz sine through the processor as the host would, with
// or without the host's bypass.
struct Lecteur
{
    explicit Lecteur(OmbrelleProcessor& processeur) : p(processeur) {}

    OmbrelleProcessor& p;
    juce::MidiBuffer midi;
    int debut = 0;

    void jouer(float amplitude, bool contourne = false, int blocs = 3)
    {
        for (int k = 0; k < blocs; ++k)
        {
            juce::AudioBuffer<float> b(2, 480);
            for (int i = 0; i < 480; ++i, ++debut)
            {
                const float s =
                    amplitude * float(std::sin(2.0 * juce::MathConstants<double>::pi * 55.0 * debut / 48000.0));
                b.setSample(0, i, s);
                b.setSample(1, i, s);
            }
            if (contourne)
                p.processBlockBypassed(b, midi);
            else
                p.processBlock(b, midi);
        }
    }
};

TEST(Minuterie, SansBlocLesLecturesRetombent)
{
    // The host stops calling the processor (transport stopped, track
    // disabled): its levels keep their last values, and the window must not
    // go on showing them.
    Montage b;
    auto& e = *b.editeur;
    b.processeur.prepareToPlay(48000.0, 480);
    Lecteur lecteur{b.processeur};
    double t = e.dernierTopMs;

    for (int i = 0; i < 15; ++i)
    {
        lecteur.jouer(0.5f);
        e.lisserMesures(t += 33.0);
    }
    const float entree = e.niveauEntreeAffiche;
    const float harmoniques = e.niveauHarmoniquesAffiche;
    EXPECT_NEAR(entree, 20.0f * std::log10(0.5f), 0.05f);
    ASSERT_GT(harmoniques, -60.0f);
    ASSERT_GT(e.lueur, 0.1f);

    // For a few hundred milliseconds the readings hold: a long block may be
    // on its way.
    for (int i = 0; i < 12; ++i)
        e.lisserMesures(t += 33.0);
    EXPECT_NEAR(e.niveauEntreeAffiche, entree, 0.01f);
    EXPECT_GT(e.niveauHarmoniquesAffiche, -60.0f);

    // Then they fall to rest as they do for silence.
    for (int i = 0; i < 60; ++i)
        e.lisserMesures(t += 33.0);
    EXPECT_LE(e.niveauEntreeAffiche, -99.0f);
    EXPECT_FLOAT_EQ(e.niveauHarmoniquesAffiche, -150.0f);
    EXPECT_EQ(e.lueur, 0.0f);

    // Audio again: the input reading rises at once.
    lecteur.jouer(0.5f);
    e.lisserMesures(t += 33.0);
    EXPECT_NEAR(e.niveauEntreeAffiche, entree, 0.01f);
    EXPECT_GT(e.niveauHarmoniquesAffiche, -60.0f);
}

TEST(Minuterie, NiveauxDAvantLOuverture)
{
    // The host played, then stopped, before the window opened: what the
    // processor still holds is not shown until a block arrives.
    OmbrelleProcessor p;
    p.prepareToPlay(48000.0, 480);
    Lecteur lecteur{p};
    lecteur.jouer(0.5f, false, 20);

    OmbrelleEditor e(p);
    e.stopTimer();
    double t = e.dernierTopMs;
    for (int i = 0; i < 5; ++i)
        e.lisserMesures(t += 33.0);
    EXPECT_FLOAT_EQ(e.niveauEntreeAffiche, -150.0f);
    EXPECT_FLOAT_EQ(e.niveauHarmoniquesAffiche, -150.0f);
    EXPECT_EQ(e.lueur, 0.0f);

    lecteur.jouer(0.5f);
    e.lisserMesures(t += 33.0);
    EXPECT_NEAR(e.niveauEntreeAffiche, 20.0f * std::log10(0.5f), 0.05f);
    EXPECT_GT(e.niveauHarmoniquesAffiche, -60.0f);
}

TEST(Minuterie, ContourneParLHote)
{
    // Bypassed by the host, the input reading follows the input and the
    // harmonics reading shows that nothing is added.
    Montage b;
    auto& e = *b.editeur;
    b.processeur.prepareToPlay(48000.0, 480);
    Lecteur lecteur{b.processeur};
    double t = e.dernierTopMs;

    for (int i = 0; i < 15; ++i)
    {
        lecteur.jouer(0.5f);
        e.lisserMesures(t += 33.0);
    }
    ASSERT_GT(e.niveauHarmoniquesAffiche, -60.0f);
    const float lueur = e.lueur;

    lecteur.jouer(0.25f, true);
    e.lisserMesures(t += 33.0);
    EXPECT_FLOAT_EQ(e.niveauHarmoniquesAffiche, -150.0f);
    EXPECT_LT(e.lueur, lueur);
    for (int i = 0; i < 40; ++i)
    {
        lecteur.jouer(0.25f, true);
        e.lisserMesures(t += 33.0);
    }
    EXPECT_NEAR(e.niveauEntreeAffiche, 20.0f * std::log10(0.25f), 0.05f);
    EXPECT_FLOAT_EQ(e.niveauHarmoniquesAffiche, -150.0f);
    EXPECT_LT(e.lueur, 0.02f);
}

TEST(Minuterie, PasDeTempsBorne)
{
    // A stalled message thread smooths as if 0.2 s had passed; a clock that
    // goes back smooths nothing.
    const struct
    {
        double ecartMs;
        double dtAttendu;
    } cas[] = {{1000.0, 0.2}, {200.0, 0.2}, {120.0, 0.12}, {-500.0, 0.0}};
    for (const auto& c : cas)
    {
        Montage b;
        auto& e = *b.editeur;
        b.processeur.creteBloc = 1.0f;
        double t = e.dernierTopMs;
        b.processeur.nbBlocs.fetch_add(1);
        e.lisserMesures(t += 10.0);
        ASSERT_FLOAT_EQ(e.niveauEntreeAffiche, 0.0f);
        // The audio goes on while the message thread stalls.
        b.processeur.creteBloc = 0.1f;
        b.processeur.nbBlocs.fetch_add(1);
        e.lisserMesures(t + c.ecartMs);
        const float k = float(1.0 - std::exp(-c.dtAttendu / 0.15));
        EXPECT_NEAR(e.niveauEntreeAffiche, -20.0f * k, 1e-4f) << c.ecartMs;
        EXPECT_DOUBLE_EQ(e.dernierTopMs, t + c.ecartMs);
    }
}

TEST(Minuterie, MesuresNonFinies)
{
    // A peak or a level that is not a number reads as silence; an infinite
    // level is held at the top of the scale.
    Montage b;
    auto& e = *b.editeur;
    double t = e.dernierTopMs;
    for (const float p : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        b.processeur.creteBloc = p;
        b.processeur.moteur.niveauHarmoniquesDb = std::numeric_limits<float>::quiet_NaN();
        b.processeur.nbBlocs.fetch_add(1);
        e.lisserMesures(t += 33.0);
        EXPECT_FLOAT_EQ(e.niveauEntreeAffiche, -150.0f);
        EXPECT_FLOAT_EQ(e.niveauHarmoniquesAffiche, -150.0f);
        EXPECT_EQ(e.lueur, 0.0f);
    }
    b.processeur.moteur.niveauHarmoniquesDb = std::numeric_limits<float>::infinity();
    b.processeur.nbBlocs.fetch_add(1);
    e.lisserMesures(t += 33.0);
    EXPECT_TRUE(std::isfinite(e.niveauHarmoniquesAffiche));
    EXPECT_TRUE(std::isfinite(e.lueur));
}
}  // namespace
