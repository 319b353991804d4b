#pragma once

#include <juce_core/juce_core.h>

// The numbers the window shows: French decimal comma and the true minus sign
// (U+2212).
namespace corvide::textes
{
// Nearest integer, halves to even.
double arrondi(double v);

// "+3,5 dB", "−12,0 dB", "0,0 dB": a sign only when the value is not exactly 0.
juce::String decibelsSignes(double v);

// The knobs' value texts.
juce::String texteDrive(double v);        // "40 %"
juce::String texteFrequence(double v);    // "120 Hz"
juce::String texteHarmoniques(double v);  // "Off" at -29.95 and below
juce::String texteCaractere(double v);    // "Even", "30 % odd", "Odd"
juce::String texteTon(double v);          // "4,0 kHz"
juce::String texteMix(double v);          // "100 %"
}  // namespace corvide::textes
