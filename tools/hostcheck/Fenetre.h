#pragma once

// The plug-in's window opened as a host opens it: the editor through JUCE's
// VST3 hosting, which wraps the plug-in's own view, put on the desktop, and
// read back from the screen. The wrapper paints only black behind the
// plug-in's native window, so what the screen shows there was painted by
// the plug-in.

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvide::hote
{
struct RapportFenetre
{
    bool ouverte = false;
    juce::String erreur;
    int largeur = 0, hauteur = 0;

    // The window read back after the first half of the time, in silence.
    bool capturee = false;
    int couleurs = 0;         // distinct colours
    double partHorsFond = 0;  // share of the pixels away from the commonest colour
    bool peinte = false;

    // Then a bass note plays for the second half: the pixels that changed,
    // which only the editor's ticks repaint (they read the levels).
    int pixelsChanges = -1;
    bool rafraichie = false;

    bool fermee = false;
};

// The fewest colours and the least share away from the commonest one that
// the window must show to count as painted.
inline constexpr int couleursMin = 16;
inline constexpr double partHorsFondMin = 0.1;

// Opens the instance's editor for `secondes` (the message loop turning),
// reads it back, closes it. The instance must be prepared for that rate and
// block size; it plays a note through it for the second half.
RapportFenetre ouvrirFenetre(juce::AudioPluginInstance& instance, double secondes, double frequenceEch, int taille);

// The report in the program's plain text.
juce::String enTexte(const RapportFenetre& r);
}  // namespace corvide::hote
