#pragma once

// The harmonic spectrum model: predicts, from the settings alone, what the
// engine adds to a sine. The editor draws it; nothing here runs on the audio
// thread.

#include "engine/Moteur.h"

namespace corvide::traitement
{
constexpr int nbHarmoniques = 180;

// Amplitudes at the output for a unit sine of frequency f0 at the input,
// relative to that sine: sortie180[0] is the fundamental, sortie180[i - 1]
// the i-th harmonic. Harmonics at or above half the rate stay 0.
void spectreHarmoniques(const Reglages& r, double fs, double f0, double* sortie180);

// Harmonic amplitudes of the blended waveshaper alone for a full-scale sine
// (drive and character 0..1); sortie180[i - 1] is harmonic i, and the
// fundamental sortie180[0] is 0.
void harmoniquesSaturation(double drive, double caractere, double* sortie180);
}  // namespace corvide::traitement
