/*
 * A rotary knob bound to one parameter: a vertically dragged Slider, given the SansDessin
 * look-and-feel, takes the mouse over the knob, while this component paints the title, ticks,
 * graduation labels, knob body, pointer and value text around it. Painting is split into a fixed
 * layer (dessinerFixe), which paint skips when fixeDansLeFond is set, and a moving layer
 * (dessinerMobile) that follows the slider's value. angle maps a value to the same rotation for
 * the pointer, ticks and labels. hitTest uses peintEn, which must match what the two layers draw,
 * to share the overlapping strips between neighbouring knobs.
 */
#include "editor/OmbrelleEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Angles run clockwise from straight up, since screen y grows downward: theta 0 gives (cx, cy - r)
// and theta pi/2 gives (cx + r, cy).
juce::Point<float> surCercle(float cx, float cy, float theta, float r)
{
    return {cx + std::sin(theta) * r, cy - std::cos(theta) * r};
}
}  // namespace

OmbrelleEditor::Bouton::Bouton(juce::AudioProcessorValueTreeState& etat, const juce::String& identifiant,
                               const juce::String& titre, Graduations g, std::function<juce::String(double)> texte)
    : intitule(titre), graduations(std::move(g)), texteValeur(std::move(texte))
{
    curseur.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    // Start and end are in radians and differ by about 4.712, a 270 degree sweep; true makes the
    // drag stop at both ends.
    curseur.setRotaryParameters(3.9269915f, 8.6393795f, true);
    curseur.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);

    // An unknown identifier leaves the knob without a reset value.
    if (auto* parametre = etat.getParameter(identifiant))
    {
        // The normalised default is clamped to 0..1, then mapped into the parameter's range and
        // snapped, so a reset lands on a legal value in the parameter's own units.
        const float normalise = juce::jlimit(0.0f, 1.0f, parametre->getDefaultValue());
        const auto plage = parametre->getNormalisableRange();
        const double defaut = plage.snapToLegalValue(plage.convertFrom0to1(normalise));
        curseur.setDoubleClickReturnValue(true, defaut, juce::ModifierKeys::altModifier);
    }

    curseur.setLookAndFeel(&SansDessin::instance());
    // A vertical drag of 260 pixels covers the whole range.
    curseur.setMouseDragSensitivity(260);
    // The whole component repaints because the pointer and value text are drawn here, not by the
    // slider.
    curseur.onValueChange = [this] { repaint(); };
    addAndMakeVisible(curseur);

    attache = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(etat, identifiant, curseur);

    // The knob answers the mouse over its title, ring and value text (see
    // hitTest), so that its tooltip shows there; over the knob itself the
    // slider takes the mouse.
    setInterceptsMouseClicks(true, true);
}

// The tooltip goes on the slider too, since over the knob itself the slider takes the mouse.
void OmbrelleEditor::Bouton::setTooltip(const juce::String& texte)
{
    juce::SettableTooltipClient::setTooltip(texte);
    curseur.setTooltip(texte);
}

// True within 50 pixels of the knob's centre (ring and body), on any graduation label, or on the
// title or value text, each text's box being its width, capped at the component's, centred across
// the component.
bool OmbrelleEditor::Bouton::peintEn(juce::Point<float> p)
{
    const float largeur = static_cast<float>(getWidth());
    const auto dansTexte = [&](const juce::String& texte, const juce::Font& police, float y, float hauteur) {
        const float tw = std::min(largeur, police.getStringWidthFloat(texte));
        return juce::Rectangle<float>((largeur - tw) * 0.5f, y, tw, hauteur).contains(p);
    };
    if (p.getDistanceFrom({largeur * 0.5f, centreY}) <= 50.0f)
        return true;
    for (const auto& g : graduations)
        if (zoneEtiquette(g).contains(p))
            return true;
    // These fonts and rows must stay in step with dessinerFixe and dessinerMobile, or the hit
    // zones drift away from what is drawn.
    return dansTexte(intitule, corvide::theme::policeTitre(12.5f), 0.0f, 16.0f)
           || dansTexte(texteValeur ? texteValeur(curseur.getValue()) : juce::String(),
                        juce::Font(11.5f, juce::Font::bold), 137.18f, 14.0f);
}

bool OmbrelleEditor::Bouton::hitTest(int x, int y)
{
    // Neighbouring knobs overlap by a strip. A point there belongs to the
    // knob that paints something at it, else to the knob whose centre is
    // nearer, so that every label shows its own knob's tooltip.
    const juce::Point<float> p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    if (peintEn(p))
        return true;
    auto* parent = getParentComponent();
    // With no parent there are no neighbours to weigh against, so the whole bounds answer.
    if (parent == nullptr)
        return true;
    const float distance = p.getDistanceFrom({static_cast<float>(getWidth()) * 0.5f, centreY});
    // Only visible sibling Boutons whose bounds hold the point can claim it; one claims it if it
    // paints there or its centre is strictly nearer, so a tie leaves the point here.
    for (auto* enfant : parent->getChildren())
    {
        auto* voisin = dynamic_cast<Bouton*>(enfant);
        if (voisin == nullptr || voisin == this || !voisin->isVisible())
            continue;
        // This knob's centreY stands for the neighbour's centre height as well.
        const auto q = voisin->getLocalPoint(this, p);
        if (!voisin->getLocalBounds().toFloat().contains(q))
            continue;
        if (voisin->peintEn(q)
            || q.getDistanceFrom({static_cast<float>(voisin->getWidth()) * 0.5f, centreY}) < distance)
            return false;
    }
    return true;
}

OmbrelleEditor::Bouton::~Bouton()
{
    // The shared look-and-feel is detached before the slider is destroyed.
    curseur.setLookAndFeel(nullptr);
    texteValeur = nullptr;
    graduations.clear();
    attache.reset();
}

void OmbrelleEditor::Bouton::resized()
{
    // The 90 by 90 slider is centred across the width and rounded to a whole pixel; its centre
    // height, 37 + 45 = 82, is where the fixed body ellipses are centred too (48 + 34, 55.48 +
    // 26.52).
    const int x = static_cast<int>(std::nearbyint(getWidth() * 0.5 - 45.0));
    curseur.setBounds(x, 37, 90, 90);
}

float OmbrelleEditor::Bouton::angle(double valeur)
{
    // The slider's proportion of its range (0 at the minimum, 1 at the maximum, with the range's
    // skew) scales the sweep: a value halfway along lands at debutAngle plus half of etendueAngle.
    return static_cast<float>(curseur.valueToProportionOfLength(valeur)) * etendueAngle + debutAngle;
}

juce::Font OmbrelleEditor::Bouton::policeGraduation()
{
    return juce::Font(11.0f, juce::Font::bold);
}

juce::Rectangle<float> OmbrelleEditor::Bouton::zoneEtiquette(const std::pair<double, const char*>& graduation)
{
    const auto police = policeGraduation();
    const float theta = angle(graduation.first);
    const juce::String texte =
        graduation.second != nullptr ? juce::String::fromUTF8(graduation.second) : juce::String();
    const float tw = police.getStringWidthFloat(texte);
    const float fh = police.getHeight();
    // The label centre sits 52 pixels out plus half the box's extent along the radius, so the box
    // never reaches into the ring: a label 20 pixels wide straight to the right (sin 1, cos 0)
    // gets d = 52 + 10 = 62.
    const float d = 52.0f + std::abs(std::sin(theta)) * tw / 2.0f + std::abs(std::cos(theta)) * fh / 2.0f;
    const auto centre = surCercle(static_cast<float>(getWidth()) * 0.5f, centreY, theta, d);
    // The box is padded by 4 pixels in width and 2 in height around the text.
    return juce::Rectangle<float>(tw + 4.0f, fh + 2.0f).withCentre(centre);
}

void OmbrelleEditor::Bouton::paint(juce::Graphics& g)
{
    if (!fixeDansLeFond)
        dessinerFixe(g);
    dessinerMobile(g);
}

void OmbrelleEditor::Bouton::dessinerFixe(juce::Graphics& g)
{
    const auto& pal = *corvide::theme::actuelle;
    const float largeur = static_cast<float>(getWidth());
    const float cx = largeur * 0.5f;
    const float cy = centreY;

    // Title.
    g.setColour(pal.titre);
    g.setFont(corvide::theme::policeTitre(12.5f));
    g.drawText(intitule, juce::Rectangle<float>(0.0f, 0.0f, largeur, std::min(static_cast<float>(getHeight()), 16.0f)),
               juce::Justification::centred, true);

    // Short ticks every 27 degrees, except where a graduation sits. Lines of
    // one colour that do not touch are filled as one path.
    juce::Path traits;
    // Eleven ticks, both ends included, 27 degrees apart; a tick within 0.12 radians (about 7
    // degrees) of any graduation is left out.
    for (int i = 0; i <= 10; ++i)
    {
        const float theta = static_cast<float>(i) * etendueAngle / 10.0f + debutAngle;
        bool proche = false;
        for (const auto& gr : graduations)
            proche = proche || std::abs(angle(gr.first) - theta) < 0.12f;
        if (!proche)
            traits.addLineSegment({surCercle(cx, cy, theta, 43.0f), surCercle(cx, cy, theta, 48.0f)}, 1.2f);
    }
    g.setColour(pal.sousTitre);
    g.fillPath(traits);

    // Graduations: a long tick and a label kept about 52 pixels from the centre.
    g.setFont(policeGraduation());
    for (const auto& gr : graduations)
    {
        const float theta = angle(gr.first);
        g.setColour(pal.titre);
        const auto a = surCercle(cx, cy, theta, 43.0f);
        const auto b = surCercle(cx, cy, theta, 49.5f);
        g.drawLine(a.x, a.y, b.x, b.y, 1.6f);

        const juce::String texte = gr.second != nullptr ? juce::String::fromUTF8(gr.second) : juce::String();
        g.drawText(texte, zoneEtiquette(gr), juce::Justification::centred, false);
    }

    // Drop shadow and ribbed skirt.
    g.setColour(juce::Colours::black.withAlpha(0.4f));
    // The shadow ellipse is larger than the skirt and sits lower, showing below it.
    g.fillEllipse(cx - 36.55f, 50.89f, 73.1f, 73.1f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3d3846u), cx - 34.0f, 48.0f, juce::Colour(0xff060508u),
                                           cx + 34.0f, 116.0f, false));
    g.fillEllipse(cx - 34.0f, 48.0f, 68.0f, 68.0f);

    juce::Path ribsClairs, ribsSombres;
    // Sixty ribs 6 degrees apart alternate light and dark, each colour gathered in one path and
    // filled once.
    for (int i = 0; i < 60; ++i)
    {
        const float theta = static_cast<float>(i) * juce::MathConstants<float>::twoPi / 60.0f;
        (i % 2 == 0 ? ribsClairs : ribsSombres)
            .addLineSegment({surCercle(cx, cy, theta, 28.56f), surCercle(cx, cy, theta, 33.49f)}, 1.0f);
    }
    g.setColour(juce::Colours::white.withAlpha(0.13f));
    g.fillPath(ribsClairs);
    g.setColour(juce::Colours::white.withAlpha(0.04f));
    g.fillPath(ribsSombres);

    // Cap with its rim and highlight.
    const juce::Rectangle<float> chapeau(cx - 26.52f, 55.48f, 53.04f, 53.04f);
    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.drawEllipse(chapeau, 1.2f);
    // A radial gradient, lighter toward the cap's upper left.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff4d4558u), cx - 9.282f, 70.066f, juce::Colour(0xff120f17u),
                                           cx + 15.912f, 100.564f, true));
    g.fillEllipse(chapeau);
    g.setColour(juce::Colours::white.withAlpha(0.1f));
    g.fillEllipse(cx - 19.89f, 63.436f, 23.868f, 13.26f);
}

void OmbrelleEditor::Bouton::dessinerMobile(juce::Graphics& g)
{
    const auto& pal = *corvide::theme::actuelle;
    const float largeur = static_cast<float>(getWidth());
    const float cx = largeur * 0.5f;
    const float cy = centreY;

    // Pointer and its shadow.
    const float theta = angle(curseur.getValue());
    // The pointer runs from 7.48 to 31.62 pixels from the centre, past the cap's 26.52 radius onto
    // the ribbed skirt.
    const auto p1 = surCercle(cx, cy, theta, 7.48f);
    const auto p2 = surCercle(cx, cy, theta, 31.62f);
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    // The shadow is offset by 0.8 pixels down and right and drawn wider than the pointer.
    g.drawLine(p1.x + 0.8f, p1.y + 0.8f, p2.x + 0.8f, p2.y + 0.8f, 3.4f);
    g.setColour(juce::Colour(0xfff8fafcu));
    g.drawLine(p1.x, p1.y, p2.x, p2.y, 3.0f);

    // Value text.
    g.setColour(pal.titre);
    g.setFont(juce::Font(11.5f, juce::Font::bold));
    // With no text function the value row stays empty.
    g.drawText(texteValeur ? texteValeur(curseur.getValue()) : juce::String(),
               juce::Rectangle<float>(0.0f, 137.18f, largeur, 14.0f), juce::Justification::centred, true);
}
