#pragma once

// The page's colours come from the editor's palette constants, served as a
// style sheet, so that the console and the plug-in's window never drift apart.

#include "editor/Theme.h"

#include <string>

namespace corvide::console
{
// A colour as CSS: "#rrggbb" when opaque, else "rgba(r, g, b, a)".
std::string couleurCss(juce::Colour couleur);

// The palette's fields as CSS custom properties (--arriere-plan ...), the
// light palette by default and the dark one under prefers-color-scheme.
std::string feuillePalette(const theme::Palette& claire = theme::clair, const theme::Palette& sombre = theme::sombre);

// The console's icon, an umbrella on the window's panel, in the palette's
// panel and harmonic colours.
std::string icone(const theme::Palette& palette = theme::sombre);
}  // namespace corvide::console
