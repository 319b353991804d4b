/*
 * Turns raw parameter values into the window's texts. Private helpers round to whole numbers,
 * write one decimal with a comma and supply the true minus sign, and each public function adds its
 * unit or a word for the ends of its range.
 */
#include "editor/Textes.h"

#include <cmath>

namespace corvide::textes
{
namespace
{
juce::String moins()
{
    return juce::String::charToString(static_cast<juce::juce_wchar>(0x2212));
}

juce::String uneDecimale(double v)
{
    return juce::String(v, 1).replaceCharacter('.', ',');
}

juce::String entier(double v)
{
    return juce::String(static_cast<juce::int64>(arrondi(v)));
}
}  // namespace

double arrondi(double v)
{
    // The default floating-point rounding mode sends halves to the even side.
    return std::nearbyint(v);
}

juce::String decibelsSignes(double v)
{
    const juce::String signe = v > 0.0 ? juce::String("+") : (v < 0.0 ? moins() : juce::String());
    return signe + uneDecimale(std::abs(v)) + " dB";
}

juce::String texteDrive(double v)
{
    return entier(v) + " %";
}

juce::String texteFrequence(double v)
{
    return entier(v) + " Hz";
}

juce::String texteHarmoniques(double v)
{
    if (v <= -29.95)
        return "Off";
    return decibelsSignes(v);
}

juce::String texteCaractere(double v)
{
    // Rounding comes first so the words match the shown number: 0.4 reads "Even" and 99.6 reads
    // "Odd", never "0 % odd" or "100 % odd".
    const double r = arrondi(v);
    if (r <= 0.0)
        return "Even";
    if (r >= 100.0)
        return "Odd";
    return entier(r) + " % odd";
}

juce::String texteTon(double v)
{
    return uneDecimale(v / 1000.0) + " kHz";
}

juce::String texteMix(double v)
{
    return entier(v) + " %";
}
}  // namespace corvide::textes
