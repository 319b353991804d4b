// Built with AVX2 and FMA enabled: called only after the processor check.
// Nothing here may be shared with the baseline code: no inline function from a
// header other than the intrinsics, everything else at internal linkage.

#include "engine/Generateur.h"

#if defined(OMBRELLE_X86_64)

#include <immintrin.h>

namespace corvide::traitement::detail
{
namespace
{
// Four doubles per register and fused multiply-adds. Same grouping of the sums
// as the SSE2 generator (branches vectorised, decimation in sixteen partial
// sums), so the two differ only by the rounding the fused operations save.
template <int F>
void generer(const ParametresGenerateur& p, const CanalGenerateur* canaux, int n, const double* xn,
             double* hg) noexcept
{
    // Each register carries four of the F oversampled values, so F = 4 needs one register and F =
    // 32 needs eight.
    constexpr int nv = F / 4;
    const int prises = p.prises;
    const int longueur = p.longueur;
    const __m256d gainEntree = _mm256_set1_pd(p.gainEntree);
    const __m256d fondamentale = _mm256_set1_pd(p.fondamentale);
    const __m256d continu = _mm256_set1_pd(p.continu);
    const __m256d gainPair = _mm256_set1_pd(p.gainPair);
    const __m256d gainImpair = _mm256_set1_pd(p.gainImpair);
    const __m256d un = _mm256_set1_pd(1.0);

    for (int l = 0; l < n; ++l)
    {
        const CanalGenerateur& c = canaux[l];

        // The history slot steps back one place a frame, 0 wrapping to prises − 1 (prises 3: 0
        // becomes 2, then 1, 0, 2). Each sample is written twice, prises apart, so h[0] is the
        // newest and h[prises − 1] the oldest, read without a wrap.
        int ph = *c.posHistorique;
        ph = (ph != 0 ? ph : prises) - 1;
        *c.posHistorique = ph;
        c.historique[ph] = xn[l];
        c.historique[ph + prises] = xn[l];
        const double* h = c.historique + ph;

        __m256d u[nv];
        for (int q = 0; q < nv; ++q)
            u[q] = _mm256_setzero_pd();
        const double* coefs = p.coefsPolyphaseInverses;
        // coefs moves on F values per tap, so lane b of u[q] ends as the sum over taps j of h[j]
        // times coefficient F·j + 4q + b.
        for (int j = 0; j < prises; ++j, coefs += F)
        {
            const __m256d b = _mm256_broadcast_sd(h + j);
            for (int q = 0; q < nv; ++q)
                u[q] = _mm256_fmadd_pd(_mm256_loadu_pd(coefs + 4 * q), b, u[q]);
        }

        // The ring slot steps back F a frame, 0 wrapping to longueur − F (longueur 64, F 8: 0, 56,
        // 48, …). The copy longueur further on lets the decimation read longueur values from a
        // without a wrap.
        int pa = *c.posAnneau;
        pa = (pa != 0 ? pa : longueur) - F;
        *c.posAnneau = pa;
        double* a = c.anneau + pa;
        for (int q = 0; q < nv; ++q)
        {
            const __m256d m = _mm256_mul_pd(u[q], gainEntree);
            const __m256d m2 = _mm256_mul_pd(m, m);
            // r = √(1 + m²) with one rounding. m²/(r + 1) equals r − 1 but avoids the cancellation
            // that subtraction suffers for small m.
            const __m256d r = _mm256_sqrt_pd(_mm256_fmadd_pd(m, m, un));
            const __m256d pair = _mm256_sub_pd(_mm256_div_pd(m2, _mm256_add_pd(r, un)), continu);
            const __m256d impair = _mm256_fnmadd_pd(fondamentale, u[q], _mm256_div_pd(m, r));
            const __m256d y = _mm256_fmadd_pd(gainPair, pair, _mm256_mul_pd(gainImpair, impair));
            _mm256_storeu_pd(a + 4 * q, y);
            _mm256_storeu_pd(a + longueur + 4 * q, y);
        }

        const double* d = p.coefsDecimation;
        __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
        __m256d s2 = _mm256_setzero_pd(), s3 = _mm256_setzero_pd();
        int i = 0;
        // Tap i goes into lane i mod 4 of register (i mod 16)/4, giving sixteen partial sums.
        for (; i + 16 <= longueur; i += 16)
        {
            s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(d + i), s0);
            s1 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(d + i + 4), s1);
            s2 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 8), _mm256_loadu_pd(d + i + 8), s2);
            s3 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 12), _mm256_loadu_pd(d + i + 12), s3);
        }
        // A remainder of 4, 8 or 12 taps finishes in s0, s1 and s2 in turn, so tap i stays in sum
        // i mod 16. Longueur 40 leaves i = 32, and taps 32–39 go to s0 and s1.
        if (i + 4 <= longueur)
            s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(d + i), s0);
        if (i + 8 <= longueur)
            s1 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(d + i + 4), s1);
        if (i + 12 <= longueur)
            s2 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 8), _mm256_loadu_pd(d + i + 8), s2);

        // Folds the registers as (s0 + s2) + (s1 + s3), then the two halves, then the two lanes.
        const __m256d t = _mm256_add_pd(_mm256_add_pd(s0, s2), _mm256_add_pd(s1, s3));
        const __m128d w = _mm_add_pd(_mm256_castpd256_pd128(t), _mm256_extractf128_pd(t, 1));
        hg[l] = _mm_cvtsd_f64(_mm_add_sd(w, _mm_unpackhi_pd(w, w)));
    }
}
} // namespace

void genererAvx2(const ParametresGenerateur& p, const CanalGenerateur* canaux, int n, const double* xn,
                 double* hg) noexcept
{
    // Only these four factors have a vector instantiation. Any other facteur runs the portable
    // generator.
    switch (p.facteur)
    {
    case 4: generer<4>(p, canaux, n, xn, hg); break;
    case 8: generer<8>(p, canaux, n, xn, hg); break;
    case 16: generer<16>(p, canaux, n, xn, hg); break;
    case 32: generer<32>(p, canaux, n, xn, hg); break;
    default: genererPortable(p, canaux, n, xn, hg); break;
    }
}
} // namespace corvide::traitement::detail

#endif
