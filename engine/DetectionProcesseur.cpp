#include "engine/Noyau.h"

#if defined(OMBRELLE_X86_64)

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

namespace corvide::traitement::detail
{
namespace
{
void cpuid(unsigned feuille, unsigned sousFeuille, unsigned r[4]) noexcept
{
#if defined(_MSC_VER) && !defined(__clang__)
    int v[4];
    __cpuidex(v, static_cast<int>(feuille), static_cast<int>(sousFeuille));
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<unsigned>(v[i]);
#else
    __cpuid_count(feuille, sousFeuille, r[0], r[1], r[2], r[3]);
#endif
}

// The register state the operating system saves on a context switch.
unsigned long long registresSauves() noexcept
{
#if defined(_MSC_VER) && !defined(__clang__)
    return _xgetbv(0);
#else
    unsigned bas, haut;
    __asm__ volatile("xgetbv" : "=a"(bas), "=d"(haut) : "c"(0));
    return (static_cast<unsigned long long>(haut) << 32) | bas;
#endif
}

bool detecterAvx2Fma() noexcept
{
    unsigned r[4];
    cpuid(0, 0, r);
    if (r[0] < 7)
        return false;

    cpuid(1, 0, r);
    const bool fma = (r[2] >> 12) & 1u;
    const bool osxsave = (r[2] >> 27) & 1u;
    const bool avx = (r[2] >> 28) & 1u;
    if (!(fma && osxsave && avx))
        return false;
    if ((registresSauves() & 0x6u) != 0x6u)  // XMM and YMM state
        return false;

    cpuid(7, 0, r);
    return (r[1] >> 5) & 1u;  // AVX2
}

// AVX-512 F, DQ and VL, with the opmask and all 32 ZMM registers saved by the
// operating system. The path is chosen only on cores that run 512-bit
// arithmetic without lowering their clock: the Intel cores before Ice Lake
// (Skylake-SP, Cascade Lake, Cooper Lake) slow the whole core, and so the
// host, for a while after every burst of it. Those lack VBMI2, which every
// later Intel core with AVX-512 and every AMD one (Zen 4 on) has: VBMI2 marks
// the cores the path is for; the others keep the AVX2 path. (256-bit
// operations with AVX-512VL would avoid the penalty, but they give nothing
// over the AVX2 path here: the gain is the width.)
bool detecterAvx512() noexcept
{
#if defined(OMBRELLE_AVX512_EMULE)
    // The test build whose AVX-512 path is emulated runs it wherever AVX2 and
    // FMA are.
    return detecterAvx2Fma();
#else
    if (!detecterAvx2Fma())
        return false;
    if ((registresSauves() & 0xE6u) != 0xE6u)  // XMM, YMM, opmask, ZMM 0-15 upper halves, ZMM 16-31
        return false;
    unsigned r[4];
    cpuid(7, 0, r);
    const bool f = (r[1] >> 16) & 1u;
    const bool dq = (r[1] >> 17) & 1u;
    const bool vl = (r[1] >> 31) & 1u;
    const bool vbmi2 = (r[2] >> 6) & 1u;
    return f && dq && vl && vbmi2;
#endif
}
}  // namespace

bool processeurAvx2Fma() noexcept
{
    static const bool present = detecterAvx2Fma();
    return present;
}

bool processeurAvx512() noexcept
{
    static const bool present = detecterAvx512();
    return present;
}
}  // namespace corvide::traitement::detail

#endif
