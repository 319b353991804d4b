// JUCE's own WAV, AIFF and FLAC codecs, for the tests only: they write the
// inputs and read back what the renderer wrote, a second implementation beside
// the renderer's own. The plug-in's shared code is built with FLAC off, so the
// FLAC codec is compiled here on the system libFLAC, its only copy.
#undef JUCE_USE_FLAC
#define JUCE_USE_FLAC 1

#include <juce_audio_formats/juce_audio_formats.h>

#include <juce_audio_formats/codecs/juce_FlacAudioFormat.cpp>

namespace corvide::essais
{
juce::AudioFormatManager& formatsAudio()
{
    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
    {
        formats.registerFormat(new juce::WavAudioFormat(), true);
        formats.registerFormat(new juce::AiffAudioFormat(), false);
        formats.registerFormat(new juce::FlacAudioFormat(), false);
    }
    return formats;
}
}  // namespace corvide::essais
