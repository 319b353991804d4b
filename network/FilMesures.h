#pragma once

// The thread that reports an instance's levels to the network's leader.

#include "processor/OmbrelleProcessor.h"

#include <juce_core/juce_core.h>

// Every 100 ms: runs the live speaker figure over what the audio thread
// handed over. Every 300 ms: takes the input peak the audio thread gathered since the last
// pass and, while the member is linked and the input carried signal within the
// last second, sends it with the engine's harmonics level as "mesures".
class OmbrelleProcessor::FilMesures : public juce::Thread
{
public:
    explicit FilMesures(OmbrelleProcessor& processeur);
    ~FilMesures() override;

    void run() override;

    // "entree" of a report: 20·log10 of the peak in single precision, floored
    // at -150; -150 when the peak is not above 0.
    static float niveauDb(float crete) noexcept;

private:
    OmbrelleProcessor* processeur;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilMesures)
};
