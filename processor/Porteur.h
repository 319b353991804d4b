#pragma once

#include "processor/Parametres.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvide::parametres
{
// A processor that does nothing but carry the eight parameters, for the
// programs and tests that need the plug-in's parameter set (its ranges, its
// value texts, its saved state) without its engine or its window.
class Porteur : public juce::AudioProcessor
{
public:
    Porteur() : parametres(*this, nullptr, typeEtat, creerDisposition()) {}

    juce::AudioProcessorValueTreeState parametres;

    const juce::String getName() const override { return "Ombrelle"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};
}  // namespace corvide::parametres
