#pragma once

// The input peak that the meters and the network show.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvide::niveaux
{
// Largest finite magnitude of n samples; NaN and infinities carry no level
// and are skipped wherever they sit. The toolkit's vector min/max cannot do
// that: a NaN in one of its SIMD lanes poisons that lane, and the result can
// be finite but too small (a block holding 0.9 and one NaN read as 0.01).
// Realtime-safe: no allocation, no lock.
inline float creteFinie(const float* donnees, int n) noexcept
{
    float c = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float a = std::abs(donnees[i]);
        // False for NaN, and for infinity by the second test.
        c = (a > c && a <= std::numeric_limits<float>::max()) ? a : c;
    }
    return c;
}

// Peak of the block's first `canaux` channels (those that exist); 0 for a
// buffer flagged as clear or a block of no samples.
inline float creteEntree(const juce::AudioBuffer<float>& tampon, int canaux) noexcept
{
    const int m = tampon.getNumSamples();
    const int presents = std::min(canaux, tampon.getNumChannels());
    if (tampon.hasBeenCleared() || m < 1)
        return 0.0f;
    float p = 0.0f;
    for (int canal = 0; canal < presents; ++canal)
        p = std::max(p, creteFinie(tampon.getReadPointer(canal), m));
    return p;
}
}  // namespace corvide::niveaux
