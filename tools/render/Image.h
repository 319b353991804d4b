#pragma once

// The report picture: long-term spectra on a log-frequency axis from 20 Hz to
// 20 kHz, in dB relative to the input's strongest band.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ombrelle::rendu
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

juce::Image dessinerRapport(const std::vector<Courbe>& courbes, double frequenceEch, const juce::StringArray& legendes,
                            int largeur = 1200, int hauteur = 675);
} // namespace ombrelle::rendu
