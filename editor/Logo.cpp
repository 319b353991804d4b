/*
 * Builds the logo's two vector paths, an icon and a wordmark, from the SVG path strings in
 * LogoChemins and draws them at a given size. chemins parses both strings once and keeps them in a
 * static, and icone and mot return references to those paths. dessinerLogo copies each path,
 * scales and places it around an origin point, fills the icon with a gradient and the wordmark
 * with a plain colour, and returns a rectangle enclosing both.
 */
#include "editor/Logo.h"

#include "editor/LogoChemins.h"

#include <algorithm>
#include <cmath>

namespace corvide::logo
{
namespace
{
struct Chemins
{
    juce::Path icone;
    juce::Path mot;
};

// Both paths are parsed together the first time the logo is drawn; the
// initialisation of a function-local static is thread-safe.
const Chemins& chemins()
{
    // Both are parsed once; later calls return the same paths, so the references from icone and
    // mot stay valid.
    static const Chemins c{lireCheminSvg(cheminIcone), lireCheminSvg(cheminMot)};
    return c;
}
}  // namespace

// Wraps the path data in a one-element SVG document and lets JUCE's SVG parser build the path. It
// returns an empty non-zero-winding path if parsing fails or the result is not exactly one
// DrawablePath.
juce::Path lireCheminSvg(const juce::String& texte)
{
    const juce::String document = "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"" + texte + "\"/></svg>";
    juce::Path resultat;
    resultat.setUsingNonZeroWinding(true);

    const auto xml = juce::parseXML(document);
    if (xml == nullptr)
        return resultat;
    const auto dessin = juce::Drawable::createFromSVG(*xml);
    if (dessin == nullptr || dessin->getNumChildComponents() != 1)
        return resultat;
    if (auto* chemin = dynamic_cast<juce::DrawablePath*>(dessin->getChildComponent(0)))
        return chemin->getPath();
    return resultat;
}

const juce::Path& icone()
{
    return chemins().icone;
}

const juce::Path& mot()
{
    return chemins().mot;
}

juce::Rectangle<float> dessinerLogo(juce::Graphics& g, juce::Point<float> origine, float taille, juce::Colour couleur,
                                    float opacite)
{
    const float x0 = origine.x;
    const float y0 = origine.y;
    // The icon and the wordmark have separate scales: for taille 40, c = 0.75 and f is about
    // 0.0533.
    const float c = taille * 1.5f / 80.0f;
    const float f = taille / 750.0f;

    // The icon point (4.5, 50) lands on (x0, y0).
    juce::Path ic = icone();
    ic.applyTransform(juce::AffineTransform::scale(c).translated(x0 - 4.5f * c, y0 - 50.0f * c));
    if (!ic.isEmpty())
    {
        const auto b = ic.getBounds();
        g.saveState();
        // The gradient runs from the icon's bottom-left to its top-right, and the opacity applies
        // only within this saved state.
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xffc4b5fdu), b.getX(), b.getBottom(),
                                               juce::Colour(0xff6d28d9u), b.getRight(), b.getY(), false));
        g.setOpacity(opacite);
        g.fillPath(ic);
        g.restoreState();
    }

    // The wordmark's ink starts 0.35 x size after the icon's advance; its
    // capitals are centred on y0 like the icon.
    juce::Path m = mot();
    // The wordmark is placed after the icon's advance (91 c), plus a 0.35-taille gap, minus its
    // own offset of 73 f.
    m.applyTransform(
        juce::AffineTransform::scale(f).translated(x0 + 91.0f * c + 0.35f * taille - 73.0f * f, y0 + 0.5f * taille));
    if (!g.isClipEmpty() && !m.isEmpty())
    {
        // The colour's own alpha is scaled by opacite and kept within 0 to 255.
        const int alpha = std::min(255, juce::roundToInt(couleur.getAlpha() * opacite));
        g.setColour(couleur.withAlpha(static_cast<juce::uint8>(std::max(0, alpha))));
        g.fillPath(m);
    }

    // The box encloses both the paths' extent and 0.75 taille above and below y0. For taille 40:
    // top y0 - 30, bottom y0 + 30, width about 14 + 68.25 + 322.1 = 404.3.
    const float haut = std::min(y0 + 0.5f * taille - 816.0f * f, y0 - 0.75f * taille);
    const float bas = std::max(y0 + 0.5f * taille + 16.0f * f, y0 + 0.75f * taille);
    const float largeur = 0.35f * taille + 91.0f * c + 6039.0f * f;
    return {x0, haut, largeur, bas - haut};
}
}  // namespace corvide::logo
