#pragma once

// The renderer's input: opened and checked as a render needs it (a format it
// reads, one or two channels, a rate the engine runs at, the length the header
// declares really present), then read block by block. The bass analysis and
// the render each read through one, and the fuzz target drives it on any
// bytes.

#include "tools/audiofile/Entree.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace corvide::rendu
{
class Lecture
{
public:
    // `nom` starts every message. With `permettreTronque`, a truncated input
    // or one with a damaged frame is read up to there, and note() says so.
    bool ouvrir(std::unique_ptr<fichiers::Source> source, const juce::String& nom, bool permettreTronque,
                juce::String& erreur);

    const fichiers::Description& description() const { return entree->description(); }

    // Up to n frames (n at most the block's size) into the block; samples
    // that are not finite become silence and are counted. 0 at the end of
    // what can be read.
    int lire(juce::AudioBuffer<float>& bloc, int n);

    // Once lire() gave 0: false with one line when the input stopped short
    // and that is not allowed.
    bool terminer(juce::String& erreur);

    // Frames the render goes through, for its progress: those declared, or
    // those present when the header does not say.
    juce::int64 attendues() const;
    juce::int64 lues() const { return entree->lues(); }
    juce::int64 nonFinis() const { return compteNonFinis; }
    // With permettreTronque: what was left out of the render; empty otherwise.
    const juce::String& note() const { return remarque; }

private:
    juce::String secondes(juce::int64 trames) const;

    std::unique_ptr<fichiers::Entree> entree;
    juce::String nom;
    bool permettre = false;
    juce::int64 compteNonFinis = 0;
    juce::String remarque;
};

// A rate as the user would write it: 48000, 5000000, 44100.5, nan.
juce::String texteFrequence(double fs);
}  // namespace corvide::rendu
