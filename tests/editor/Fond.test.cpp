#include "tests/editor/Montage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using corvide::essais::Montage;
using R = juce::Rectangle<int>;

juce::Image rendu(Montage& b, float echelle)
{
    return b.editeur->createComponentSnapshot(b.editeur->getLocalBounds(), true, echelle);
}

// The first pixel where two renders differ, or none.
juce::String premiereDifference(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return "sizes or formats differ";
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (std::memcmp(da.getPixelPointer(x, y), db.getPixelPointer(x, y), static_cast<size_t>(da.pixelStride))
                != 0)
                return juce::String(x) + ", " + juce::String(y) + ": " + da.getPixelColour(x, y).toString() + " for "
                       + db.getPixelColour(x, y).toString();
    return {};
}

// The largest difference of a channel between two renders of one size.
int plusGrandEcart(const juce::Image& a, const juce::Image& b)
{
    int m = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            m = std::max({m, corvide::essais::ecart(p, q), std::abs(int(p.getAlpha()) - int(q.getAlpha()))});
        }
    return m;
}

// What the window shows in a state: settings, readings and Auto.
struct Etat
{
    const char* nom;
    std::function<void(Montage&)> preparer;
};

void jouer(Montage& b, float creteDb, float harmoniquesDb)
{
    auto& e = *b.editeur;
    b.processeur.creteBloc = std::pow(10.0f, creteDb / 20.0f);
    b.processeur.moteur.niveauHarmoniquesDb = harmoniquesDb;
    double t = e.dernierTopMs;
    for (int i = 0; i < 30; ++i)
    {
        b.processeur.nbBlocs.fetch_add(1);
        e.top(t += 33.0);
    }
}

const std::vector<Etat>& etats()
{
    static const std::vector<Etat> v = {
        {"at rest", [](Montage&) {}},
        {"playing, Auto listening",
         [](Montage& b) {
             b.processeur.reglageAuto.etat = corvide::autoreglage::Auto::ecoute;
             b.processeur.reglageAuto.setStatut("Auto : j'écoute.");
             jouer(b, -9.0f, -16.0f);
         }},
        {"warm settings, playing",
         [](Montage& b) {
             b.regler("drive", 55.0f);
             b.regler("frequence", 90.0f);
             b.regler("caractere", 70.0f);
             b.regler("ton", 3000.0f);
             jouer(b, -7.5f, -14.0f);
         }},
        {"harmonics off, markers at the ends",
         [](Montage& b) {
             b.regler("harmoniques", -30.0f);
             b.regler("frequence", 250.0f);
             b.regler("ton", 1000.0f);
             b.regler("sortie", -24.0f);
         }},
    };
    return v;
}

TEST(Fond, LeCheminEnCacheRendLesMemesPixels)
{
    // The static layers painted once into their image and the moving parts
    // over them give, to the byte, what painting every layer gives, in both
    // themes, at 100 % and at 200 %.
    for (const bool sombre : {true, false})
        for (const auto& etat : etats())
            for (const float echelle : {1.0f, 2.0f})
            {
                Montage b(sombre);
                etat.preparer(b);
                b.editeur->majDiagramme();
                b.editeur->utiliserCaches(false);
                const auto sansCache = rendu(b, echelle);
                b.editeur->utiliserCaches(true);
                const auto avecCache = rendu(b, echelle);
                EXPECT_EQ(premiereDifference(avecCache, sansCache), "")
                    << etat.nom << (sombre ? ", dark" : ", light") << " at " << echelle;
                // Painted again from the cache, without redrawing it.
                EXPECT_EQ(premiereDifference(rendu(b, echelle), sansCache), "") << etat.nom;
            }
}

TEST(Fond, ChaqueChangementRedessineSaCouche)
{
    // Which change redraws the static layers: a change of theme, of scale or
    // of size, a move of the crossover or of the tone (whose markers and
    // tinted band are in them); not any other setting, nor the readings, nor
    // Auto. After each change the cached render still matches the render of
    // every layer.
    Montage b;
    auto& e = *b.editeur;
    float echelle = 1.0f;
    const struct
    {
        const char* quoi;
        std::function<void()> changer;
        int redessine;
    } cas[] = {
        {"nothing", [] {}, 0},
        {"the drive", [&] { b.regler("drive", 80.0f); }, 0},
        {"the readings", [&] { jouer(b, -6.0f, -12.0f); }, 0},
        {"Auto", [&] { b.processeur.reglageAuto.setStatut("Auto : essai."); }, 0},
        {"the crossover", [&] { b.regler("frequence", 150.0f); }, 1},
        {"the tone", [&] { b.regler("ton", 5000.0f); }, 1},
        {"the theme", [&] { e.appliquerTheme(false); }, 1},
        {"the theme back", [&] { e.appliquerTheme(true); }, 1},
        {"the scale", [&] { echelle = 2.0f; }, 1},
        {"the size", [&] { e.setSize(990, 580); }, 1},
    };

    rendu(b, echelle);
    for (const auto& c : cas)
    {
        const int avant = e.nbPeinturesFond;
        c.changer();
        e.majDiagramme();
        const auto avecCache = rendu(b, echelle);
        EXPECT_EQ(e.nbPeinturesFond - avant, c.redessine) << c.quoi;

        e.utiliserCaches(false);
        EXPECT_EQ(premiereDifference(avecCache, rendu(b, echelle)), "") << c.quoi;
        e.utiliserCaches(true);
    }
}

TEST(Fond, LesZonesDUnTopSuffisent)
{
    // A track plays, then stops: after each tick, repainting only the zones
    // the tick asked for leaves the window's picture as a full paint would,
    // with the cache and without. (Within one level: a path filled in a
    // clip covers the clip's last column a hair less than a full paint
    // does; a zone left out shows the old glow, level or text instead.)
    for (const bool caches : {true, false})
    {
        Montage b;
        auto& e = *b.editeur;
        e.utiliserCaches(caches);
        auto image = rendu(b, 1.0f);
        double t = e.dernierTopMs;
        for (int i = 0; i < 40; ++i)
        {
            if (i < 20)
            {
                b.processeur.creteBloc = i % 2 == 0 ? 0.5f : 0.1f;
                b.processeur.moteur.niveauHarmoniquesDb = i % 3 == 0 ? -12.0f : -30.0f;
                b.processeur.nbBlocs.fetch_add(1);
            }
            auto* rec = b.ecouter();
            e.top(t += 33.0);
            juce::RectangleList<int> zones;
            for (const auto& z : rec->zones)
                zones.add(z);
            b.ecouter(false);
            {
                juce::Graphics g(image);
                if (g.reduceClipRegion(zones))
                    e.paintEntireComponent(g, true);
            }
            EXPECT_LE(plusGrandEcart(image, rendu(b, 1.0f)), 1) << "tick " << i << (caches ? ", cached" : "");
        }
    }
}

TEST(Fond, NetA200Pourcent)
{
    // At 200 % the cache has twice the window's pixels in each direction: a
    // knob's title is as sharp as when painted directly, not an enlarged
    // 100 % picture (which would have two-pixel steps everywhere).
    Montage b;
    b.editeur->utiliserCaches(true);
    const auto double_ = rendu(b, 2.0f);
    ASSERT_EQ(b.editeur->fond.getWidth(), 2 * b.editeur->getWidth());
    ASSERT_EQ(b.editeur->fond.getHeight(), 2 * b.editeur->getHeight());
    const auto titre = b.bouton(0).getBounds().withHeight(16) * 2;
    int pasImpairs = 0;
    for (int y = titre.getY(); y < titre.getBottom(); ++y)
        for (int x = titre.getX() + 1; x < titre.getRight(); x += 2)
            pasImpairs += double_.getPixelAt(x, y) != double_.getPixelAt(x - 1, y);
    EXPECT_GT(pasImpairs, 50);
}
}  // namespace
