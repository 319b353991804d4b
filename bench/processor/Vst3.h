#pragma once

// The built VST3 module, loaded in-process by JUCE's own VST3 hosting: the
// plug-in as a host sees it, through the module's entry points and the VST3
// processing call.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace corvide::banc
{
inline std::unique_ptr<juce::AudioPluginInstance> chargerVst3(double fs, int bloc, juce::String& erreur)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, juce::File(OMBRELLE_VST3).getFullPathName());
    if (types.isEmpty())
    {
        erreur = "no plug-in found in " OMBRELLE_VST3;
        return nullptr;
    }
    auto instance = format.createInstanceFromDescription(*types[0], fs, bloc, erreur);
    if (instance != nullptr)
    {
        instance->setRateAndBufferSizeDetails(fs, bloc);
        instance->prepareToPlay(fs, bloc);
    }
    return instance;
}
}  // namespace corvide::banc
