#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The product's logo: three stacked waves in a violet gradient followed by the
// wordmark "Ombrelle" in the given colour.
namespace corvide::logo
{
// Draws the logo with its left end at x0 and its vertical centre at y0; `taille`
// is the height of the wordmark's capitals in pixels. Returns the rectangle the
// logo covers.
juce::Rectangle<float> dessinerLogo(juce::Graphics& g, juce::Point<float> origine, float taille, juce::Colour couleur,
                                    float opacite);

// Reads SVG path data (absolute M, L, Q, A, Z) through the toolkit's SVG reader;
// anything that does not give exactly one path gives an empty path.
juce::Path lireCheminSvg(const juce::String& texte);

// The two shapes, built once: the icon in a 100 x 100 box, the wordmark with
// its baseline at y = 0 and capitals 750 units tall.
const juce::Path& icone();
const juce::Path& mot();
}  // namespace corvide::logo
