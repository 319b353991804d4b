#pragma once

// Writing WAV, AIFF and FLAC through libsndfile onto a Destination, so that
// every byte, the header rewritten at the end included, goes through writes
// whose failures are seen. Integer samples are rounded and clipped here, to
// the file's own depth, so that what is written is exactly the rounding of
// each sample.

#include "tools/audiofile/Flux.h"

#include <memory>
#include <vector>

namespace corvide::fichiers
{
// "WAV" for .wav, "AIFF" for .aif and .aiff, "FLAC" for .flac; empty for
// anything else.
juce::String formatPourExtension(const juce::String& extension);

// Whether `format` keeps samples of this depth.
bool profondeurPossible(const juce::String& format, int bits, bool flottant);
// The depths it writes, for a message: "8, 16, 24, 32 bit, 32 and 64 as float".
juce::String profondeursPossibles(const juce::String& format);

class EcrivainAudio
{
public:
    ~EcrivainAudio();

    // Writes the header. Null with the reason.
    static std::unique_ptr<EcrivainAudio> ouvrir(Destination& destination, const juce::String& format, int frequenceEch,
                                                 int canaux, int bits, bool flottant, juce::String& erreur);

    // n frames from canaux[0 .. canaux). False when writing failed.
    bool ecrire(const float* const* canaux, int n);

    // Completes the file (its header rewritten). False when anything failed.
    bool fermer();

private:
    EcrivainAudio(Destination& d) : destination(d) {}

    Destination& destination;
    void* fichier = nullptr;  // SNDFILE
    int canaux = 0, bits = 0;
    bool flottant = false;
    std::vector<float> flottants;
    std::vector<int> entiers;
};
}  // namespace corvide::fichiers
