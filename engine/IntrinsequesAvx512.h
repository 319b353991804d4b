#pragma once

// The intrinsics of the AVX-512 generator (engine/NoyauAvx512.cpp): the
// compiler's own, or, in the test build that runs that path on processors
// without AVX-512 (OMBRELLE_AVX512_EMULE), SIMDe's portable ones in their
// place, over AVX2 and FMA. Those SIMDe lacks, or computes otherwise than the
// compiler's header defines them, are written here as that header defines
// them, so that the emulated path computes what the real one would, to the
// bit.

#include <immintrin.h>

#if defined(OMBRELLE_AVX512_EMULE)

// After the compiler's header, which has declared its own AVX-512 types and
// functions (for code built with AVX-512 only): SIMDe's names then stand in
// for them from here on.
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <cstdint>

#if defined(SIMDE_X86_AVX512F_NATIVE)
#error "the emulation is built without AVX-512"
#endif
// SIMDe fuses a 512-bit multiply-add, as the real instruction does, only where
// it runs it as two 256-bit FMA ones.
#if !defined(SIMDE_X86_FMA_NATIVE) || !defined(SIMDE_X86_AVX2_NATIVE) || SIMDE_NATURAL_VECTOR_SIZE != 256
#error "the emulation runs each 512-bit operation as two AVX2 and FMA ones"
#endif

namespace corvide::traitement::detail::emulation
{
// valignq: the sixteen values of a (upper) and b (lower) taken from place
// decalage (its three low bits) on. SIMDe has none.
static inline __m512i alignerEpi64(__m512i a, __m512i b, int decalage) noexcept
{
    alignas(64) std::int64_t v[16];
    _mm512_store_si512(v, b);
    _mm512_store_si512(v + 8, a);
    return _mm512_loadu_si512(v + (decalage & 7));
}

// The magnitude as the compiler's header takes it: the sign bit cleared, that
// of -0 and of a NaN included (SIMDe negates the values below zero).
static inline __m512d valeurAbsoluePd(__m512d a) noexcept
{
    return _mm512_castsi512_pd(
        _mm512_and_si512(_mm512_castpd_si512(a), _mm512_set1_epi64(static_cast<long long>(0x7fffffffffffffffULL))));
}

// The aligned load and store fault, as the instructions do, on an address
// that is not a multiple of 64: SIMDe's only assume it, and the two 256-bit
// moves they become would let an address aligned for AVX2 alone pass.
static inline void verifierAlignement(const void* p) noexcept
{
    if (reinterpret_cast<std::uintptr_t>(p) % 64 != 0)
        __builtin_trap();
}

static inline __m512d chargerAligne(const double* p) noexcept
{
    verifierAlignement(p);
    return _mm512_loadu_pd(p);
}

static inline void rangerAligne(double* p, __m512d v) noexcept
{
    verifierAlignement(p);
    _mm512_storeu_pd(p, v);
}
}  // namespace corvide::traitement::detail::emulation

#undef _mm512_alignr_epi64
#define _mm512_alignr_epi64(a, b, decalage) corvide::traitement::detail::emulation::alignerEpi64(a, b, decalage)
#undef _mm512_abs_pd
#define _mm512_abs_pd(a) corvide::traitement::detail::emulation::valeurAbsoluePd(a)
#undef _mm512_load_pd
#define _mm512_load_pd(p) corvide::traitement::detail::emulation::chargerAligne(p)
#undef _mm512_store_pd
#define _mm512_store_pd(p, v) corvide::traitement::detail::emulation::rangerAligne(p, v)

#endif
