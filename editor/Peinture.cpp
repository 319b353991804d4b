/*
 * Paints the editor window in two layers. The static layer (background, header, panel, the
 * diagram's fixed layer and, in the cache, the knobs' fixed parts) comes from peindreFond. The
 * moving layer (the diagram's moving layer and the status line) is drawn by paint every time. With
 * `caches` on, paint has preparerFond redraw the static layer into `fond` only when invaliderFond
 * has marked it stale or the pixel size has changed, then copies it one to one. Otherwise paint
 * calls peindreFond directly, without the knobs, which then paint their own fixed parts.
 * ligneStatut builds the status line that both dessinerStatut and the tick's change detection use.
 */
#include "editor/OmbrelleEditor.h"

#include "editor/Logo.h"
#include "editor/Textes.h"
#include "processor/OmbrelleProcessor.h"
#include "processor/Texte.h"

#include <algorithm>
#include <cmath>

namespace
{
// A recessed slotted screw on a rail.
void dessinerVis(juce::Graphics& g, float cx, float cy)
{
    // Radius of the screw head; the slot runs from -0.7 s to +0.7 s and is max(1, 0.28 × 6.5 =
    // 1.82) pixels thick.
    const float s = 6.5f;
    g.setColour(juce::Colour(0xff1a0f29u));
    // A 12 × 22 recess with 6-pixel corners, which makes a pill shape behind the round head.
    g.fillRoundedRectangle(cx - 6.0f, cy - 11.0f, 12.0f, 22.0f, 6.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff5f5f4u), cx - s, cy - s, juce::Colour(0xff57534eu), cx + s,
                                           cy + s, false));
    g.fillEllipse(cx - s, cy - s, 2.0f * s, 2.0f * s);
    g.setColour(juce::Colour(0xcc292524u));
    g.drawLine(cx - 0.7f * s, cy - 0.25f * s, cx + 0.7f * s, cy + 0.25f * s, std::max(1.0f, 0.28f * s));
}

// The part of a rectangle on the side of the line through `point`,
// perpendicular to `direction`, that the direction points away from.
juce::Path avantLaLigne(juce::Rectangle<float> r, juce::Point<float> point, juce::Point<float> direction)
{
    // Corners listed in order around the rectangle, so each consecutive pair (wrapping with % 4)
    // is one edge.
    const juce::Point<float> coins[] = {r.getTopLeft(), r.getTopRight(), r.getBottomRight(), r.getBottomLeft()};
    // Negative or zero means the point lies on the kept side of the line, away from where
    // `direction` points.
    const auto cote = [&](juce::Point<float> q) { return (q - point).getDotProduct(direction); };
    juce::Path p;
    bool premier = true;
    const auto ajouter = [&](juce::Point<float> q) {
        if (premier)
            p.startNewSubPath(q);
        else
            p.lineTo(q);
        premier = false;
    };
    for (int i = 0; i < 4; ++i)
    {
        const auto a = coins[i], b = coins[(i + 1) % 4];
        const float da = cote(a), db = cote(b);
        if (da <= 0.0f)
            ajouter(a);
        // An edge that strictly crosses the line adds its crossing point at fraction da / (da -
        // db); for example, da = -2 and db = 6 place it a quarter of the way from a to b.
        if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f))
            ajouter(a + (b - a) * (da / (da - db)));
    }
    p.closeSubPath();
    return p;
}

// Negative widths and heights become zero, so a panel too small for a rail gives an empty
// rectangle rather than an inverted one.
juce::Rectangle<float> rect(float x, float y, float w, float h)
{
    return {x, y, std::max(0.0f, w), std::max(0.0f, h)};
}
}  // namespace

void OmbrelleEditor::paint(juce::Graphics& g)
{
    if (caches)
    {
        // The static layers at the display's own pixels, copied one to one:
        // sharp at any scale, and the same pixels as painting them here.
        const float echelle = g.getInternalContext().getPhysicalPixelScaleFactor();
        // The physical size, for example 980 × 572 at scale 1.5 gives 1470 × 858.
        preparerFond(juce::roundToInt(echelle * static_cast<float>(getWidth())),
                     juce::roundToInt(echelle * static_cast<float>(getHeight())));
        // With a zero-sized window `fond` is left invalid, and only the moving layers below are
        // drawn.
        if (fond.isValid())
        {
            juce::Graphics::ScopedSaveState etat(g);
            g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
            // The image is drawn with the current colour's opacity, and opaque black draws it at
            // full strength. The scale maps its pixels back to window units: 1470 wide over a
            // 980-wide window gives 1 / 1.5.
            g.setColour(juce::Colours::black);
            g.drawImageTransformed(fond, juce::AffineTransform::scale(
                                             static_cast<float>(getWidth()) / static_cast<float>(fond.getWidth()),
                                             static_cast<float>(getHeight()) / static_cast<float>(fond.getHeight())));
        }
    }
    else
        peindreFond(g, false);

    // Moving parts go over the static layer, whichever way that layer was produced.
    dessinerDiagrammeMobile(g, zoneDiagramme.toFloat());
    dessinerStatut(g);
}

void OmbrelleEditor::peindreFond(juce::Graphics& g, bool avecBoutons)
{
    {
        // The screen's bezel is opaque: what lies under it is not painted.
        juce::Graphics::ScopedSaveState etat(g);
        // Only the fill, header and panel are clipped around the bezel; the diagram's fixed layer
        // is drawn after the saved state is restored, so it paints the bezel itself.
        exclureSousLEcran(g);
        g.fillAll(corvide::theme::actuelle->arrierePlan);
        dessinerEntete(g);
        dessinerPanneau(g);
    }
    dessinerDiagrammeFixe(g, zoneDiagramme.toFloat());

    if (!avecBoutons)
        return;
    // Each knob as the component tree paints a child: clipped to its bounds,
    // from its origin. What moves on a knob (pointer, value text) never
    // reaches a neighbour's fixed parts, so these may all go first.
    for (auto& b : boutons)
    {
        // Knobs not yet created or hidden contribute nothing to the image.
        if (b == nullptr || !b->isVisible())
            continue;
        juce::Graphics::ScopedSaveState etat(g);
        // An empty intersection with the current clip means the knob lies outside what is painted,
        // so it is skipped.
        if (g.reduceClipRegion(b->getBounds()))
        {
            g.setOrigin(b->getPosition());
            b->dessinerFixe(g);
        }
    }
}

void OmbrelleEditor::utiliserCaches(bool oui)
{
    // Knobs must follow the same setting, or their fixed parts would be drawn both in `fond` and
    // by themselves, or by neither.
    caches = oui;
    for (auto& b : boutons)
        if (b != nullptr)
            b->fixeDansLeFond = oui;
    repaint();
}

void OmbrelleEditor::invaliderFond()
{
    // Only marks the image; the redraw happens lazily, inside the next paint's preparerFond call.
    fondPerime = true;
}

void OmbrelleEditor::preparerFond(int largeur, int hauteur)
{
    // A zero or negative size releases the image instead of allocating one.
    if (largeur <= 0 || hauteur <= 0)
    {
        fond = {};
        return;
    }
    // Every pixel of the static layers is opaque: kept without alpha, the
    // image is copied onto the window rather than blended.
    if (!fond.isValid() || fond.getWidth() != largeur || fond.getHeight() != hauteur)
    {
        // Created cleared, and a new size always forces a redraw.
        fond = juce::Image(juce::Image::RGB, largeur, hauteur, true, juce::SoftwareImageType());
        fondPerime = true;
    }
    else if (fondPerime)
        fond.clear(fond.getBounds());
    if (!fondPerime)
        return;
    fondPerime = false;
    ++nbPeinturesFond;

    // Painted as a paint of the whole window at this scale would paint it.
    juce::Graphics g(fond);
    // At scale 1.5 the transform is 1470 / 980 = 1.5 on each axis; at scale 1 no transform is
    // added.
    if (largeur != getWidth() || hauteur != getHeight())
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(largeur) / static_cast<float>(getWidth()),
                                                    static_cast<float>(hauteur) / static_cast<float>(getHeight())));
    peindreFond(g, true);
}

void OmbrelleEditor::exclureSousLEcran(juce::Graphics& g) const
{
    // The bezel is the rounded rectangle (x - 3, y - 3, w + 6, h + 6) with
    // corners of 9 pixels; away from its corners it covers whole pixels.
    const auto bord = zoneDiagramme.expanded(3);
    // Too small to have corners of 9 pixels: the clip is left as it is.
    if (bord.getWidth() <= 18 || bord.getHeight() <= 18)
        return;
    g.excludeClipRegion(bord.reduced(9, 0));
    g.excludeClipRegion(bord.reduced(0, 9));
}

void OmbrelleEditor::dessinerEntete(juce::Graphics& g)
{
    const auto& pal = *corvide::theme::actuelle;
    const auto E = zoneEntete;

    corvide::logo::dessinerLogo(g, {static_cast<float>(E.getX()), static_cast<float>(E.getY() + E.getHeight() / 2)},
                                15.0f, pal.logo, 1.0f);

    // The tagline runs from 167 pixels after the logo's start to 12 pixels before the Auto button.
    // When the button is nearer than that, the width clamps to zero and the left edge stays at
    // most a - 12.
    const int a = boutonAuto != nullptr ? boutonAuto->getX() : E.getRight();
    const int gauche = std::min(E.getX() + 167, a - 12);
    const int largeur = std::max(0, a - 12 - (E.getX() + 167));
    g.setColour(pal.encreDiscrete);
    g.setFont(juce::Font(12.0f));
    g.drawText(juce::String::fromUTF8("la saturation de basse : des harmoniques pour que la 808 s'entende partout, "
                                      "même sur un téléphone"),
               juce::Rectangle<int>(gauche, E.getY(), largeur, E.getHeight()).toFloat(),
               juce::Justification::centredLeft, true);
}

void OmbrelleEditor::dessinerPanneau(juce::Graphics& g)
{
    const auto& pal = *corvide::theme::actuelle;
    const auto P = zonePanneau.toFloat();
    const float x = P.getX(), y = P.getY(), w = P.getWidth(), h = P.getHeight();

    g.setGradientFill(juce::ColourGradient(pal.panneauHaut, 0.0f, y, pal.panneauBas, 0.0f, y + h, false));
    g.fillRoundedRectangle(P, 5.0f);

    {
        juce::Graphics::ScopedSaveState etat(g);
        g.reduceClipRegion(P.toNearestInt());

        // Fine grain, the same pattern on every paint.
        juce::Random aleatoire(11);
        for (float r = y + 1.0f; r < y + h; r += 1.0f)
        {
            const float v = aleatoire.nextFloat();
            // One line per pixel row with alpha between 0.01 and 0.0225; values above one half
            // lighten the row, the rest darken it.
            const float alpha = std::abs(v - 0.5f) * 0.025f + 0.01f;
            g.setColour((v > 0.5f ? juce::Colours::white : juce::Colours::black).withAlpha(alpha));
            g.fillRect(juce::Rectangle<float>(x, r, w, 1.0f));
        }

        // Sheen. Past the gradient's end it is fully transparent: only the part
        // of the panel before that line is filled.
        const float c = x + w * 0.5f;
        // The sheen runs from 20 % left of centre at the top to 15 % right of centre at 60 % of
        // the height; avantLaLigne keeps only the part of the panel behind the gradient's end
        // line.
        const juce::Point<float> debut(c - w * 0.2f, y), fin(c + w * 0.15f, y + h * 0.6f);
        g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.1f), debut.x, debut.y,
                                               juce::Colours::white.withAlpha(0.0f), fin.x, fin.y, false));
        g.fillPath(avantLaLigne(P, fin, fin - debut));
    }

    // Top highlight and bottom shadow are inset by 4 pixels, so they are drawn only when the panel
    // is wider than 8 pixels.
    if (x + w - 4.0f > x + 4.0f)
    {
        g.setColour(juce::Colours::white.withAlpha(0.18f));
        // The position is truncated to a whole pixel row, so the 1-pixel line is not split across
        // two rows.
        g.fillRect(juce::Rectangle<float>(x + 4.0f, static_cast<float>(static_cast<int>(y)) + 1.0f, w - 8.0f, 1.0f));
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        g.fillRect(
            juce::Rectangle<float>(x + 4.0f, static_cast<float>(static_cast<int>(y + h)) - 1.0f, w - 8.0f, 1.0f));
    }

    // Rails with their screws, left then right.
    for (int cote = 0; cote < 2; ++cote)
    {
        // 30-pixel rails at the panel's two sides, each with a dark line on its inner edge.
        const float rx = cote == 0 ? x : x + w - 30.0f;
        g.setColour(pal.rail.withAlpha(0.55f));
        g.fillRect(rect(rx, y + 1.0f, 30.0f, h - 2.0f));
        if (h > 4.0f)
        {
            g.setColour(juce::Colours::black.withAlpha(0.4f));
            const int bord = static_cast<int>(cote == 0 ? rx + 30.0f : rx);
            g.drawVerticalLine(bord, y + 2.0f, y + h - 2.0f);
        }
        dessinerVis(g, rx + 15.0f, y + 34.0f);
        dessinerVis(g, rx + 15.0f, y + h - 34.0f);
    }

    // Title block.
    const float ix = x + 30.0f, iy = y, iw = std::max(0.0f, w - 60.0f), ih = std::max(0.0f, h);
    const auto policeNom = corvide::theme::policeTitre(16.0f);
    // The measured title width places the subtitle 14 pixels after it, whatever the font's
    // metrics.
    const float tw = policeNom.getStringWidthFloat("OMBRELLE");
    g.setColour(pal.titre);
    g.setFont(policeNom);
    g.drawText("OMBRELLE", juce::Rectangle<float>(ix + 24.0f, iy + 16.0f, tw + 8.0f, 22.0f),
               juce::Justification::centredLeft, true);
    g.setColour(pal.sousTitre);
    g.setFont(corvide::theme::policeTitre(9.0f));
    g.drawText("BASS HARMONIC SATURATOR", juce::Rectangle<float>(ix + 24.0f + tw + 14.0f, iy + 18.0f, 260.0f, 20.0f),
               juce::Justification::centredLeft, true);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffc4b5fdu), ix + 24.0f, 0.0f, juce::Colour(0xff7c3aedu),
                                           ix + 24.0f + 352.0f, 0.0f, false));
    g.fillRect(juce::Rectangle<float>(ix + 24.0f, iy + 44.0f, 328.0f, 2.0f));
    g.setColour(pal.sousTitre);
    g.drawText("CORVIDE", juce::Rectangle<float>(ix + 24.0f, iy + ih - 26.0f, 200.0f, 16.0f),
               juce::Justification::centredLeft, true);

    // Separator between the two rows of knobs.
    const float x1 = static_cast<float>(zoneDiagramme.getRight() + 26);
    const float x2 = ix + iw - 10.0f;
    const float ys = static_cast<float>(static_cast<int>(y + 206.0f));
    if (x2 > x1)
    {
        g.setColour(juce::Colours::black.withAlpha(0.45f));
        g.fillRect(juce::Rectangle<float>(x1, ys, x2 - x1, 1.0f));
        g.setColour(juce::Colours::white.withAlpha(0.1f));
        g.fillRect(juce::Rectangle<float>(x1, ys + 1.0f, x2 - x1, 1.0f));
    }
}

OmbrelleEditor::LigneStatut OmbrelleEditor::ligneStatut() const
{
    using corvide::textes::utf8;
    // An empty Auto status selects the long form, which carries the oversampling factor and the
    // latency note.
    const juce::String a = processeur.reglageAuto.getStatut();
    // The smoothed level drops to -150 on silence, so anything at or below -99 dB shows a dash
    // instead of a number.
    const juce::String niveau = niveauHarmoniquesAffiche <= -99.0f
                                    ? juce::String::charToString(static_cast<juce::juce_wchar>(0x2014))
                                    : corvide::textes::decibelsSignes(niveauHarmoniquesAffiche);
    const juce::String relie = processeur.membre.estRelie() ? utf8(" · relié à Veilleur") : juce::String();

    LigneStatut l;
    if (a.isEmpty())
    {
        l.niveaux = utf8("Harmoniques ajoutées ") + niveau + utf8(" · suréchantillonnage ×")
                    + juce::String(processeur.moteur.facteur) + utf8(" · aucune latence") + relie;
        return l;
    }
    l.niveaux = utf8("Harmoniques ajoutées ") + niveau + relie;
    l.textAuto = a;
    // Part of the compared line, so a change between failure and other states repaints the status
    // zone.
    l.echec = processeur.reglageAuto.etat.load() == corvide::autoreglage::Auto::echec;
    return l;
}

void OmbrelleEditor::dessinerStatut(juce::Graphics& g)
{
    const auto& pal = *corvide::theme::actuelle;
    const auto S = zoneStatut;
    const auto ligne = ligneStatut();
    const juce::Font plain(11.0f);

    if (ligne.textAuto.isEmpty())
    {
        g.setColour(pal.encreDiscrete);
        g.setFont(plain);
        g.drawFittedText(ligne.niveaux, S, juce::Justification::centredLeft, 1, 0.85f);
        return;
    }

    // The Auto text takes the rest of the line, right-aligned, 24 pixels after the levels text.
    // With a 936-pixel zone and 200-pixel levels, its box starts 224 pixels in and is 712 wide.
    const int ws = static_cast<int>(std::ceil(plain.getStringWidthFloat(ligne.niveaux)));
    g.setColour(ligne.echec ? pal.alerte : pal.accentClair);
    g.setFont(juce::Font(11.5f, juce::Font::bold));
    g.drawFittedText(ligne.textAuto, {S.getX() + ws + 24, S.getY(), std::max(0, S.getWidth() - ws - 24), S.getHeight()},
                     juce::Justification::centredRight, 1, 0.8f);
    g.setColour(pal.encreDiscrete);
    g.setFont(plain);
    g.drawFittedText(ligne.niveaux, {S.getX(), S.getY(), ws + 24, S.getHeight()}, juce::Justification::centredLeft, 1,
                     0.85f);
}
