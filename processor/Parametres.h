#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The plug-in's eight host parameters: identifiers, names, ranges, defaults and
// the texts the host shows for a value.
namespace corvide::parametres
{
// In this order wherever the eight values travel together (the engine's
// settings record, the processor's raw value list, the network's list).
inline constexpr std::array<const char*, 8> identifiants{
    "drive", "frequence", "harmoniques", "caractere", "sub", "ton", "sortie", "mix"};

inline constexpr std::array<float, 8> valeursParDefaut{40.0f, 120.0f, 0.0f, 30.0f, 0.0f, 4000.0f, 0.0f, 100.0f};

// Skew factor that puts the middle of the normalised range on `centre`,
// computed in single precision.
float inclinaisonCentree(float debut, float fin, float centre);

// The host's value texts (the maximum length is ignored).
juce::String texteEntier(float valeur, int longueurMax);
juce::String texteFrequence(float valeur, int longueurMax);
juce::String texteHarmoniques(float valeur, int longueurMax);
juce::String texteCaractere(float valeur, int longueurMax);
juce::String texteDecibels(float valeur, int longueurMax);

juce::AudioProcessorValueTreeState::ParameterLayout creerDisposition();
} // namespace corvide::parametres
