/*
 * Runs one AVX-512 intrinsic, as the included emulation defines it, on eight doubles from each of
 * a, b and c, and writes eight doubles to r. The test uses this to check each emulated operation
 * lane by lane against the instruction.
 */
#include "tests/engine/IntrinsequesEmulees.h"
#include "engine/IntrinsequesAvx512.h"

namespace corvide::essais
{
// The shift and the mask are immediates of the instructions: each value the
// test takes is written out.
namespace
{
// Any shift other than 0, 1, 3 or 7 falls to 9.
__m512d aligner(__m512d a, __m512d b, int decalage) noexcept
{
    const __m512i x = _mm512_castpd_si512(a), y = _mm512_castpd_si512(b);
    switch (decalage)
    {
        case 0:
            return _mm512_castsi512_pd(_mm512_alignr_epi64(x, y, 0));
        case 1:
            return _mm512_castsi512_pd(_mm512_alignr_epi64(x, y, 1));
        case 3:
            return _mm512_castsi512_pd(_mm512_alignr_epi64(x, y, 3));
        case 7:
            return _mm512_castsi512_pd(_mm512_alignr_epi64(x, y, 7));
        default:
            return _mm512_castsi512_pd(_mm512_alignr_epi64(x, y, 9));
    }
}
}  // namespace

void executerEmule(Intrinseque i, const double* pa, const double* pb, const double* pc, int masque, double* r) noexcept
{
    // All three inputs are always loaded, so pa, pb and pc must each point to eight readable
    // doubles, even for one-operand intrinsics.
    const __m512d a = _mm512_loadu_pd(pa), b = _mm512_loadu_pd(pb), c = _mm512_loadu_pd(pc);
    __m512d x = _mm512_setzero_pd();
    switch (i)
    {
        case Intrinseque::add:
            x = _mm512_add_pd(a, b);
            break;
        case Intrinseque::sub:
            x = _mm512_sub_pd(a, b);
            break;
        case Intrinseque::mul:
            x = _mm512_mul_pd(a, b);
            break;
        case Intrinseque::div:
            x = _mm512_div_pd(a, b);
            break;
        case Intrinseque::sqrt:
            x = _mm512_sqrt_pd(a);
            break;
        case Intrinseque::fmadd:
            x = _mm512_fmadd_pd(a, b, c);
            break;
        case Intrinseque::fnmadd:
            x = _mm512_fnmadd_pd(a, b, c);
            break;
        case Intrinseque::abs:
            x = _mm512_abs_pd(a);
            break;
        case Intrinseque::cmpLe:
        {
            // Lane l of r becomes 1.0 when bit l is set, otherwise 0.0. Being ordered, the
            // comparison gives 0 in any lane holding a NaN.
            const __mmask8 k = _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ);
            for (int l = 0; l < 8; ++l)
                r[l] = (k >> l) & 1u;
            return;
        }
        case Intrinseque::blend:
            // Only the low eight bits of masque reach the blend.
            x = _mm512_mask_blend_pd(static_cast<__mmask8>(masque), a, b);
            break;
        case Intrinseque::alignr:
            x = aligner(a, b, masque);
            break;
        case Intrinseque::premiere:
            // The lowest lane of a is copied into all eight results.
            for (int l = 0; l < 8; ++l)
                r[l] = _mm_cvtsd_f64(_mm512_castpd512_pd128(a));
            return;
        case Intrinseque::charger:
            // Aligned load and store: pa and r must be 64-byte aligned.
            _mm512_store_pd(r, _mm512_load_pd(pa));
            return;
    }
    _mm512_storeu_pd(r, x);
}
}  // namespace corvide::essais
