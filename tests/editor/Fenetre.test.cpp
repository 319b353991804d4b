#include "tests/editor/Montage.h"

#include "editor/Logo.h"

namespace
{
using corvide::essais::compter;
using corvide::essais::ecart;
using corvide::essais::Montage;
using R = juce::Rectangle<int>;

TEST(Fenetre, Disposition)
{
    Montage b;
    auto& e = *b.editeur;
    EXPECT_EQ(e.getWidth(), 980);
    EXPECT_EQ(e.getHeight(), 572);
    EXPECT_FALSE(e.isResizable());
    EXPECT_EQ(e.zoneEntete, R(16, 12, 948, 36));
    EXPECT_EQ(e.zonePanneau, R(16, 56, 948, 418));
    EXPECT_EQ(e.zoneDiagramme, R(70, 118, 328, 318));
    EXPECT_EQ(e.zoneStatut, R(22, 482, 936, 20));
    EXPECT_EQ(b.boutonAuto().getBounds(), R(786, 15, 178, 30));

    const int colonnes[] = {414, 537, 660, 783};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(b.bouton(i).getBounds(), R(colonnes[i % 4], i < 4 ? 82 : 276, 151, 166)) << i;
        EXPECT_EQ(b.bouton(i).curseur.getBounds(), R(30, 37, 90, 90)) << i;
    }
}

TEST(Fenetre, RectangleDuLogo)
{
    juce::Image im(juce::Image::ARGB, 200, 60, true);
    juce::Graphics g(im);
    const auto r = corvide::logo::dessinerLogo(g, {16.0f, 30.0f}, 15.0f, juce::Colours::white, 1.0f);
    EXPECT_FLOAT_EQ(r.getX(), 16.0f);
    EXPECT_FLOAT_EQ(r.getY(), 18.75f);
    EXPECT_NEAR(r.getWidth(), 151.6f, 0.05f);
    EXPECT_FLOAT_EQ(r.getHeight(), 22.5f);
}

TEST(Fenetre, OpaciteDuLogo)
{
    // At half opacity the wordmark's alpha and the icon's are halved.
    const auto dessiner = [](float opacite) {
        juce::Image im(juce::Image::ARGB, 200, 60, true);
        juce::Graphics g(im);
        corvide::logo::dessinerLogo(g, {16.0f, 30.0f}, 15.0f, juce::Colours::white, opacite);
        return im;
    };
    const auto plein = dessiner(1.0f), demi = dessiner(0.5f);
    int mot = 0, icone = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (plein.getPixelAt(x, y).getAlpha() == 255)
            {
                EXPECT_NEAR(demi.getPixelAt(x, y).getAlpha(), 128, 1) << x << ", " << y;
                ++(x < 44 ? icone : mot);
            }
    EXPECT_GT(icone, 50);
    EXPECT_GT(mot, 300);
}

TEST(Fenetre, FormesDuLogo)
{
    // The icon's ink runs from the round start cap of the lowest wave to the
    // end cap, from y = 10 to 90; the wordmark fills its stated box.
    const auto icone = corvide::logo::icone().getBounds();
    EXPECT_NEAR(icone.getX(), 4.5f, 0.05f);
    EXPECT_NEAR(icone.getRight(), 95.5f, 0.05f);
    EXPECT_NEAR(icone.getY(), 10.0f, 0.05f);
    EXPECT_NEAR(icone.getBottom(), 90.0f, 0.05f);
    const auto mot = corvide::logo::mot().getBounds();
    EXPECT_NEAR(mot.getX(), 73.0f, 0.5f);
    EXPECT_NEAR(mot.getRight(), 6112.0f, 0.5f);
    EXPECT_NEAR(mot.getY(), -816.0f, 0.5f);
    EXPECT_NEAR(mot.getBottom(), 16.0f, 0.5f);
    EXPECT_TRUE(corvide::logo::icone().isUsingNonZeroWinding());

    // Counters are open: the middle of the O is not ink.
    EXPECT_FALSE(corvide::logo::mot().contains(73.0f + 420.0f, -375.0f));
    EXPECT_TRUE(corvide::logo::mot().contains(73.0f + 60.0f, -375.0f));
}

TEST(Fenetre, CheminSvgRefuse)
{
    EXPECT_TRUE(corvide::logo::lireCheminSvg("").isEmpty());
    EXPECT_TRUE(corvide::logo::lireCheminSvg("\"/><path d=\"M 0 0 L 1 1 Z").isEmpty());
    const auto p = corvide::logo::lireCheminSvg("M 0 0 L 10 0 L 10 10 Z");
    EXPECT_FALSE(p.isEmpty());
    EXPECT_EQ(p.getBounds(), juce::Rectangle<float>(0, 0, 10, 10));
}

// What changes with the theme and what does not.
TEST(Fenetre, DeuxThemes)
{
    const auto& sombre = corvide::theme::sombre;
    const auto& clair = corvide::theme::clair;

    Montage b;
    b.editeur->appliquerTheme(true);
    EXPECT_EQ(corvide::theme::actuelle, &sombre);
    const auto imSombre = b.rendu();
    b.editeur->appliquerTheme(false);
    EXPECT_EQ(corvide::theme::actuelle, &clair);
    const auto imClair = b.rendu();

    // Window background.
    EXPECT_EQ(imSombre.getPixelAt(4, 4), sombre.arrierePlan);
    EXPECT_EQ(imClair.getPixelAt(4, 4), clair.arrierePlan);
    EXPECT_EQ(imSombre.getPixelAt(975, 565), sombre.arrierePlan);

    // Auto button fill, left of its sparkle.
    EXPECT_EQ(imSombre.getPixelAt(796, 30), sombre.surface);
    EXPECT_EQ(imClair.getPixelAt(796, 30), clair.surface);

    // Panel gradient ends, right of the title block and left of the rail, where
    // the sheen has faded: only the faint grain lies on them.
    for (const auto* im : {&imSombre, &imClair})
    {
        EXPECT_LE(ecart(im->getPixelAt(930, 58), sombre.panneauHaut), 6);
        EXPECT_LE(ecart(im->getPixelAt(930, 472), sombre.panneauBas), 6);
    }

    // Wordmark: white on dark, near-black on light, right of the icon.
    const R mot(46, 20, 125, 20);
    EXPECT_GT(compter(imSombre, mot, sombre.logo, 2), 80);
    EXPECT_GT(compter(imClair, mot, clair.logo, 2), 80);
    EXPECT_EQ(compter(imClair, mot, sombre.logo, 2), 0);

    // The icon does not change: lavender at its lower left, deep violet at its
    // upper right.
    for (const auto* im : {&imSombre, &imClair})
    {
        const auto basGauche = im->getPixelAt(19, 34);
        const auto hautDroite = im->getPixelAt(39, 20);
        EXPECT_LT(ecart(basGauche, juce::Colour(0xffc4b5fdu)), ecart(basGauche, juce::Colour(0xff6d28d9u)));
        EXPECT_LT(ecart(hautDroite, juce::Colour(0xff6d28d9u)), ecart(hautDroite, juce::Colour(0xffc4b5fdu)));
    }
    EXPECT_EQ(imSombre.getPixelAt(19, 34), imClair.getPixelAt(19, 34));

    // The panel, its knobs and the diagram are the same in both; only the
    // rounded corners show the background through.
    const auto P = b.editeur->zonePanneau;
    int differents = 0;
    for (int y = P.getY(); y < P.getBottom(); ++y)
        for (int x = P.getX(); x < P.getRight(); ++x)
        {
            const bool coin =
                (x < P.getX() + 5 || x >= P.getRight() - 5) && (y < P.getY() + 5 || y >= P.getBottom() - 5);
            if (!coin && imSombre.getPixelAt(x, y) != imClair.getPixelAt(x, y))
                ++differents;
        }
    EXPECT_EQ(differents, 0);
}

TEST(Fenetre, GrainIdentiqueAChaquePeinture)
{
    Montage b;
    const auto a = b.rendu();
    const auto c = b.rendu();
    const auto P = b.editeur->zonePanneau;
    for (int y = P.getY(); y < P.getBottom(); y += 3)
        for (int x = P.getX(); x < P.getRight(); x += 7)
            ASSERT_EQ(a.getPixelAt(x, y), c.getPixelAt(x, y)) << x << ", " << y;
}

TEST(Fenetre, ThemeSuitLeBureau)
{
    // The timer polls the desktop about once a second (every 30th tick).
    Montage b;
    const bool bureau = corvide::theme::estSombre();
    b.editeur->appliquerTheme(!bureau);
    b.editeur->suivi.etatSombre = !bureau;

    for (int i = 0; i < 29; ++i)
        b.editeur->timerCallback();
    EXPECT_EQ(corvide::theme::actuelle, bureau ? &corvide::theme::clair : &corvide::theme::sombre);
    b.editeur->timerCallback();
    EXPECT_EQ(corvide::theme::actuelle, bureau ? &corvide::theme::sombre : &corvide::theme::clair);
    EXPECT_EQ(b.editeur->suivi.etatSombre, bureau);
}

TEST(Fenetre, InfobullesClaires)
{
    Montage b;
    b.editeur->appliquerTheme(false);
    auto& laf = b.editeur->infobulles.getLookAndFeel();
    EXPECT_EQ(&laf, &b.editeur->apparence);
    EXPECT_EQ(laf.findColour(juce::TooltipWindow::backgroundColourId), corvide::theme::clair.surface);
    EXPECT_EQ(laf.findColour(juce::TooltipWindow::textColourId), corvide::theme::clair.encre);
    EXPECT_EQ(laf.findColour(juce::TooltipWindow::outlineColourId), corvide::theme::clair.bordure);
    b.editeur->appliquerTheme(true);
    EXPECT_NE(&b.editeur->infobulles.getLookAndFeel(), &b.editeur->apparence);
}

TEST(Fenetre, EditeurDuProcesseur)
{
    OmbrelleProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> e(p.createEditor());
    EXPECT_NE(dynamic_cast<OmbrelleEditor*>(e.get()), nullptr);
}
}  // namespace
