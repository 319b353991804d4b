#pragma once

// How an instance's member reads and sets the instance's parameters.

#include "network/Membre.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvide::reseau
{
// The parameter list as the network carries it: one entry per ranged
// parameter of the processor, in the processor's order.
juce::var listeParametres(const juce::AudioProcessor& processeur);

// Gives the member its three parameter callables over the parameter state.
// Changes that the leader orders reach the host as change gestures; a value
// that is not a number, or an identifier that names no parameter, changes
// nothing.
void installerRappels(Membre& membre, juce::AudioProcessorValueTreeState& parametres);
}  // namespace corvide::reseau
