#include "tests/editor/Montage.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
using corvide::essais::compter;
using corvide::essais::ecart;
using corvide::essais::Montage;
using corvide::essais::Trace;

enum class Barre
{
    aucune,
    paire,
    impaire
};

// The diagram as painted, and the same diagram with every harmonic amplitude
// at zero (no bars), for comparison.
struct Rendus
{
    juce::Image avec;
    juce::Image sans;
};

Rendus rendre(Montage& b)
{
    auto& e = *b.editeur;
    Rendus r;
    r.avec = b.rendu();
    const auto amplitudes = e.amplitudes;
    std::fill(e.amplitudes.begin() + 1, e.amplitudes.end(), 0.0);
    r.sans = b.rendu();
    e.amplitudes = amplitudes;
    return r;
}

// The top of harmonic n's bar, or nothing when it is too low to probe.
std::optional<juce::Point<int>> sonde(const OmbrelleEditor& e, int n)
{
    const double a = e.amplitudes[static_cast<size_t>(n - 1)];
    if (!(a > 0.0) || 20.0 * std::log10(a) < -45.0)
        return std::nullopt;
    const float top = std::max(Trace::py, Trace::Y(20.0 * std::log10(a)));
    return juce::Point<int>(int(std::floor(Trace::X(55.0 * n))), int(std::floor(top)) + 3);
}

// Which colour of bar, if any, was added at the probe of harmonic n: the
// colour a bar adds to the screen is pink (red above green) for even
// harmonics and indigo (green above red) for odd ones.
Barre barre(const Rendus& r, const juce::Point<int>& p)
{
    const auto a = r.avec.getPixelAt(p.x, p.y);
    const auto s = r.sans.getPixelAt(p.x, p.y);
    const int dr = int(a.getRed()) - int(s.getRed());
    const int dg = int(a.getGreen()) - int(s.getGreen());
    if (ecart(a, s) < 12)
        return Barre::aucune;
    return dr > dg ? Barre::paire : Barre::impaire;
}

// Bars found over harmonics 2 to 12.
struct Inventaire
{
    int paires = 0, impaires = 0, malPlacees = 0, sondees = 0;
};

Inventaire inventorier(Montage& b, const Rendus& r)
{
    Inventaire inv;
    for (int n = 2; n <= 12; ++n)
    {
        const auto p = sonde(*b.editeur, n);
        if (!p)
            continue;
        ++inv.sondees;
        const auto t = barre(r, *p);
        if (t == Barre::paire)
            ++(n % 2 == 0 ? inv.paires : inv.malPlacees);
        else if (t == Barre::impaire)
            ++(n % 2 == 1 ? inv.impaires : inv.malPlacees);
    }
    return inv;
}

// The band across the middle of the plot where "HARMONICS OFF" is written.
juce::Rectangle<int> zoneTexteEteint()
{
    const int milieu = int(Trace::py + Trace::ph / 2.0f);
    return {int(Trace::px), milieu - 8, int(Trace::pw), 16};
}

// The lavender of the fundamental's cap under the screen's glass.
bool lavande(juce::Colour c)
{
    return ecart(c, juce::Colour(0xffc4b5fdu)) <= 6;
}

TEST(Diagramme, ReglagesParDefaut)
{
    Montage b;
    const auto r = rendre(b);
    const auto inv = inventorier(b, r);
    EXPECT_GE(inv.paires, 2);
    EXPECT_GE(inv.impaires, 2);
    EXPECT_EQ(inv.malPlacees, 0);

    // The fundamental's bar tops out on the 0 dB line (y = 175.2) with its
    // lavender cap, the "808" label just above.
    EXPECT_DOUBLE_EQ(b.editeur->amplitudes[0], 1.0);
    const int x808 = int(Trace::X(55.0));
    EXPECT_TRUE(lavande(r.avec.getPixelAt(x808, 176)));
    EXPECT_FALSE(lavande(r.avec.getPixelAt(x808, 173)));
    EXPECT_GT(compter(r.avec, {x808 - 20, 161, 40, 12}, juce::Colour(0xffc4b5fdu), 30), 5);

    // Harmonics on: no "HARMONICS OFF".
    EXPECT_EQ(compter(r.avec, zoneTexteEteint(), corvide::theme::actuelle->sousTitre, 24), 0);
}

TEST(Diagramme, CaractereChoisitLesCouleurs)
{
    const struct
    {
        float caractere;
        bool paires, impaires;
    } cas[] = {{0.0f, true, false}, {100.0f, false, true}, {50.0f, true, true}};
    for (const auto& c : cas)
    {
        Montage b;
        b.regler("caractere", c.caractere);
        b.editeur->majDiagramme();
        const auto inv = inventorier(b, rendre(b));
        EXPECT_GT(inv.sondees, 2) << c.caractere;
        EXPECT_EQ(inv.paires > 0, c.paires) << c.caractere;
        EXPECT_EQ(inv.impaires > 0, c.impaires) << c.caractere;
        EXPECT_EQ(inv.malPlacees, 0) << c.caractere;
    }
}

TEST(Diagramme, HarmoniquesEteintes)
{
    const struct
    {
        const char* id;
        float valeur;
    } cas[] = {{"drive", 0.0f}, {"harmoniques", -30.0f}};
    for (const auto& c : cas)
    {
        Montage b;
        const auto allumees = b.editeur->amplitudes;
        b.regler(c.id, c.valeur);
        b.editeur->majDiagramme();

        // Even with amplitudes left over from other settings, nothing is drawn.
        b.editeur->amplitudes = allumees;
        const auto im = b.rendu();
        auto& e = *b.editeur;
        e.amplitudes[0] = allumees[0];
        std::fill(e.amplitudes.begin() + 1, e.amplitudes.end(), 0.0);
        const auto sans = b.rendu();
        for (int y = int(Trace::py); y < int(Trace::py + Trace::ph); ++y)
            for (int x = int(Trace::px); x < int(Trace::px + Trace::pw); ++x)
                ASSERT_EQ(im.getPixelAt(x, y), sans.getPixelAt(x, y)) << c.id << " " << x << ", " << y;

        // The label sits right of the crossover marker; the fundamental stays.
        EXPECT_GT(compter(im, zoneTexteEteint(), corvide::theme::actuelle->sousTitre, 24), 20) << c.id;
        EXPECT_TRUE(lavande(im.getPixelAt(int(Trace::X(55.0)), 176))) << c.id;
    }
}

TEST(Diagramme, EteintSuitLeMarqueurDeCroisement)
{
    // The "HARMONICS OFF" text is centred between the crossover marker and the
    // right edge of the plot.
    for (const float f : {40.0f, 120.0f, 250.0f})
    {
        Montage b;
        b.regler("drive", 0.0f);
        b.regler("frequence", f);
        b.editeur->majDiagramme();
        const auto im = b.rendu();
        const auto sousTitre = corvide::theme::actuelle->sousTitre;
        int n = 0, gauche = 10000, droite = 0;
        const auto z = zoneTexteEteint();
        for (int y = z.getY(); y < z.getBottom(); ++y)
            for (int x = z.getX(); x < z.getRight(); ++x)
                if (ecart(im.getPixelAt(x, y), sousTitre) <= 24)
                {
                    ++n;
                    gauche = std::min(gauche, x);
                    droite = std::max(droite, x + 1);
                }
        ASSERT_GT(n, 20) << f;
        const float xF = Trace::X(f);
        EXPECT_GT(gauche, xF) << f;
        EXPECT_NEAR((gauche + droite) / 2.0, (xF + Trace::px + Trace::pw) / 2.0, 2.5) << f;
    }
}

TEST(Diagramme, LueurAvecHarmoniques)
{
    Montage b;
    auto& e = *b.editeur;
    const auto repos = rendre(b);

    // Harmonics added at -10 dB for a third of a second.
    b.processeur.moteur.niveauHarmoniquesDb = -10.0f;
    double t = e.dernierTopMs;
    for (int i = 0; i < 10; ++i)
    {
        b.processeur.nbBlocs.fetch_add(1);
        e.lisserMesures(t += 33.0);
    }
    EXPECT_GT(e.lueur, 0.99f);
    const auto vive = rendre(b);

    // Harmonic 2: brighter bar, and a halo beside it that is absent at rest.
    const auto p = sonde(e, 2);
    ASSERT_TRUE(p);
    const auto luminosite = [](juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); };
    EXPECT_GT(luminosite(vive.avec.getPixelAt(p->x, p->y)), luminosite(repos.avec.getPixelAt(p->x, p->y)) + 60);
    const juce::Point<int> cote(p->x - 7, p->y + 4);
    EXPECT_EQ(repos.avec.getPixelAt(cote.x, cote.y), repos.sans.getPixelAt(cote.x, cote.y));
    EXPECT_EQ(barre(vive, cote), Barre::paire);

    // The harmonics readout turns to the pink-indigo mix; at rest it is a dash
    // in the title colour.
    const juce::Rectangle<int> lecture(240, 401, 143, 24);
    const juce::Colour melange(0xffcaaffcu);
    EXPECT_GT(compter(vive.avec, lecture, melange, 16), 5);
    EXPECT_EQ(compter(repos.avec, lecture, melange, 16), 0);
}

TEST(Diagramme, SortieEtMixNeChangentRien)
{
    Montage b;
    const auto avant = b.rendu();
    const auto amplitudes = b.editeur->amplitudes;
    b.regler("sortie", -12.0f);
    b.regler("mix", 30.0f);
    b.editeur->majDiagramme();
    EXPECT_EQ(b.editeur->amplitudes, amplitudes);
    const auto apres = b.rendu();
    const auto D = b.editeur->zoneDiagramme;
    for (int y = D.getY(); y < D.getBottom(); ++y)
        for (int x = D.getX(); x < D.getRight(); ++x)
            ASSERT_EQ(avant.getPixelAt(x, y), apres.getPixelAt(x, y)) << x << ", " << y;
}

TEST(Diagramme, ValeursNonFinies)
{
    // Values that are not numbers are drawn as the parameters' defaults, and
    // the model runs once for them, not on every tick.
    Montage b;
    auto& e = *b.editeur;
    const auto defaut = b.rendu();
    const int calculs = e.nbCalculsDiagramme;
    for (size_t i = 0; i < 6; ++i)
        b.processeur.valeurs[i]->store(std::numeric_limits<float>::quiet_NaN());
    e.majDiagramme();
    e.majDiagramme();
    EXPECT_EQ(e.nbCalculsDiagramme, calculs + 1);
    const auto im = b.rendu();
    const auto D = e.zoneDiagramme;
    for (int y = D.getY(); y < D.getBottom(); ++y)
        for (int x = D.getX(); x < D.getRight(); ++x)
            ASSERT_EQ(im.getPixelAt(x, y), defaut.getPixelAt(x, y)) << x << ", " << y;

    // Beyond the ranges: drawn as at their ends.
    b.regler("frequence", 250.0f);
    b.regler("ton", 1000.0f);
    e.majDiagramme();
    const auto bouts = b.rendu();
    b.processeur.valeurs[1]->store(std::numeric_limits<float>::infinity());
    b.processeur.valeurs[5]->store(-1.0e6f);
    e.majDiagramme();
    const auto dehors = b.rendu();
    for (int y = D.getY(); y < D.getBottom(); ++y)
        for (int x = D.getX(); x < D.getRight(); ++x)
            ASSERT_EQ(dehors.getPixelAt(x, y), bouts.getPixelAt(x, y)) << x << ", " << y;
}

TEST(Diagramme, SubAbaisseLaFondamentale)
{
    Montage b;
    const auto amplitudes = b.editeur->amplitudes;
    b.regler("sub", -12.0f);
    b.editeur->majDiagramme();
    EXPECT_LT(b.editeur->amplitudes[0], 0.9);
    for (size_t i = 1; i < amplitudes.size(); ++i)
        EXPECT_DOUBLE_EQ(b.editeur->amplitudes[i], amplitudes[i]) << i;
    const auto im = b.rendu();
    EXPECT_FALSE(lavande(im.getPixelAt(int(Trace::X(55.0)), 176)));
}
}  // namespace
