#include "processor/Parametres.h"

#include <cmath>

namespace corvide::parametres
{
float inclinaisonCentree(float debut, float fin, float centre)
{
    return std::log(0.5f) / std::log((centre - debut) / (fin - debut));
}

juce::String texteEntier(float valeur, int)
{
    return juce::String(juce::roundToInt(valeur));
}

juce::String texteFrequence(float valeur, int)
{
    if (valeur >= 1000.0f)
        return juce::String(valeur / 1000.0f, 1) + " kHz";
    return juce::String(juce::roundToInt(valeur)) + " Hz";
}

juce::String texteDecibels(float valeur, int)
{
    return (valeur > 0.04f ? "+" : "") + juce::String(valeur, 1);
}

juce::String texteHarmoniques(float valeur, int longueurMax)
{
    if (valeur <= -29.95f)
        return "Off";
    return texteDecibels(valeur, longueurMax);
}

juce::String texteCaractere(float valeur, int)
{
    const int r = juce::roundToInt(valeur);
    if (r <= 0)
        return "Even";
    if (r >= 100)
        return "Odd";
    return juce::String(r) + " % Odd";
}

namespace
{
using Texte = juce::String (*)(float, int);

std::unique_ptr<juce::AudioParameterFloat> creer(const char* id, const char* nom, float debut, float fin,
                                                 float pas, float inclinaison, float defaut, const char* unite,
                                                 Texte texte)
{
    auto attributs = juce::AudioParameterFloatAttributes().withLabel(unite).withStringFromValueFunction(texte);
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, nom,
                                                       juce::NormalisableRange<float>(debut, fin, pas, inclinaison),
                                                       defaut, attributs);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout creerDisposition()
{
    juce::AudioProcessorValueTreeState::ParameterLayout disposition;
    disposition.add(creer("drive", "Drive", 0.0f, 100.0f, 0.1f, 1.0f, 40.0f, "%", texteEntier),
                    creer("frequence", "Frequency", 40.0f, 250.0f, 1.0f, inclinaisonCentree(40.0f, 250.0f, 100.0f),
                          120.0f, "", texteFrequence),
                    creer("harmoniques", "Harmonics", -30.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB", texteHarmoniques),
                    creer("caractere", "Character", 0.0f, 100.0f, 1.0f, 1.0f, 30.0f, "", texteCaractere),
                    creer("sub", "Sub", -12.0f, 6.0f, 0.1f, 1.0f, 0.0f, "dB", texteDecibels),
                    creer("ton", "Tone", 1000.0f, 8000.0f, 10.0f, inclinaisonCentree(1000.0f, 8000.0f, 2828.0f),
                          4000.0f, "", texteFrequence),
                    creer("sortie", "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB", texteDecibels),
                    creer("mix", "Mix", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, "%", texteEntier));
    return disposition;
}
} // namespace corvide::parametres
