#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's eight host parameters: the toolkit's half of them (names,
// steps, skews, labels and the texts the host shows for a value), added to
// the engine's table of identifiers, ranges and defaults.
namespace corvide::parametres
{
// The type of the parameters' value tree: the root element of the state the
// plug-in saves into the host's projects. It never changes.
constexpr const char* typeEtat = "OMBRELLE";

// Skew factor that puts the middle of the normalised range on `centre`,
// computed in single precision.
float inclinaisonCentree(float debut, float fin, float centre);

// The host's value texts (the maximum length is ignored).
juce::String texteEntier(float valeur, int longueurMax);
juce::String texteFrequence(float valeur, int longueurMax);
juce::String texteHarmoniques(float valeur, int longueurMax);
juce::String texteCaractere(float valeur, int longueurMax);
juce::String texteDecibels(float valeur, int longueurMax);

// The eight parameters in the engine table's order.
juce::AudioProcessorValueTreeState::ParameterLayout creerDisposition();
}  // namespace corvide::parametres
