#pragma once

// The report picture: long-term spectra on a log-frequency axis from 20 Hz to
// 20 kHz, in dB relative to the input's strongest band.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace corvide::rendu
{
struct Courbe
{
    juce::String nom;
    juce::Colour couleur;
    std::vector<double> puissances;  // per FFT bin, 0 .. fs / 2
};

inline constexpr double frequenceMin = 20.0;
inline constexpr double frequenceMax = 20000.0;
inline constexpr double largeurLissage = 1.0 / 12.0;  // octaves

// A small speaker's panel under the spectra: the input and the output as
// that speaker plays them, and its response.
struct PanneauHautParleur
{
    juce::String titre;                       // "phone: bass 17.9 dB louder with Ombrelle at the same peak"
    juce::String description;                 // the model's figures
    std::function<double(double)> reponseDb;  // the speaker's response at f Hz
    std::vector<Courbe> courbes;
};

inline constexpr int hauteurPanneauHautParleur = 420;

// The spectra, `hauteur` high, then one panel of hauteurPanneauHautParleur
// per speaker.
juce::Image dessinerRapport(const std::vector<Courbe>& courbes, double frequenceEch, const juce::StringArray& legendes,
                            const std::vector<PanneauHautParleur>& panneaux, int largeur = 1200, int hauteur = 675);

juce::Image dessinerRapport(const std::vector<Courbe>& courbes, double frequenceEch, const juce::StringArray& legendes,
                            int largeur = 1200, int hauteur = 675);
}  // namespace corvide::rendu
