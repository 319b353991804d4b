#pragma once

// A two-bar 808 bass pattern played twice: pure sine notes that start an
// octave high, drop to their pitch within a few tens of milliseconds and
// decay slowly, as a drum machine's long kick-bass does. Mostly A1 (55 Hz),
// with C2, G1 and E1 passing notes.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace corvide::demo
{
struct Note808
{
    double debut;  // in sixteenths
    double duree;  // in sixteenths
    int note;      // MIDI note number
};

inline constexpr double tempo = 140.0;  // beats per minute
inline constexpr float crete = 0.7f;    // peak level, about -3 dBFS

// The pattern, one pass of two bars.
const std::vector<Note808>& motif();

// Two passes of the pattern and one second of tail, identical on every channel.
juce::AudioBuffer<float> generer(double frequenceEch, int canaux = 2);
}  // namespace corvide::demo
