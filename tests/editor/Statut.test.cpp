/*
 * Tests the window's status line, which `ligneStatut` splits into a level text on the left and an
 * Auto text on the right with a failure flag. With no Auto status, the level text takes its long
 * form, with oversampling and latency. Once Auto has something to say, the level text shrinks to
 * the level alone. The rendering tests count pixels in the right-hand part of the status area to
 * check which palette colour the Auto text is drawn in, and that a very long Auto text stays clear
 * of the level text.
 */
#include "tests/editor/Montage.h"
#include "processor/Texte.h"

namespace
{
using corvide::autoreglage::Auto;
using corvide::essais::compter;
using corvide::essais::Montage;

using corvide::textes::utf8;

TEST(Statut, FormeLongue)
{
    Montage b;
    auto& e = *b.editeur;
    const struct
    {
        float niveau;
        const char* attendu;
    } cas[] = {
        {-150.0f, "Harmoniques ajoutées — · suréchantillonnage ×8 · aucune latence"},
        {-99.0f, "Harmoniques ajoutées — · suréchantillonnage ×8 · aucune latence"},
        {-98.5f, "Harmoniques ajoutées −98,5 dB · suréchantillonnage ×8 · aucune latence"},
        {3.5f, "Harmoniques ajoutées +3,5 dB · suréchantillonnage ×8 · aucune latence"},
    };
    // Both -150 and -99 show a dash, so the level reads as absent at -99 dB and below. At -98.5 a
    // figure already appears, with a Unicode minus and a decimal comma. No Auto status is ever set
    // here, so every case expects the long form and an empty Auto text.
    for (const auto& c : cas)
    {
        e.niveauHarmoniquesAffiche = c.niveau;
        const auto l = e.ligneStatut();
        EXPECT_EQ(l.niveaux, utf8(c.attendu));
        EXPECT_TRUE(l.textAuto.isEmpty());
    }
}

// The short form, with the Auto text on the right: in the warning colour after
// a failure, in the light accent otherwise.
TEST(Statut, FormeCourteAvecLAuto)
{
    for (const bool sombre : {true, false})
    {
        Montage b(sombre);
        // The palette is read after the Montage is built, and building it has already applied the
        // theme for `sombre`.
        const auto& pal = *corvide::theme::actuelle;
        auto& moteurAuto = b.processeur.reglageAuto;
        const juce::Rectangle<int> droite(600, 482, 358, 20);

        // A click on Auto straight after construction, with nothing played yet, leaves the engine
        // in `echec`. The press and release are at the same point, so the event does not count as
        // a drag.
        b.boutonAuto().mouseUp(corvide::essais::souris(b.boutonAuto(), {80, 15}, {80, 15}));
        ASSERT_EQ(moteurAuto.etat.load(), Auto::echec);
        auto l = b.editeur->ligneStatut();
        EXPECT_EQ(l.niveaux, utf8("Harmoniques ajoutées —"));
        EXPECT_EQ(l.textAuto, utf8("Auto : le plugin n'est pas encore prêt : relance la lecture."));
        EXPECT_TRUE(l.echec);
        auto im = b.rendu();
        EXPECT_GT(compter(im, droite, pal.alerte, 8), 10) << sombre;
        EXPECT_EQ(compter(im, droite, pal.accentClair, 8), 0) << sombre;

        // Putting the engine back to rest with a plain status clears the failure flag, so the same
        // strip must now show the light accent and no warning colour.
        moteurAuto.etat = Auto::repos;
        moteurAuto.setStatut(utf8("Auto arrêté."));
        b.editeur->niveauHarmoniquesAffiche = -12.0f;
        l = b.editeur->ligneStatut();
        EXPECT_EQ(l.niveaux, utf8("Harmoniques ajoutées −12,0 dB"));
        EXPECT_FALSE(l.echec);
        im = b.rendu();
        EXPECT_GT(compter(im, droite, pal.accentClair, 8), 10) << sombre;
        EXPECT_EQ(compter(im, droite, pal.alerte, 8), 0) << sombre;
    }
}

TEST(Statut, TexteAutoTropLongSerre)
{
    // A very long Auto text is squeezed and cut; it never spills over the
    // level text on the left.
    Montage b;
    const auto& pal = *corvide::theme::actuelle;
    b.processeur.reglageAuto.setStatut(juce::String::repeatedString("analyse terminée ", 20));
    const auto im = b.rendu();
    const auto S = b.editeur->zoneStatut;
    const juce::Font plain(11.0f);
    // The left strip is the level text's width at 11 points, rounded up, plus 24 pixels. For
    // example, a text 150.2 px wide gives 151 + 24 = 175 px in which no accent pixel may appear,
    // while the rest of the status area must hold more than ten.
    const int ws = int(std::ceil(plain.getStringWidthFloat(b.editeur->ligneStatut().niveaux)));
    EXPECT_EQ(compter(im, {S.getX(), S.getY(), ws + 24, S.getHeight()}, pal.accentClair, 8), 0);
    EXPECT_GT(compter(im, {S.getX() + ws + 24, S.getY(), S.getWidth() - ws - 24, S.getHeight()}, pal.accentClair, 8),
              10);
}
}  // namespace
