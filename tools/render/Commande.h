#pragma once

// The command line of ombrelle-render.

#include "tools/render/Parametres.h"

#include <utility>
#include <vector>

namespace corvide::rendu
{
struct Commande
{
    juce::String entree, sortie;    // as given
    juce::String rapport;           // picture to draw, empty for none
    bool autoReglage = false;       // run the bass analysis first
    bool silencieux = false;        // no progress bar, no summary
    bool permettreTronque = false;  // render what a truncated or damaged input holds
    bool aide = false;
    int taille = 512;  // samples per block, as a host's buffer

    // (parameter identifier, value) given on the command line, in order.
    std::vector<std::pair<juce::String, float>> valeurs;

    // --speaker: the small speakers to play input and output through.
    std::vector<juce::String> hautParleurs;
};

inline constexpr int tailleMinimum = 1;
inline constexpr int tailleMaximum = 65536;

// Reads the arguments (without the program name). On a mistake returns false
// with a one-line explanation in `erreur`.
bool lireCommande(const juce::StringArray& arguments, const Parametres& parametres, Commande& commande,
                  juce::String& erreur);

// The usage text.
juce::String aide(const Parametres& parametres);
}  // namespace corvide::rendu
