/*
 * Tests for the editor's auto button, which drive the processor's automatic-adjustment engine
 * through clicks and check the engine's state, the button's label, its progress value and its
 * painted pixels. Each test builds a fresh Montage and reaches the button and engine through it.
 * Most call prepareToPlay at 48 kHz with 480-sample blocks before clicking, because an unprepared
 * processor makes the attempt fail. Label and progress are checked after a click, after rafraichir
 * or after the editor's timerCallback, so tests often write the engine state directly and then
 * call rafraichir.
 */
#include "tests/editor/Montage.h"
#include "processor/Texte.h"

#include <cmath>

namespace
{
using corvide::autoreglage::Auto;
using corvide::essais::ecart;
using corvide::essais::Montage;
using corvide::essais::souris;

using corvide::textes::utf8;

// Plays `secondes` of a 55 Hz sine at 48 kHz through the processor.
void jouer(OmbrelleProcessor& p, double secondes)
{
    juce::AudioBuffer<float> bloc(2, 480);
    juce::MidiBuffer midi;
    // Rounded rather than truncated, so 1.2 s gives exactly 1.2 × 48000 / 480 = 120 blocks.
    const int blocs = int(std::lround(secondes * 48000.0 / 480.0));
    // Static, so a second call carries the sine on without a phase jump: 4.8 s after 1.2 s plays
    // as one 6 s tone. It keeps counting across tests in the same process.
    static int phase = 0;
    for (int k = 0; k < blocs; ++k)
    {
        for (int i = 0; i < 480; ++i, ++phase)
        {
            // The same sample goes to both channels.
            const float s = 0.5f * float(std::sin(2.0 * juce::MathConstants<double>::pi * 55.0 * phase / 48000.0));
            bloc.setSample(0, i, s);
            bloc.setSample(1, i, s);
        }
        p.processBlock(bloc, midi);
    }
}

// The default point lies inside the button. A release alone is enough to act, so no mouseDown is
// sent.
void cliquer(OmbrelleEditor::BoutonAuto& b, juce::Point<float> ou = {89, 15})
{
    b.mouseUp(souris(b, ou, ou));
}

// The button as painted, in its own coordinates.
juce::Image peindre(Montage& montage)
{
    auto& b = montage.boutonAuto();
    // The snapshot is taken at scale 1, so image pixels match the button's local coordinates.
    return b.createComponentSnapshot(b.getLocalBounds(), true, 1.0f);
}

TEST(BoutonAuto, EtatsDeLEcoute)
{
    Montage montage;
    auto& b = montage.boutonAuto();
    auto& moteurAuto = montage.processeur.reglageAuto;
    const auto& pal = corvide::theme::sombre;
    EXPECT_EQ(b.libelle, "AUTO");

    montage.processeur.prepareToPlay(48000.0, 480);
    cliquer(b);
    EXPECT_EQ(moteurAuto.etat.load(), Auto::ecoute);
    EXPECT_EQ(moteurAuto.parametres, &montage.processeur.parametres);
    EXPECT_EQ(b.libelle, utf8("LANCE LA LECTURE…"));
    EXPECT_FLOAT_EQ(b.progression, 0.0f);
    auto im = peindre(montage);
    // At zero progress the left part of the button still shows the plain surface.
    EXPECT_EQ(im.getPixelAt(20, 15), pal.surface);

    // 1.2 s of sound out of 6: a fifth of the way, five seconds to go.
    jouer(montage.processeur, 1.2);
    // The engine's progress reaches the button only through the editor's timer.
    montage.editeur->timerCallback();
    EXPECT_EQ(b.libelle, utf8("ÉCOUTE… 5 s"));
    EXPECT_NEAR(b.progression, 0.2f, 1e-6f);
    im = peindre(montage);
    const auto rempli = im.getPixelAt(20, 15);
    // x = 20 lies in the filled fifth, so it must differ from the surface and lean blue. x = 150
    // lies past the fill and stays plain.
    EXPECT_GT(ecart(rempli, pal.surface), 60);
    EXPECT_GT(rempli.getBlue(), rempli.getRed());
    EXPECT_EQ(im.getPixelAt(150, 15), pal.surface);

    // The window is full: the label announces the analysis.
    jouer(montage.processeur, 4.8);
    montage.editeur->timerCallback();
    EXPECT_EQ(moteurAuto.etat.load(), Auto::ecoute);
    EXPECT_EQ(b.libelle, utf8("CALCUL…"));
    EXPECT_FLOAT_EQ(b.progression, 1.0f);

    // A click while listening stops it.
    cliquer(b);
    EXPECT_EQ(moteurAuto.etat.load(), Auto::repos);
    EXPECT_EQ(b.libelle, "AUTO");
    EXPECT_EQ(moteurAuto.getStatut(), utf8("Auto arrêté."));
}

TEST(BoutonAuto, LibelleEtFondParEtat)
{
    Montage montage;
    auto& b = montage.boutonAuto();
    auto& moteurAuto = montage.processeur.reglageAuto;
    const auto& pal = corvide::theme::sombre;
    montage.processeur.prepareToPlay(48000.0, 480);

    // The fills' colours where x = 160 lies along their horizontal gradients.
    const float t = (160.5f - 0.5f) / 177.0f;
    const auto progres =
        juce::Colour(0xff8b5cf6u).interpolatedWith(juce::Colour(0xff6d28d9u), t).withAlpha(uint8_t(0x8c));
    const auto annuler = juce::Colour(0xff7c3aedu).interpolatedWith(juce::Colour(0xff3b0f7au), t);
    const struct
    {
        int etat;
        const char* libelle;
        juce::Colour aDroite;  // well right of the label
    } cas[] = {
        {Auto::repos, "AUTO", pal.surface},
        {Auto::calcul, "CALCUL…", pal.surface.overlaidWith(progres)},
        {Auto::applique, "ANNULER L'AUTO", annuler},
        {Auto::echec, "AUTO", pal.surface},
    };
    for (const auto& c : cas)
    {
        // The state is written straight into the engine; rafraichir copies it into etatAffiche and
        // the label.
        moteurAuto.etat = c.etat;
        b.rafraichir();
        EXPECT_EQ(b.etatAffiche, c.etat);
        EXPECT_EQ(b.libelle, utf8(c.libelle));
        // A tolerance of 4 absorbs rounding along the gradient.
        EXPECT_LE(ecart(peindre(montage).getPixelAt(160, 15), c.aDroite), 4) << c.libelle;
    }

    // Under the mouse the idle button lightens.
    moteurAuto.etat = Auto::repos;
    b.rafraichir();
    // Entering and leaving toggle the hover look; the exit point lies outside the button.
    b.mouseEnter(souris(b, {10, 10}, {10, 10}));
    EXPECT_EQ(peindre(montage).getPixelAt(160, 15), pal.surfaceHaute);
    b.mouseExit(souris(b, {-10, 10}, {-10, 10}));
    EXPECT_EQ(peindre(montage).getPixelAt(160, 15), pal.surface);
}

TEST(BoutonAuto, EchecPuisNouvelEssai)
{
    Montage montage;
    auto& b = montage.boutonAuto();
    auto& moteurAuto = montage.processeur.reglageAuto;

    // Not prepared by the host yet: the attempt fails at once.
    cliquer(b);
    EXPECT_EQ(moteurAuto.etat.load(), Auto::echec);
    EXPECT_EQ(b.libelle, "AUTO");
    // The failure is reported through the engine's status text, while the label returns to "AUTO".
    EXPECT_EQ(moteurAuto.getStatut(), utf8("Auto : le plugin n'est pas encore prêt : relance la lecture."));

    // After a failure the next click starts listening.
    montage.processeur.prepareToPlay(48000.0, 480);
    cliquer(b);
    // A failed state does not block the next start.
    EXPECT_EQ(moteurAuto.etat.load(), Auto::ecoute);
}

TEST(BoutonAuto, ClicsSansEffet)
{
    Montage montage;
    auto& b = montage.boutonAuto();
    auto& moteurAuto = montage.processeur.reglageAuto;
    montage.processeur.prepareToPlay(48000.0, 480);

    // Released outside the button: nothing happens.
    for (const juce::Point<float> dehors : {juce::Point<float>(-4, 10), {185, 10}, {50, 34}, {50, -1}})
    {
        // Each point lies just past one edge. parametres staying null shows the engine was never
        // started.
        cliquer(b, dehors);
        EXPECT_EQ(moteurAuto.etat.load(), Auto::repos);
        EXPECT_EQ(moteurAuto.parametres, nullptr);
    }

    // During the analysis a click changes nothing.
    moteurAuto.etat = Auto::calcul;
    // In calcul the click is ignored and the label stays.
    cliquer(b);
    EXPECT_EQ(moteurAuto.etat.load(), Auto::calcul);
    EXPECT_EQ(b.libelle, utf8("CALCUL…"));
}

// Hosts and users open context menus with the right button: only the left
// button clicks. In every state, a click with any other button changes nothing.
TEST(BoutonAuto, SeulLeBoutonGaucheClique)
{
    const struct
    {
        const char* nom;
        juce::ModifierKeys touches;
    } boutons[] = {
        {"right", juce::ModifierKeys::rightButtonModifier},
        {"middle", juce::ModifierKeys::middleButtonModifier},
        {"ctrl-left", juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)},
    };
    // Every state is crossed with every button, each on a fresh Montage so nothing carries over
    // between cases.
    for (const int etat :
         {int(Auto::repos), int(Auto::ecoute), int(Auto::calcul), int(Auto::applique), int(Auto::echec)})
        for (const auto& bouton : boutons)
        {
            // Ctrl with the left button opens the context menu only where that
            // is the system's habit.
            if (juce::String(bouton.nom) == "ctrl-left" && !bouton.touches.isPopupMenu())
                continue;

            Montage montage;
            auto& b = montage.boutonAuto();
            auto& moteurAuto = montage.processeur.reglageAuto;
            montage.processeur.prepareToPlay(48000.0, 480);
            // Setting up values to undo (drive 40 before, 70 now) and a known status makes any
            // accepted click visible: an undo would restore 40, and a start or stop would rewrite
            // the status.
            moteurAuto.avant = {{"drive", 40.0f}};
            montage.regler("drive", 70.0f);
            moteurAuto.setStatut("Auto : essai.");
            moteurAuto.etat = etat;
            b.rafraichir();
            const auto libelle = b.libelle;

            const juce::Point<float> ou(89, 15);
            // Both press and release carry the non-left modifiers.
            b.mouseDown(souris(b, ou, ou, bouton.touches));
            b.mouseUp(souris(b, ou, ou, bouton.touches));
            EXPECT_EQ(moteurAuto.etat.load(), etat) << bouton.nom << " in state " << etat;
            EXPECT_EQ(moteurAuto.parametres, nullptr) << bouton.nom << " in state " << etat;
            // valeurs[0] holds drive's value, which regler set to 70.
            EXPECT_FLOAT_EQ(montage.processeur.valeurs[0]->load(), 70.0f) << bouton.nom << " in state " << etat;
            EXPECT_EQ(moteurAuto.getStatut(), "Auto : essai.") << bouton.nom << " in state " << etat;
            EXPECT_EQ(b.libelle, libelle) << bouton.nom << " in state " << etat;
        }
}

TEST(BoutonAuto, AnnulerRevientAuxReglagesDAvant)
{
    Montage montage;
    auto& b = montage.boutonAuto();
    auto& moteurAuto = montage.processeur.reglageAuto;
    // No listening took place, so the parameters the undo writes into are set by hand.
    moteurAuto.parametres = &montage.processeur.parametres;
    moteurAuto.avant = {{"drive", 40.0f}};
    montage.regler("drive", 70.0f);
    moteurAuto.etat = Auto::applique;
    b.rafraichir();
    EXPECT_EQ(b.libelle, "ANNULER L'AUTO");

    cliquer(b);
    EXPECT_EQ(moteurAuto.etat.load(), Auto::repos);
    // Undo wrote the value stored in avant back into drive.
    EXPECT_FLOAT_EQ(montage.processeur.valeurs[0]->load(), 40.0f);
    EXPECT_EQ(b.libelle, "AUTO");
}

TEST(BoutonAuto, RafraichirNeRepeintQueSurChangement)
{
    Montage montage;
    auto& b = montage.boutonAuto();
    auto& moteurAuto = montage.processeur.reglageAuto;
    montage.processeur.prepareToPlay(48000.0, 480);
    cliquer(b);

    // ecouter returns a recorder of the zones repainted from now on.
    auto* rec = montage.ecouter();
    b.rafraichir();
    // Nothing changed since the click, so no repaint was asked for.
    EXPECT_TRUE(rec->zones.empty());

    const auto ecrire = [&](double part) {
        rec->zones.clear();
        // ecrits is set as a share of capacite, as if that much sound had been recorded.
        moteurAuto.ecrits = int(part * moteurAuto.capacite());
        b.rafraichir();
        return rec->zones.size();
    };
    EXPECT_EQ(ecrire(0.05), 1u);  // new label: "ÉCOUTE… 6 s"
    EXPECT_EQ(rec->zones[0], b.getBounds());
    EXPECT_EQ(ecrire(0.053), 0u);  // less than 0.4 % more: not worth a repaint
    // The step from 0.05 to 0.06 is over the threshold, so the whole button repaints once.
    EXPECT_EQ(ecrire(0.06), 1u);
    // Progress is ecrits / capacite, with ecrits already truncated to an int.
    EXPECT_FLOAT_EQ(b.progression, float(int(0.06 * moteurAuto.capacite())) / float(moteurAuto.capacite()));
    // Stops recording repaint zones.
    montage.ecouter(false);
}
}  // namespace
