#pragma once

// The plug-in's eight parameters, built from the plug-in's own layout, so that
// the renderer's options have the host's names, ranges and grid, and a value
// set here reaches the engine exactly as a host's would.

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Moteur.h"

#include <memory>
#include <vector>

namespace corvide::parametres
{
class Porteur;
}

namespace corvide::rendu
{
struct DescriptionOption
{
    juce::String option;  // "drive", "frequency" ...: the host name in lower case
    juce::String id;      // the parameter identifier
    juce::String nom;     // the host name
    juce::String unite;   // "%", "Hz", "dB"
    float minimum = 0.0f, maximum = 0.0f, defaut = 0.0f;
};

class Parametres
{
public:
    Parametres();
    ~Parametres();

    // In the parameters' order.
    const std::vector<DescriptionOption>& options() const noexcept { return descriptions; }
    const DescriptionOption* chercher(const juce::String& option) const;

    // Sets a parameter as a host does: clamped to its range, snapped to its
    // grid. An unknown identifier is ignored.
    void regler(const juce::String& id, float valeur);
    float valeur(const juce::String& id) const;

    // The eight values as the processor hands them to the engine.
    corvide::traitement::Reglages pourMoteur() const;

    // "Drive 40 %, Frequency 120 Hz, ...": the host's texts of the values.
    juce::String texte() const;

private:
    std::unique_ptr<corvide::parametres::Porteur> porteur;
    std::vector<DescriptionOption> descriptions;
};
}  // namespace corvide::rendu
