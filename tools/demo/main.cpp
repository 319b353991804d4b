// ombrelle-demo808 OUT.wav [--rate HZ]: writes the demo's 808 pattern as a
// 24-bit stereo WAV file.

#include "tools/demo/Motif808.h"

#include "tools/audiofile/Ecriture.h"
#include "tools/audiofile/Sorties.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main(int argc, char** argv)
{
    // Brings up the toolkit for the lifetime of main, before any of the file writing below.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::String chemin;
    double fs = 48000.0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a = juce::String::fromUTF8(argv[i]);
        // --rate takes the next argument. A non-numeric value parses to 0.0 and is refused by the
        // range check below.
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
    // Written as a negation, so that a NaN rate, which fails both comparisons, is refused as well.
    if (chemin.isEmpty() || !(fs >= 8000.0 && fs <= 384000.0))
    {
        std::cerr << "usage: ombrelle-demo808 OUT.wav [--rate HZ]  (8000 .. 384000 Hz)\n";
        return 2;
    }

    // Written beside its name and moved into place only once every byte, the
    // header rewritten at the end included, is on the disk.
    corvide::fichiers::Sorties sorties("ombrelle-demo808", juce::File(), {},
                                       [](const juce::String& note) { std::cout << "note: " << note << "\n"; });
    juce::String erreur;
    auto* sortie = sorties.ajouter(chemin, erreur);
    if (sortie == nullptr)
    {
        std::cerr << "ombrelle-demo808: " << erreur << "\n";
        return 1;
    }
    // Two channels by default. The writer is given the rate truncated to an int.
    const auto motif = corvide::demo::generer(fs);
    auto ecrivain = corvide::fichiers::EcrivainAudio::ouvrir(*sortie->destination, "WAV", (int) fs,
                                                             motif.getNumChannels(), 24, false, erreur);
    // The steps short-circuit in order. A failed write or close reports the destination's own
    // reason, and a writer that could not open reports erreur.
    if (ecrivain == nullptr || !ecrivain->ecrire(motif.getArrayOfReadPointers(), motif.getNumSamples())
        || !ecrivain->fermer())
    {
        std::cerr << "ombrelle-demo808: " << chemin << ": "
                  << (ecrivain == nullptr ? erreur : "writing failed: " + sortie->destination->raison()) << "\n";
        return 1;
    }
    // Only after the file is complete is it moved to its name.
    if (!sorties.installer(erreur))
    {
        std::cerr << "ombrelle-demo808: " << erreur << "\n";
        return 1;
    }
    std::cout << "808 pattern: " << chemin << " (" << juce::String(motif.getNumSamples() / fs, 2) << " s, "
              << juce::String(fs, 0) << " Hz, 24 bit stereo)\n";
    return 0;
}
