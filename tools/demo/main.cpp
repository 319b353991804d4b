// ombrelle-demo808 OUT.wav [--rate HZ]: writes the demo's 808 pattern as a
// 24-bit stereo WAV file.

#include "Motif808.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <iostream>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::String chemin;
    double fs = 48000.0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a = juce::String::fromUTF8(argv[i]);
        if (a == "--rate" && i + 1 < argc)
            fs = juce::String(argv[++i]).getDoubleValue();
        else if (!a.startsWith("--") && chemin.isEmpty())
            chemin = a;
        else
        {
            std::cerr << "usage: ombrelle-demo808 OUT.wav [--rate HZ]\n";
            return 2;
        }
    }
    if (chemin.isEmpty() || !(fs >= 8000.0 && fs <= 384000.0))
    {
        std::cerr << "usage: ombrelle-demo808 OUT.wav [--rate HZ]  (8000 .. 384000 Hz)\n";
        return 2;
    }

    const auto cible = juce::File::getCurrentWorkingDirectory().getChildFile(chemin);
    const auto motif = ombrelle::demo::generer(fs);

    juce::TemporaryFile temporaire(cible, juce::TemporaryFile::useHiddenFile);
    {
        auto flux = temporaire.getFile().createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> ecrivain(
            flux != nullptr ? wav.createWriterFor(flux.get(), fs, (unsigned int) motif.getNumChannels(), 24, {}, 0)
                            : nullptr);
        if (ecrivain == nullptr)
        {
            std::cerr << "ombrelle-demo808: cannot write " << chemin << "\n";
            return 1;
        }
        flux.release();
        if (!ecrivain->writeFromAudioSampleBuffer(motif, 0, motif.getNumSamples()))
        {
            std::cerr << "ombrelle-demo808: writing " << chemin << " failed\n";
            return 1;
        }
    }
    if (!temporaire.overwriteTargetFileWithTemporary())
    {
        std::cerr << "ombrelle-demo808: cannot move " << chemin << " into place\n";
        return 1;
    }
    std::cout << "808 pattern: " << chemin << " (" << juce::String(motif.getNumSamples() / fs, 2) << " s, "
              << juce::String(fs, 0) << " Hz, 24 bit stereo)\n";
    return 0;
}
