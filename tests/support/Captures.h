#pragma once

// Test signals in the toolkit's buffers, as a host or a file hands them over:
// the captures of the Auto tests and the renderer's input files.

#include <juce_audio_basics/juce_audio_basics.h>

#include "tests/support/Signaux.h"

#include <cmath>
#include <functional>

namespace corvide::essais
{
// `canaux` channels of f(channel, time in seconds).
inline juce::AudioBuffer<float> signal(int canaux, double sr, double secondes,
                                       const std::function<double(int, double)>& f)
{
    const int n = static_cast<int>(std::lround(sr * secondes));
    juce::AudioBuffer<float> b(canaux, n);
    for (int c = 0; c < canaux; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample(c, i, static_cast<float>(f(c, i / sr)));
    return b;
}

// The same sine on every channel.
inline juce::AudioBuffer<float> captureSinus(int canaux, double sr, double secondes, double frequence,
                                             double amplitude = 0.5)
{
    return signal(canaux, sr, secondes, [=](int, double t) { return amplitude * std::sin(2.0 * pi * frequence * t); });
}
}  // namespace corvide::essais
