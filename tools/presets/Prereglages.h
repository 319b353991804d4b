#pragma once

// The factory presets: one table of names and values, from which the preset
// files are made (never written by hand), and the VST3 preset file format
// that carries them: a header with the component's class ID, the component's
// state (the block the plug-in saves in a host's project), and the list of
// chunks.

#include <juce_core/juce_core.h>

#include "engine/Moteur.h"

#include <array>

namespace corvide::prereglages
{
struct Prereglage
{
    const char* nom;  // the file's name without ".vstpreset": what the host's preset browser shows
    traitement::Reglages reglages;
};

// Each one a real use. Values in the parameters' units (percent, hertz,
// decibels), on each parameter's step: drive, frequence, harmoniques,
// caractere, sub, ton, sortie, mix.
inline const std::array<Prereglage, 6> usine{{
    // A short 808 heard on a phone: strong drive, a low crossover so the
    // whole tail is rebuilt as harmonics, more odd ones, which a small speaker
    // reproduces loudest.
    {"808 Phones", {70.0f, 90.0f, 4.0f, 60.0f, 0.0f, 5000.0f, -2.0f, 100.0f}},
    // A DI bass that lacks presence: moderate drive, even harmonics, the
    // original kept under a partial mix.
    {"DI Bass", {35.0f, 140.0f, -3.0f, 20.0f, 0.0f, 3500.0f, 0.0f, 80.0f}},
    // A synth bass: bright, odd harmonics up to a high tone, the sub a little
    // lowered to make room for them.
    {"Synth Bass", {55.0f, 160.0f, 0.0f, 75.0f, -2.0f, 7000.0f, -1.5f, 100.0f}},
    // A kick: its body's harmonics for the click of small speakers, a low
    // crossover and a dark tone so the attack is not hardened.
    {"Kick", {45.0f, 70.0f, -2.0f, 35.0f, 1.5f, 2500.0f, -1.0f, 100.0f}},
    // A gentle glue on a full mix: little drive, quiet harmonics, half mix.
    {"Mix Glue", {15.0f, 120.0f, -12.0f, 30.0f, 0.0f, 4000.0f, 0.0f, 40.0f}},
    // A thin bass rescued: the sub raised, even harmonics from a low crossover.
    {"Sub Rescue", {50.0f, 80.0f, 2.0f, 10.0f, 4.0f, 3000.0f, -3.0f, 100.0f}},
}};

inline constexpr const char* extension = ".vstpreset";

// The VST3 class ID of the plug-in's component, as the preset header writes
// it: 32 hexadecimal digits.
juce::String identifiantClasse();

// A VST3 preset file for the component's state `etat` (the plug-in's own
// saved block) of the class `classe`.
juce::MemoryBlock fichierPreset(const juce::MemoryBlock& etat, const juce::String& classe = identifiantClasse());
}  // namespace corvide::prereglages
