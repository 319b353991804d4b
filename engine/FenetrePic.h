#pragma once

#include "engine/Noyau.h"

#include <cstdint>

// The largest |w| of the last `duree` frames, block-wise: the frames are cut
// into segments of `duree` frames aligned on the frame number. The window of
// frame t spans the end of the previous segment and the start of the current
// one, so its maximum is the larger of the previous segment's largest value
// from the same place on (its suffix maximum) and the current segment's
// largest value so far. The suffix maxima are worked out once a segment is
// complete, in place over its values: slot i of the channel's buffer holds
// the suffix maximum of the previous segment until frame i of the current one
// writes its own value there, once that suffix is no longer needed. Slot
// `duree` always holds 0, the suffix past the segment's end.
//
// Every comparison keeps the value it already holds when the new one is not a
// number: a NaN never enters the window, and a window of nothing but NaN (its
// chain's state is then no number either, and is reset at the end of the
// block) reads as 0. Magnitudes are never below 0, so the zeros of a fresh
// window count as nothing.
//
// Included by translation units compiled for different instruction sets:
// internal linkage, so that no unit ever calls another's copy.
namespace corvide::traitement::detail
{
namespace
{
// The larger of x and m, m when x is not a number.
inline double plusGrand(double x, double m)
{
    return x > m ? x : m;
}

// Once the last frame of a segment is written: each slot becomes the largest
// value from it to the segment's end.
inline void suffixesFenetre(double* valeurs, int duree)
{
    double r = 0.0;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int i = duree - 1; i >= 0; --i)
    {
        r = plusGrand(valeurs[i], r);
        valeurs[i] = r;
    }
}

// A channel's window goes on from the frame before, or starts afresh: after
// a reset, or when the channel sat out blocks that ran the other one alone.
// Returns the slot of frame `instant` in its segment: the one the last run
// left, or worked out from the frame number (a 64-bit division, once in a
// while rather than at every call).
inline int ouvrirFenetre(CanalChaine& v, std::int64_t instant, int duree)
{
    if (v.suitePic == instant)
        return v.posFenetre;
    for (int i = 0; i <= duree; ++i)
        v.tampons.maxValeurs[i] = 0.0;
    v.picSegment = 0.0;
    return static_cast<int>(instant % duree);
}
}  // namespace
}  // namespace corvide::traitement::detail
