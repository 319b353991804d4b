/*
 * Turns the editor's palette into the page's CSS and SVG icon. The champs table pairs each CSS
 * custom-property name with a pointer to a Palette member, so proprietes can write one declaration
 * per field for any Palette it is given. feuillePalette puts the light palette's block under :root
 * and the dark one under a prefers-color-scheme media query. Every colour, in the sheet and in the
 * icon alike, goes through couleurCss.
 */
#include "tools/console/Palette.h"

#include <cstdio>

namespace corvide::console
{
namespace
{
// A name and a pointer to member: palette.*couleur reads that field from whichever Palette is at
// hand.
struct Champ
{
    const char* nom;
    juce::Colour theme::Palette::*couleur;
};

// Every field of the palette, under the name the page's style sheet uses.
constexpr Champ champs[] = {
    {"arriere-plan", &theme::Palette::arrierePlan},
    {"surface", &theme::Palette::surface},
    {"bordure", &theme::Palette::bordure},
    {"surface-haute", &theme::Palette::surfaceHaute},
    {"encre", &theme::Palette::encre},
    {"encre-discrete", &theme::Palette::encreDiscrete},
    {"alerte", &theme::Palette::alerte},
    {"accent", &theme::Palette::accent},
    {"accent-clair", &theme::Palette::accentClair},
    {"logo", &theme::Palette::logo},
    {"panneau-haut", &theme::Palette::panneauHaut},
    {"panneau-bas", &theme::Palette::panneauBas},
    {"rail", &theme::Palette::rail},
    {"titre", &theme::Palette::titre},
    {"sous-titre", &theme::Palette::sousTitre},
    {"ecran-bord", &theme::Palette::ecranBord},
    {"ecran-haut", &theme::Palette::ecranHaut},
    {"ecran-bas", &theme::Palette::ecranBas},
    {"grille", &theme::Palette::grille},
    {"pair", &theme::Palette::pair},
    {"impair", &theme::Palette::impair},
    {"barre-fondamentale", &theme::Palette::barreFondamentale},
    {"legende", &theme::Palette::legende},
};

// Writes one line per table entry, each led by retrait; with retrait "    " the accent field gives
// "    --accent: #rrggbb;" when it is opaque.
std::string proprietes(const theme::Palette& palette, const char* retrait)
{
    std::string texte;
    for (const auto& champ : champs)
        texte += std::string(retrait) + "--" + champ.nom + ": " + couleurCss(palette.*champ.couleur) + ";\n";
    return texte;
}
}  // namespace

std::string couleurCss(juce::Colour couleur)
{
    // 64 bytes hold the longest form with room to spare: "rgba(255, 255, 255, 0.502)" is 26
    // characters.
    char texte[64];
    // Only a fully opaque colour takes the short hex form; otherwise alpha becomes a fraction with
    // three decimals, so an alpha of 128 reads 0.502.
    if (couleur.getAlpha() == 0xff)
        std::snprintf(texte, sizeof(texte), "#%02x%02x%02x", couleur.getRed(), couleur.getGreen(), couleur.getBlue());
    else
        std::snprintf(texte, sizeof(texte), "rgba(%d, %d, %d, %.3f)", couleur.getRed(), couleur.getGreen(),
                      couleur.getBlue(), couleur.getAlpha() / 255.0);
    return texte;
}

// A 64 by 64 view: a rounded square filled top to bottom from panneauHaut to panneauBas and edged
// in rail, a scalloped arc filled diagonally from pair to impair, and a hooked stroke below it in
// titre.
std::string icone(const theme::Palette& p)
{
    const auto c = [](juce::Colour couleur) { return couleurCss(couleur); };
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">\n"
           "<defs>\n"
           "<linearGradient id=\"fond\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
           "<stop offset=\"0\" stop-color=\""
           + c(p.panneauHaut) + "\"/><stop offset=\"1\" stop-color=\"" + c(p.panneauBas)
           + "\"/></linearGradient>\n"
             "<linearGradient id=\"trait\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
             "<stop offset=\"0\" stop-color=\""
           + c(p.pair) + "\"/><stop offset=\"1\" stop-color=\"" + c(p.impair)
           + "\"/></linearGradient>\n"
             "</defs>\n"
             "<rect x=\"2\" y=\"2\" width=\"60\" height=\"60\" rx=\"14\" fill=\"url(#fond)\" stroke=\""
           + c(p.rail)
           + "\" stroke-width=\"2\"/>\n"
             "<path d=\"M12 34 a20 20 0 0 1 40 0 q-5 -5 -10 0 q-5 -5 -10 0 q-5 -5 -10 0 q-5 -5 -10 0 z\" "
             "fill=\"url(#trait)\"/>\n"
             "<path d=\"M32 34 v12 a4 4 0 0 1 -8 0\" fill=\"none\" stroke=\""
           + c(p.titre)
           + "\" stroke-width=\"3\" stroke-linecap=\"round\"/>\n"
             "</svg>\n";
}

std::string feuillePalette(const theme::Palette& claire, const theme::Palette& sombre)
{
    // "color-scheme: light dark" lets the browser draw its own controls in either scheme; the dark
    // block comes later with the same selector, so its values win while the media query holds.
    return ":root {\n    color-scheme: light dark;\n" + proprietes(claire, "    ")
           + "}\n\n@media (prefers-color-scheme: dark) {\n    :root {\n" + proprietes(sombre, "        ")
           + "    }\n}\n";
}
}  // namespace corvide::console
