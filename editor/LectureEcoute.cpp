/*
 * Shows, in a small screen-like component, a decibel figure read from the processor's ecoute
 * object for a chosen model. The figure goes through a compact bar and a text line. contenu
 * samples the figure and the model, rounds the figure to a tenth, and adds a remark for plain zero
 * cases. rafraichir repaints only when that content changes, and paint draws only from the stored
 * copy. A click moves to the next model. The constructor's regarder call is paired with detourner
 * in the destructor.
 */
#include "editor/OmbrelleEditor.h"

#include "editor/Theme.h"
#include "processor/OmbrelleProcessor.h"
#include "processor/Texte.h"

#include <cmath>

using corvide::textes::utf8;

OmbrelleEditor::LectureEcoute::LectureEcoute(OmbrelleProcessor& p) : processeur(&p)
{
    // The figure is read through this function, so contenu gives NaN if it is ever empty.
    lireFigure = [this] { return processeur->ecoute.figure(); };
    processeur->ecoute.regarder();
    setTooltip(utf8("Combien la basse s\xe2\x80\x99"
                    "entend plus fort avec Ombrelle sur ce haut-parleur, \xc3\xa0 niveau \xc3\xa9gal, sur les trois "
                    "derni\xc3\xa8res secondes ; un clic change de haut-parleur."));
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // The first content is taken here so that paint has something to show before any rafraichir.
    affiche = contenu();
}

OmbrelleEditor::LectureEcoute::~LectureEcoute()
{
    processeur->ecoute.detourner();
}

// Any value other than 1 or 2, including 0, gets the default name.
juce::String OmbrelleEditor::LectureEcoute::nomModele(int modele)
{
    switch (modele)
    {
        case 1:
            return "Ordinateur portable";
        case 2:
            return utf8("\xc3\x89"
                        "couteurs");
        default:
            return utf8("T\xc3\xa9l\xc3\xa9phone");
    }
}

OmbrelleEditor::LectureEcoute::Contenu OmbrelleEditor::LectureEcoute::contenu() const
{
    Contenu c;
    c.modele = processeur->ecoute.modeleChoisi();
    const float f = lireFigure ? lireFigure() : std::numeric_limits<float>::quiet_NaN();
    if (std::isfinite(f))
    {
        // Rounded to a tenth: 3.46 gives 3.5, and -0.04 rounds to a negative zero that the next
        // line resets to positive zero.
        c.figure = std::round(f * 10.0f) / 10.0f;
        if (c.figure == 0.0f)
            c.figure = 0.0f;  // no "−0,0"
    }
    // A figure of 0 dB says why, when the reason is plain: the audio passes
    // untouched.
    if (std::isfinite(c.figure) && std::abs(c.figure) < 0.05f)
    {
        if (processeur->contourne.load(std::memory_order_relaxed))
            c.remarque = utf8("effet contourn\xc3\xa9");
        else if (processeur->valeurs[7]->load(std::memory_order_relaxed) <= 0.0f)
            c.remarque = utf8("Mix \xc3\xa0 0 %");
    }
    return c;
}

juce::String OmbrelleEditor::LectureEcoute::texte() const
{
    // For example, a figure of 3.5 gives the model name, " : basse ", "+3,5 dB", then the remark
    // if there is one; a non-finite figure ends with a dash.
    juce::String t = nomModele(affiche.modele) + " : basse ";
    if (!std::isfinite(affiche.figure))
        return t + utf8("\xe2\x80\x94");
    const float f = affiche.figure;
    // Zero gets no sign; negatives use a separate sign character, and the magnitude is written
    // with a comma.
    const juce::String signe = f > 0.0f ? "+" : (f < 0.0f ? utf8("\xe2\x88\x92") : juce::String());
    t << signe << juce::String(std::abs(f), 1).replaceCharacter('.', ',') << " dB";
    if (affiche.remarque.isNotEmpty())
        t << utf8(" \xc2\xb7 ") << affiche.remarque;
    return t;
}

void OmbrelleEditor::LectureEcoute::rafraichir()
{
    const auto c = contenu();
    if (c == affiche)
        return;
    affiche = c;
    repaint();
}

void OmbrelleEditor::LectureEcoute::mouseUp(const juce::MouseEvent& e)
{
    // A release outside the component, after a drag away, does not change the model.
    if (!getLocalBounds().contains(e.getPosition()))
        return;
    // Any wrap-around past the last model is left to choisirModele; the new content is read back
    // at once rather than waiting for the next refresh.
    processeur->ecoute.choisirModele(processeur->ecoute.modeleChoisi() + 1);
    rafraichir();
}

void OmbrelleEditor::LectureEcoute::paint(juce::Graphics& g)
{
    const auto& pal = *corvide::theme::actuelle;
    const auto zone = getLocalBounds().toFloat().reduced(0.5f);

    // A small screen in the diagram's colours.
    g.setGradientFill(juce::ColourGradient(pal.ecranHaut, zone.getX(), zone.getY(), pal.ecranBas, zone.getX(),
                                           zone.getBottom(), false));
    g.fillRoundedRectangle(zone, 6.0f);
    g.setColour(pal.ecranBord);
    g.drawRoundedRectangle(zone, 6.0f, 1.0f);

    // The text keeps the left part, minus 12-pixel side insets; the bar is the last 120 pixels, 6
    // high and centred vertically, with 16 pixels between text and bar.
    const auto interieur = getLocalBounds().reduced(12, 0);
    const int largeurBarre = 120;
    const auto zoneTexte = interieur.withTrimmedRight(largeurBarre + 16);
    const auto zoneBarre =
        interieur.withTrimmedLeft(interieur.getWidth() - largeurBarre).withSizeKeepingCentre(largeurBarre, 6);

    g.setColour(std::isfinite(affiche.figure) ? pal.titre : pal.legende);
    g.setFont(juce::Font(12.0f, juce::Font::bold));
    g.drawFittedText(texte(), zoneTexte, juce::Justification::centredLeft, 1, 0.85f);

    // The bar: from -6 to +18 dB, its zero marked.
    const auto barre = zoneBarre.toFloat();
    g.setColour(pal.grille);
    g.fillRoundedRectangle(barre, 3.0f);
    constexpr float bas = -6.0f, haut = 18.0f;
    // Zero lies a quarter of the way along the -6 to +18 range: 30 pixels into a 120-pixel bar.
    const float x0 = barre.getX() + barre.getWidth() * (0.0f - bas) / (haut - bas);
    if (std::isfinite(affiche.figure))
    {
        // The figure is clamped to the range: 12 dB maps to 90 pixels and fills 30 to 90, while
        // -10 dB maps to 0 and fills 0 to 30.
        const float xf =
            barre.getX() + barre.getWidth() * (juce::jlimit(bas, haut, affiche.figure) - bas) / (haut - bas);
        const auto plein = juce::Rectangle<float>::leftTopRightBottom(std::min(x0, xf), barre.getY(), std::max(x0, xf),
                                                                      barre.getBottom());
        g.setGradientFill(
            juce::ColourGradient(pal.accent, barre.getX(), 0.0f, pal.impair, barre.getRight(), 0.0f, false));
        g.fillRoundedRectangle(plein, 3.0f);
    }
    g.setColour(pal.legende);
    // The zero tick extends 3 pixels above and below the bar and is drawn even when there is no
    // figure.
    g.fillRect(juce::Rectangle<float>(x0 - 0.5f, barre.getY() - 3.0f, 1.0f, barre.getHeight() + 6.0f));
}
