// JUCE's FLAC codec on the system libFLAC, for this program only. The plug-in's
// shared code is built with FLAC off, so this file is the codec's only copy:
// it declares and defines juce::FlacAudioFormat, which the rest of the shared
// code never mentions.
#undef JUCE_USE_FLAC
#define JUCE_USE_FLAC 1

#include <juce_audio_formats/juce_audio_formats.h>

#include <juce_audio_formats/codecs/juce_FlacAudioFormat.cpp>

namespace ombrelle::rendu
{
juce::AudioFormat* creerFormatFlac()
{
    return new juce::FlacAudioFormat();
}
} // namespace ombrelle::rendu
