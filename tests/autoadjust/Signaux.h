#pragma once

// Synthetic captures for the Auto tests.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>

namespace corvide::essais
{
constexpr double pi = 3.14159265358979323846;

// A capture of `canaux` channels filled by f(channel, time in seconds).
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

inline juce::AudioBuffer<float> sinus(int canaux, double sr, double secondes, double frequence,
                                      double amplitude = 0.5)
{
    return signal(canaux, sr, secondes,
                  [=](int, double t) { return amplitude * std::sin(2.0 * pi * frequence * t); });
}

// The string of UTF-8 text (for the accented texts and the special signs).
inline juce::String u8(const char* texte)
{
    return juce::String(juce::CharPointer_UTF8(texte));
}
} // namespace corvide::essais
