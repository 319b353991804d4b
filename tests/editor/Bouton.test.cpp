/*
 * Checks the editor's knobs by building a Montage and acting on it: the pointer's angle for a
 * value, pixels sampled from renders, the label layout, double-click and drag on the slider, and
 * repaints after a host change. Values are set with regler and read back from the processor's
 * atomics, so each check covers the path from the knob to the value the engine reads. Pixel checks
 * compare colours with ecart against a tolerance.
 */
#include "tests/editor/Montage.h"

#include <cmath>

namespace
{
using corvide::essais::ecart;
using corvide::essais::Montage;
using corvide::essais::souris;

constexpr float pi = juce::MathConstants<float>::pi;

// Reads the processor's atomic at index i, so the check sees the value the engine uses, not the
// slider's.
float valeur(Montage& b, int i)
{
    return b.processeur.valeurs[static_cast<size_t>(i)]->load();
}

// The pointer sweeps from -0.75 pi to +0.75 pi, so a value halfway through the range points
// straight up. For drive (0 to 100), 50 maps to angle 0.
TEST(Bouton, AngleDuPointeur)
{
    Montage b;
    const struct
    {
        int bouton;
        double valeur;
        float angle;
    } cas[] = {
        {0, 0.0, -0.75f * pi},    {0, 100.0, 0.75f * pi},  {0, 50.0, 0.0f},
        {5, 1000.0, -0.75f * pi}, {5, 8000.0, 0.75f * pi}, {5, 2828.0, 0.0f},  // skewed: centre at 2828 Hz
        {1, 100.0, 0.0f},         {2, -30.0, -0.75f * pi}, {2, 12.0, 0.75f * pi},
    };
    for (const auto& c : cas)
        EXPECT_NEAR(b.bouton(c.bouton).angle(c.valeur), c.angle, 2e-4f) << c.bouton << " at " << c.valeur;
}

TEST(Bouton, PointeurPeintAuxDeuxBouts)
{
    Montage b;
    const juce::Colour pointeur(0xfff8fafcu);
    const auto origine = b.bouton(0).getPosition().toFloat();
    // The knob's centre is taken as (75.5, 82), and le places a point 20 pixels from it along
    // angle theta, measured clockwise from straight up.
    const float cx = origine.x + 75.5f, cy = origine.y + 82.0f;
    const auto le = [&](float theta) {
        return juce::Point<int>(int(std::floor(cx + std::sin(theta) * 20.0f)),
                                int(std::floor(cy - std::cos(theta) * 20.0f)));
    };

    for (const float bout : {0.0f, 100.0f})
    {
        b.regler("drive", bout);
        const auto im = b.rendu();
        const float ici = bout == 0.0f ? -0.75f * pi : 0.75f * pi;
        const auto p = le(ici), q = le(-ici);
        // At each end the pointer's pixel must match the pointer colour. The mirrored angle must
        // be far from it, which shows only one pointer is drawn.
        EXPECT_LE(ecart(im.getPixelAt(p.x, p.y), pointeur), 12) << bout;
        EXPECT_GT(ecart(im.getPixelAt(q.x, q.y), pointeur), 120) << bout;
    }
}

TEST(Bouton, TraitsCourtsEvitentLesGraduations)
{
    // Straight up: SUB has no graduation there (ticks at -45 and +45 degrees)
    // so its short tick is drawn; HARMONICS has "-10" 6.4 degrees away, so it
    // is not.
    Montage b;
    const auto im = b.rendu();
    const auto sousTitre = corvide::theme::actuelle->sousTitre;
    const auto haut = [&](int i) {
        const auto o = b.bouton(i).getPosition();
        // Samples 46 pixels above the assumed centre, straight up, where a short tick would be
        // drawn.
        return im.getPixelAt(o.x + 75, o.y + 36);
    };
    EXPECT_LE(ecart(haut(4), sousTitre), 12);
    EXPECT_GT(ecart(haut(2), sousTitre), 60);
}

TEST(Bouton, ToutTientDansLeBouton)
{
    // At the window's size (151 x 166) the ring labels stay inside the knob,
    // clear of the title above and of the value text below.
    Montage b;
    for (int i = 0; i < 8; ++i)
    {
        auto& k = b.bouton(i);
        const auto cadre = k.getLocalBounds().toFloat();
        EXPECT_LE(corvide::theme::policeTitre(12.5f).getStringWidthFloat(k.intitule), cadre.getWidth()) << i;
        EXPECT_LE(juce::Font(11.5f, juce::Font::bold).getStringWidthFloat(k.texteValeur(k.curseur.getValue())),
                  cadre.getWidth())
            << i;
        for (const auto& g : k.graduations)
        {
            const auto z = k.zoneEtiquette(g);
            EXPECT_TRUE(cadre.contains(z)) << k.intitule << " " << g.second << " " << z.toString();
            // Labels must stay between y 16 (below the title) and 137.18 (above the value text).
            EXPECT_GE(z.getY(), 16.0f) << k.intitule << " " << g.second;
            EXPECT_LE(z.getBottom(), 137.18f) << k.intitule << " " << g.second;
        }
    }
}

TEST(Bouton, GraduationSansEtiquette)
{
    // A graduation without a label draws its tick and nothing else.
    Montage b;
    OmbrelleEditor::Bouton k(b.processeur.parametres, "mix", "MIX", {{0.0, nullptr}, {100.0, "WET"}},
                             [](double) { return juce::String(); });
    k.setBounds(0, 0, 151, 166);
    // A null label gives a zone 4 pixels wide, the tick alone.
    EXPECT_FLOAT_EQ(k.zoneEtiquette({0.0, nullptr}).getWidth(), 4.0f);
    const auto im = k.createComponentSnapshot(k.getLocalBounds(), true, 1.0f);
    // At -0.75 pi, sin and cos are both -0.7071, so the tick at radius 46 lies down and to the
    // left of the centre.
    EXPECT_GT(im.getPixelAt(int(75.5f - 46.0f * 0.7071f), int(82.0f + 46.0f * 0.7071f)).getAlpha(), 200);
}

TEST(Bouton, DoubleClicRevientAuDefaut)
{
    Montage b;
    const struct
    {
        int bouton;
        const char* id;
        float autre;
        float defaut;
    } cas[] = {{0, "drive", 75.0f, 40.0f},
               {1, "frequence", 200.0f, 120.0f},
               {5, "ton", 1500.0f, 4000.0f},
               {6, "sortie", -6.0f, 0.0f}};
    for (const auto& c : cas)
    {
        b.regler(c.id, c.autre);
        ASSERT_FLOAT_EQ(valeur(b, c.bouton), c.autre);
        auto& curseur = b.bouton(c.bouton).curseur;
        // The event's last argument is a click count of 2, which makes it a double-click.
        curseur.mouseDoubleClick(souris(curseur, {45, 45}, {45, 45}, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_FLOAT_EQ(valeur(b, c.bouton), c.defaut) << c.id;
    }
}

TEST(Bouton, GlisserDe260PixelsCouvreLaPlage)
{
    Montage b;
    auto& curseur = b.bouton(0).curseur;
    const auto glisser = [&](float dy) {
        const juce::Point<float> depart(45, 60);
        curseur.mouseDown(souris(curseur, depart, depart));
        curseur.mouseDrag(souris(curseur, depart.translated(0, dy), depart));
        curseur.mouseUp(souris(curseur, depart.translated(0, dy), depart));
    };

    b.regler("drive", 40.0f);
    // The whole range spans 260 pixels, so moving up 130 adds 50: 40 + 50 = 90.
    glisser(-130.0f);  // half the range up
    EXPECT_NEAR(valeur(b, 0), 90.0f, 0.051f);
    glisser(-260.0f);  // stops at the top
    EXPECT_FLOAT_EQ(valeur(b, 0), 100.0f);
    glisser(260.0f);  // the whole range down
    EXPECT_FLOAT_EQ(valeur(b, 0), 0.0f);
    // Dragging further down past the bottom holds the value at 0.
    glisser(300.0f);
    EXPECT_FLOAT_EQ(valeur(b, 0), 0.0f);
}

TEST(Bouton, SuitLeParametre)
{
    // A change from the host reaches the knob and repaints it.
    Montage b;
    auto* rec = b.ecouter();
    b.regler("mix", 25.0f);
    EXPECT_DOUBLE_EQ(b.bouton(7).curseur.getValue(), 25.0);
    ASSERT_FALSE(rec->zones.empty());
    // The last repainted area must be knob 7's whole bounds.
    EXPECT_EQ(rec->zones.back(), b.bouton(7).getBounds());
    b.ecouter(false);
}
}  // namespace
