#include "tests/editor/Montage.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using corvide::essais::Montage;
using R = juce::Rectangle<int>;

TEST(Minuterie, AuReposRienNEstRepeint)
{
    // No audio, the readings at rest, Auto idle: over two seconds of ticks,
    // the theme's poll among them, the window asks for no repaint.
    Montage b;
    auto& e = *b.editeur;
    double t = e.dernierTopMs;
    auto* rec = b.ecouter();
    for (int i = 0; i < 61; ++i)
        e.top(t += 33.0);
    EXPECT_TRUE(rec->zones.empty()) << rec->zones.size() << " zones, the first " << rec->zones[0].toString();
    EXPECT_FALSE(rec->tout);
    b.ecouter(false);
}

TEST(Minuterie, RepeintCeQuiChangeSeulement)
{
    // Each change, on the tick after it, repaints the zones that show it and
    // nothing else; the tick after that repaints nothing more.
    Montage b;
    auto& e = *b.editeur;
    auto& p = b.processeur;
    double t = e.dernierTopMs;
    const auto trace = e.zoneBarres(), entree = e.zoneLecture(0), harmoniques = e.zoneLecture(1);
    EXPECT_EQ(e.zoneTrace(), R(107, 153, 274, 222));
    EXPECT_TRUE(e.zoneTrace().contains(trace));
    EXPECT_EQ(trace.getBottom(), e.zoneTrace().getBottom());
    EXPECT_GT(trace.getY(), e.zoneTrace().getY());
    EXPECT_TRUE(e.zoneDiagrammeElargie().contains(entree.getUnion(harmoniques)));
    EXPECT_FALSE(entree.intersects(harmoniques));
    EXPECT_FALSE(trace.intersects(entree.getUnion(harmoniques)));

    const struct
    {
        const char* quoi;
        std::function<void()> changer;
        std::vector<R> zones;
    } cas[] = {
        {"Auto's status text", [&] { p.reglageAuto.setStatut("Auto : essai."); }, {e.zoneStatut}},
        {"the input's peak",
         [&] {
             p.creteBloc = 0.5f;
             p.nbBlocs.fetch_add(1);
         },
         {entree}},
        {"the harmonics' level",
         [&] {
             p.moteur.niveauHarmoniquesDb = -12.0f;
             p.nbBlocs.fetch_add(1);
         },
         {trace, harmoniques, e.zoneStatut}},
        // The knob repaints itself as it moves; the tick, the diagram.
        {"a setting",
         [&] { b.regler("drive", 80.0f); },
         {e.getLocalArea(&b.bouton(0).curseur, b.bouton(0).curseur.getLocalBounds()), b.bouton(0).getBounds(),
          e.zoneDiagrammeElargie()}},
    };

    auto* rec = b.ecouter();
    for (const auto& c : cas)
    {
        // No audio from here on: the readings fall to rest, and once at rest
        // no tick repaints.
        p.creteBloc = 0.0f;
        p.moteur.niveauHarmoniquesDb = -150.0f;
        for (int i = 0; i < 80; ++i)
            e.top(t += 33.0);
        rec->zones.clear();
        e.top(t += 33.0);
        ASSERT_TRUE(rec->zones.empty()) << c.quoi;

        c.changer();
        e.top(t += 33.0);
        EXPECT_EQ(rec->zones, c.zones) << c.quoi;
        EXPECT_FALSE(rec->tout) << c.quoi;
    }
    b.ecouter(false);
}

TEST(Minuterie, LaLueurQuiBougeRepeintLeTrace)
{
    // While the glow moves, every tick repaints the plot where the bars are; harmonics off, the
    // bars are not drawn and the glow repaints nothing.
    for (const bool eteint : {false, true})
    {
        Montage b;
        auto& e = *b.editeur;
        if (eteint)
            b.regler("harmoniques", -30.0f);
        double t = e.dernierTopMs;
        e.top(t += 33.0);
        auto* rec = b.ecouter();
        b.processeur.moteur.niveauHarmoniquesDb = -30.0f;
        int traces = 0;
        for (int i = 0; i < 5; ++i)
        {
            b.processeur.nbBlocs.fetch_add(1);
            rec->zones.clear();
            const float avant = e.lueur;
            e.top(t += 33.0);
            ASSERT_NE(e.lueur, avant);
            traces += int(std::count(rec->zones.begin(), rec->zones.end(), e.zoneBarres()));
        }
        EXPECT_EQ(traces, eteint ? 0 : 5);
        b.ecouter(false);
    }
}

TEST(Minuterie, CacheeRienNEstPeint)
{
    // Hidden, by itself or with its parent, the window asks for no repaint,
    // does not run the diagram's model and leaves the Auto button as it was,
    // while the settings, Auto and the audio move; the readings go on with
    // the time. Seen again, the first tick catches up.
    for (const bool parentCache : {false, true})
    {
        Montage b;
        auto& e = *b.editeur;
        juce::Component parent;
        parent.setVisible(true);
        parent.addChildComponent(e);
        double t = e.dernierTopMs;

        auto* rec = b.ecouter();
        juce::Component& cache = parentCache ? parent : static_cast<juce::Component&>(e);
        cache.setVisible(false);
        ASSERT_FALSE(e.estVue());
        b.regler("ton", 2000.0f);
        b.processeur.reglageAuto.etat = corvide::autoreglage::Auto::ecoute;
        b.processeur.creteBloc = 0.5f;
        rec->zones.clear();
        for (int i = 0; i < 5; ++i)
        {
            b.processeur.nbBlocs.fetch_add(1);
            e.top(t += 33.0);
        }
        EXPECT_EQ(e.nbCalculsDiagramme, 1);
        EXPECT_EQ(b.boutonAuto().etatAffiche, corvide::autoreglage::Auto::repos);
        EXPECT_TRUE(rec->zones.empty());
        EXPECT_NE(e.affiche.entree, e.affichage().entree);
        EXPECT_NEAR(e.niveauEntreeAffiche, 20.0f * std::log10(0.5f), 0.01f);

        cache.setVisible(true);
        ASSERT_TRUE(e.estVue());
        b.processeur.nbBlocs.fetch_add(1);
        e.top(t += 33.0);
        EXPECT_EQ(e.nbCalculsDiagramme, 2);
        EXPECT_EQ(b.boutonAuto().etatAffiche, corvide::autoreglage::Auto::ecoute);
        EXPECT_EQ(e.affiche.entree, e.affichage().entree);
        if (parentCache)
        {
            EXPECT_EQ(std::count(rec->zones.begin(), rec->zones.end(), e.zoneLecture(0)), 1);
        }
        b.ecouter(false);
        parent.removeChildComponent(&e);
    }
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

TEST(Minuterie, LesTopsSuiventLeRafraichissementDeLEcran)
{
    // An open window at rest should add no wake-up of its own to the
    // message thread: its ticks ride on the display's refresh, about thirty
    // a second whatever the display's rate, and its own timer only watches.
    for (const double hz : {50.0, 60.0, 100.0, 120.0, 144.0, 240.0})
    {
        SCOPED_TRACE(hz);
        Montage b;
        auto& e = *b.editeur;
        double t = e.dernierTopMs;
        const int avant = e.nbTops;
        std::vector<double> tops;
        for (int i = 0; i < static_cast<int>(2.0 * hz); ++i)
        {
            // Refreshes are not exactly on time.
            t += 1000.0 / hz * (i % 2 == 0 ? 0.97 : 1.03);
            const int n = e.nbTops;
            e.surRafraichissement(t);
            if (e.nbTops != n)
                tops.push_back(t);
        }
        EXPECT_EQ(e.getTimerInterval(), OmbrelleEditor::veilleMs);
        ASSERT_GE(tops.size(), 2u);
        for (size_t i = 1; i < tops.size(); ++i)
        {
            EXPECT_GE(tops[i] - tops[i - 1], 25.0) << "tick " << i;
            EXPECT_LE(tops[i] - tops[i - 1], 45.0) << "tick " << i;
        }
        EXPECT_EQ(e.nbTops - avant, static_cast<int>(tops.size()));

        // While refreshes come, the watching timer does not tick.
        const int n = e.nbTops;
        e.surMinuterie(t + 10.0);
        EXPECT_EQ(e.nbTops, n);
    }
}

TEST(Minuterie, SansRafraichissementLaMinuterieTique)
{
    // A display that gives no refresh (no peer yet, some remote sessions and
    // drivers): the window's own timer ticks in its place, and steps back to
    // watching once refreshes come again.
    Montage b;
    auto& e = *b.editeur;
    // (The fixture stops the timer so that the tests tick by hand.)
    e.startTimer(OmbrelleEditor::periodeTopMs);

    double t = e.dernierTopMs;
    for (int i = 0; i < 10; ++i)
        e.surRafraichissement(t += 1000.0 / 60.0);
    EXPECT_EQ(e.getTimerInterval(), OmbrelleEditor::veilleMs);

    // The refreshes stop: the next watch ticks and the timer takes the pace.
    t += OmbrelleEditor::veilleMs;
    int n = e.nbTops;
    e.surMinuterie(t);
    EXPECT_EQ(e.nbTops, n + 1);
    EXPECT_EQ(e.getTimerInterval(), OmbrelleEditor::periodeTopMs);
    for (int i = 0; i < 30; ++i)
        e.surMinuterie(t += OmbrelleEditor::periodeTopMs);
    EXPECT_EQ(e.nbTops, n + 31);

    // They come back.
    n = e.nbTops;
    for (int i = 0; i < 6; ++i)
        e.surRafraichissement(t += 1000.0 / 60.0);
    EXPECT_EQ(e.getTimerInterval(), OmbrelleEditor::veilleMs);
    EXPECT_EQ(e.nbTops, n + 3);
}

// A peer that, as a Windows one does, holds the window's repaints back until
// it is asked to hand them to the screen (which the display's refresh does).
struct PairQuiDiffere : juce::ComponentPeer
{
    explicit PairQuiDiffere(juce::Component& c) : juce::ComponentPeer(c, 0) {}

    juce::RectangleList<int> differes, remis;
    void repaint(const juce::Rectangle<int>& zone) override { differes.add(zone); }
    void performAnyPendingRepaintsNow() override
    {
        remis.add(differes);
        differes.clear();
    }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>& b, bool) override { bornes = b; }
    juce::Rectangle<int> getBounds() const override { return bornes; }
    juce::Point<float> localToGlobal(juce::Point<float> p) override { return p + bornes.getPosition().toFloat(); }
    juce::Point<float> globalToLocal(juce::Point<float> p) override { return p - bornes.getPosition().toFloat(); }
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    bool contains(juce::Point<int> p, bool) const override { return bornes.withZeroOrigin().contains(p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return false; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}

    juce::Rectangle<int> bornes;
};

// The window's host on the desktop, through that peer.
struct FenetreDifferee : juce::Component
{
    juce::ComponentPeer* createNewPeer(int, void*) override { return pair = new PairQuiDiffere(*this); }
    PairQuiDiffere* pair = nullptr;
};

TEST(Minuterie, SansRafraichissementLaMinuterieRemetSesRepeintsALEcran)
{
    // The refresh hands the repaints its tick asked for to the screen; a tick
    // in its place must hand them over itself, or they never show.
    struct Cas
    {
        const char* quoi;
        bool rafraichissement;
    };
    for (const Cas c : {Cas{"a tick on the refresh", true}, Cas{"a tick of the timer, no refresh", false}})
    {
        SCOPED_TRACE(c.quoi);
        Montage b;
        auto& e = *b.editeur;
        FenetreDifferee fenetre;
        fenetre.setBounds(e.getLocalBounds());
        fenetre.addAndMakeVisible(e);
        fenetre.setVisible(true);
        fenetre.addToDesktop(0);
        ASSERT_NE(fenetre.pair, nullptr);
        ASSERT_EQ(e.getPeer(), fenetre.pair);

        double t = e.dernierTopMs;
        for (int i = 0; i < 10; ++i)
            e.surRafraichissement(t += 1000.0 / 60.0);
        fenetre.pair->differes.clear();
        fenetre.pair->remis.clear();

        // The input's peak moves: the next tick repaints its readout.
        b.processeur.creteBloc = 0.5f;
        b.processeur.nbBlocs.fetch_add(1);
        const int n = e.nbTops;
        if (c.rafraichissement)
            e.surRafraichissement(t += OmbrelleEditor::periodeTopMs);
        else
            e.surMinuterie(t += OmbrelleEditor::veilleMs);
        ASSERT_EQ(e.nbTops, n + 1);

        const auto lecture = e.zoneLecture(0);
        if (c.rafraichissement)
        {
            // The peer hands them over on the refresh, after the tick.
            EXPECT_TRUE(fenetre.pair->differes.containsRectangle(lecture))
                << fenetre.pair->differes.getBounds().toString();
            EXPECT_TRUE(fenetre.pair->remis.isEmpty());
        }
        else
        {
            EXPECT_TRUE(fenetre.pair->differes.isEmpty()) << fenetre.pair->differes.getBounds().toString();
            EXPECT_TRUE(fenetre.pair->remis.containsRectangle(lecture)) << fenetre.pair->remis.getBounds().toString();
        }
        fenetre.removeChildComponent(&e);
    }
}
}  // namespace
