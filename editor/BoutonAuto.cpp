/*
 * A pill-shaped button that drives the processor's Auto engine (reglageAuto). A left click
 * released over the button starts, stops or cancels according to the engine's state. rafraichir
 * copies the engine's label, progress and state into the button and repaints only when they
 * changed, and paint draws one of three looks from those copies: a purple gradient once settings
 * are applied, a progress fill while listening or computing, or a plain pill with a sparkle left
 * of the label.
 */
#include "editor/OmbrelleEditor.h"

#include "processor/OmbrelleProcessor.h"

#include <cmath>

using corvide::autoreglage::Auto;

namespace
{
float progressionDe(const Auto& a)
{
    // Progress is the count written (ecrits) over the capacity; a capacity of 0 or less gives 0
    // rather than dividing by it.
    const int capacite = a.capacite();
    if (capacite <= 0)
        return 0.0f;
    return static_cast<float>(a.ecrits.load()) / static_cast<float>(capacite);
}
}  // namespace

OmbrelleEditor::BoutonAuto::BoutonAuto(OmbrelleProcessor& p) : processeur(&p)
{
    setTooltip(juce::String::fromUTF8(
        "Auto : lance la lecture et clique. Il écoute ta piste 6 secondes, puis règle les boutons d'après le son. "
        "Clique encore pour revenir aux réglages d'avant."));
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

OmbrelleEditor::BoutonAuto::~BoutonAuto() = default;

void OmbrelleEditor::BoutonAuto::rafraichir()
{
    auto& moteurAuto = processeur->reglageAuto;
    const juce::String t = moteurAuto.texteBouton();
    const float p = progressionDe(moteurAuto);
    const int s = moteurAuto.etat.load();

    // The 0.004 threshold limits progress repaints to about 250 steps over a full listen.
    if (t != libelle || std::abs(p - progression) > 0.004f || s != etatAffiche)
    {
        libelle = t;
        progression = p;
        etatAffiche = s;
        repaint();
    }
}

void OmbrelleEditor::BoutonAuto::mouseEnter(const juce::MouseEvent&)
{
    survol = true;
    repaint();
}

void OmbrelleEditor::BoutonAuto::mouseExit(const juce::MouseEvent&)
{
    survol = false;
    repaint();
}

void OmbrelleEditor::BoutonAuto::mouseUp(const juce::MouseEvent& e)
{
    // A press released outside the button is no click. Only the left button
    // clicks: hosts and users open context menus with the right one (or with
    // Ctrl and the left one where that is the system's habit).
    if (!getLocalBounds().toFloat().contains(e.position))
        return;
    if (!e.mods.isLeftButtonDown() || e.mods.isPopupMenu())
        return;

    auto& moteurAuto = processeur->reglageAuto;
    // The processor's parameters are handed to the engine before every action.
    moteurAuto.parametres = &processeur->parametres;
    // Idle or failed starts listening, listening stops, applied settings are cancelled; a click
    // while computing, or in any other state, does nothing.
    switch (moteurAuto.etat.load())
    {
        case Auto::repos:
        case Auto::echec:
            moteurAuto.demarrer();
            break;
        case Auto::ecoute:
            moteurAuto.arreter();
            break;
        case Auto::applique:
            moteurAuto.annuler();
            break;
        default:
            break;
    }
    // Refreshing at once shows the new state without waiting for the next refresh.
    rafraichir();
}

void OmbrelleEditor::BoutonAuto::paint(juce::Graphics& g)
{
    const auto& pal = *corvide::theme::actuelle;
    // One pixel less than the size, with the 0.5 offset below, puts a 1 pixel outline on pixel
    // centres; the clamp keeps an empty component at zero size.
    const float W = static_cast<float>(std::max(0, getWidth() - 1));
    const float H = static_cast<float>(std::max(0, getHeight() - 1));
    const juce::Rectangle<float> forme(0.5f, 0.5f, W, H);
    // A corner radius of half the height rounds both ends fully.
    const float coin = H / 2.0f;
    const juce::Font police = juce::Font(11.5f, juce::Font::bold).withExtraKerningFactor(0.14f);
    g.setFont(police);

    // The applied look returns early: no progress fill and no sparkle.
    if (etatAffiche == Auto::applique)
    {
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff7c3aedu), 0.5f, 0.0f, juce::Colour(0xff3b0f7au),
                                               W + 0.5f, 0.0f, false));
        g.fillRoundedRectangle(forme, coin);
        g.setColour(juce::Colours::white.withAlpha(survol ? 0.5f : 0.28f));
        g.drawRoundedRectangle(forme, coin, 1.0f);
        g.setColour(juce::Colours::white);
        g.drawText(libelle, getLocalBounds().toFloat(), juce::Justification::centred, true);
        return;
    }

    const bool occupe = etatAffiche == Auto::ecoute || etatAffiche == Auto::calcul;

    g.setColour(survol ? pal.surfaceHaute : pal.surface);
    g.fillRoundedRectangle(forme, coin);

    if (occupe)
    {
        // Computing shows a full bar; listening shows the progress, clamped to 0..1.
        const float f = etatAffiche == Auto::calcul ? 1.0f : juce::jlimit(0.0f, 1.0f, progression);
        juce::Path contour;
        contour.addRoundedRectangle(forme, coin);
        // The fill is clipped to the rounded outline, so its square right edge stays inside the
        // pill; saveState and restoreState limit the clip to this fill.
        g.saveState();
        g.reduceClipRegion(contour);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0x8c8b5cf6u), 0.5f, 0.0f, juce::Colour(0x8c6d28d9u),
                                               0.5f + W, 0.0f, false));
        g.fillRect(juce::Rectangle<float>(0.5f, 0.5f, std::max(0.0f, W * f), H));
        g.restoreState();
    }

    g.setColour((occupe || survol ? pal.accentClair : pal.accent).withAlpha(0.9f));
    g.drawRoundedRectangle(forme, coin, 1.0f);

    const float tw = police.getStringWidthFloat(libelle);

    if (!occupe)
    {
        // The sparkle: an eight-pointed star left of the label.
        const float cx = W * 0.5f + 0.5f - tw * 0.5f - 13.0f;
        const float cy = H * 0.5f + 0.5f;
        juce::Path etoile;
        for (int i = 0; i < 8; ++i)
        {
            const float a = static_cast<float>(i) * juce::MathConstants<float>::pi / 4.0f;
            // Vertices every 45 degrees, alternating between radius 6 and 1.8.
            const float r = i % 2 == 0 ? 6.0f : 1.8f;
            const juce::Point<float> pt(cx + std::sin(a) * r, cy - std::cos(a) * r);
            if (i == 0)
                etoile.startNewSubPath(pt);
            else
                etoile.lineTo(pt);
        }
        etoile.closeSubPath();
        g.setColour(pal.accentClair);
        g.fillPath(etoile);
    }

    g.setColour(pal.encre);
    // When idle the text box is shifted 8 pixels right at full width, so the label moves right of
    // centre, clear of the star.
    const float x = occupe ? 0.0f : 8.0f;
    g.drawText(libelle,
               juce::Rectangle<float>(x, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight())),
               juce::Justification::centred, true);
}
