// The plug-in as a host runs it: the built VST3 module, loaded by JUCE's own
// VST3 hosting, whose processing call goes through the toolkit's VST3
// wrapper before it reaches the processor. What that wrapper does on every
// block is the plug-in's as much as processBlock's own work.
#include "tests/support/TempsReel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
using corvide::essais::SurveillanceTempsReel;

TEST(TempsReelVst3, LeModuleNAllouePasPendantLeTraitement)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, juce::File(OMBRELLE_VST3).getFullPathName());
    ASSERT_FALSE(types.isEmpty()) << "no plug-in found in " OMBRELLE_VST3;

    for (const int bloc : {32, 256, 1024})
    {
        SCOPED_TRACE(bloc);
        juce::String erreur;
        auto instance = format.createInstanceFromDescription(*types[0], 48000.0, bloc, erreur);
        ASSERT_NE(instance, nullptr) << erreur;
        instance->setRateAndBufferSizeDetails(48000.0, bloc);
        instance->prepareToPlay(48000.0, bloc);

        juce::AudioBuffer<float> tampon(2, bloc);
        juce::MidiBuffer midi;
        auto remplir = [&](int n) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < bloc; ++i)
                    tampon.setSample(c, i, 0.5f * std::sin(0.01f * static_cast<float>(n * bloc + i)));
        };
        // The first blocks may settle what the host's side keeps.
        for (int n = 0; n < 8; ++n)
        {
            remplir(n);
            instance->processBlock(tampon, midi);
        }

        long allocations = 0;
        for (int n = 8; n < 72; ++n)
        {
            remplir(n);
            SurveillanceTempsReel garde;
            instance->processBlock(tampon, midi);
            allocations += garde.comptes().allocations;
        }
        EXPECT_EQ(allocations, 0) << "over 64 blocks through the module's processing call";
        instance->releaseResources();
    }
}
}  // namespace
