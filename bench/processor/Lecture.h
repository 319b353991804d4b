#pragma once

// The host's side of a block: two seconds of the benchmarks' stereo 808 bass
// at a rate, handed over block after block in a fresh buffer, as a host
// copies its track's audio in before every call. The plug-in's benchmarks and
// the engine's run beside them read the same blocks.

#include "bench/engine/Signal808.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace corvide::banc
{
// The rate every one of the plug-in's benchmarks runs at.
constexpr double frequenceBanc = 48000.0;

class LectureHote
{
public:
    LectureHote(double fs, int taille)
        : bloc(taille), gauche(note808(fs, static_cast<int>(2 * fs), 0.0)),
          droite(note808(fs, static_cast<int>(2 * fs), 0.7)), tampon(2, taille)
    {}

    // The next block, copied into the buffer the host hands over.
    juce::AudioBuffer<float>& suivant()
    {
        if (position + bloc > static_cast<int>(gauche.size()))
            position = 0;
        tampon.copyFrom(0, 0, gauche.data() + position, bloc);
        tampon.copyFrom(1, 0, droite.data() + position, bloc);
        position += bloc;
        return tampon;
    }

    const int bloc;

private:
    std::vector<float> gauche, droite;
    juce::AudioBuffer<float> tampon;
    int position = 0;
};

// The measured work of the instruction-counting programs: callgrind collects
// only inside this function (--toggle-collect='*blocsMesures*'), so it must
// stay a call of its own.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
inline void
blocsMesures(const std::function<void(juce::AudioBuffer<float>&)>& traiter, LectureHote& lecture, long blocs)
{
    for (long b = 0; b < blocs; ++b)
        traiter(lecture.suivant());
}
}  // namespace corvide::banc
