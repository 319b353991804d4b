#pragma once

// The AVX-512 intrinsics of the engine as the emulated build runs them
// (engine/IntrinsequesAvx512.h), eight lanes at a time, for the test that
// holds them to the instructions' own definitions. Built for AVX2 and FMA:
// called only where the processor has them.

namespace corvide::essais
{
enum class Intrinseque
{
    add,
    sub,
    mul,
    div,
    sqrt,
    fmadd,
    fnmadd,
    abs,
    cmpLe,     // _CMP_LE_OQ, the mask's bit i as lane i (0 or 1)
    blend,     // mask_blend with the given mask: b where its bit is set, a elsewhere
    alignr,    // alignr_epi64 by the given shift, on the doubles' bits
    premiere,  // the lowest lane through the 128-bit cast
    charger,   // the aligned load from a, then the aligned store to r
};

// r = the intrinsic on a, b and c, lane by lane; masque is the blend's mask
// or the shift of alignr.
void executerEmule(Intrinseque i, const double* a, const double* b, const double* c, int masque, double* r) noexcept;
}  // namespace corvide::essais
