/*
 * Runs one frame of the harmonic generator two doubles per register. Each channel's new sample
 * enters its history, the polyphase branches give F oversampled values, the shapers turn them into
 * harmonics, and a dot product over the output ring decimates them to hg[l]. Each call moves the
 * channel's two positions on by one frame through the pointers in CanalGenerateur. A facteur other
 * than 4, 8, 16 or 32 goes to the portable generator.
 */
#include "engine/Generateur.h"

#if defined(OMBRELLE_X86_64)

#include <emmintrin.h>

namespace corvide::traitement::detail
{
namespace
{
// Every x86-64 processor has SSE2: two doubles per register, no fused
// multiply-add. The interpolator and the shapers compute exactly what the
// portable generator computes; only the decimation sum is regrouped, into
// sixteen running partial sums (tap i into sum i mod 16) added pairwise at the
// end, the same grouping as the AVX2 generator.
template <int F>
void generer(const ParametresGenerateur& p, const CanalGenerateur* canaux, int n, const double* xn,
             double* hg) noexcept
{
    constexpr int nv = F / 2;
    const int prises = p.prises;
    const int longueur = p.longueur;
    const __m128d gainEntree = _mm_set1_pd(p.gainEntree);
    const __m128d fondamentale = _mm_set1_pd(p.fondamentale);
    const __m128d continu = _mm_set1_pd(p.continu);
    const __m128d gainPair = _mm_set1_pd(p.gainPair);
    const __m128d gainImpair = _mm_set1_pd(p.gainImpair);
    const __m128d un = _mm_set1_pd(1.0);

    for (int l = 0; l < n; ++l)
    {
        const CanalGenerateur& c = canaux[l];

        int ph = *c.posHistorique;
        // The slot steps back with a wrap from 0 to prises − 1. The copy prises ahead keeps the
        // window h[0..prises − 1] contiguous, newest first.
        ph = (ph != 0 ? ph : prises) - 1;
        *c.posHistorique = ph;
        c.historique[ph] = xn[l];
        c.historique[ph + prises] = xn[l];
        const double* h = c.historique + ph;

        // All branches at once, latest first, tap after tap.
        __m128d u[nv];
        for (int q = 0; q < nv; ++q)
            u[q] = _mm_setzero_pd();
        const double* coefs = p.coefsPolyphaseInverses;
        for (int j = 0; j < prises; ++j, coefs += F)
        {
            const __m128d b = _mm_set1_pd(h[j]);
            for (int q = 0; q < nv; ++q)
                u[q] = _mm_add_pd(u[q], _mm_mul_pd(_mm_loadu_pd(coefs + 2 * q), b));
        }

        int pa = *c.posAnneau;
        // The ring slot steps back F, 0 wrapping to longueur − F. The copy at a + longueur lets
        // the dot product below read a[0..longueur) without a wrap.
        pa = (pa != 0 ? pa : longueur) - F;
        *c.posAnneau = pa;
        double* a = c.anneau + pa;
        for (int q = 0; q < nv; ++q)
        {
            const __m128d m = _mm_mul_pd(u[q], gainEntree);
            const __m128d m2 = _mm_mul_pd(m, m);
            const __m128d r = _mm_sqrt_pd(_mm_add_pd(un, m2));
            // m²/(r + 1) is r − 1 rearranged, free of the cancellation near m = 0.
            const __m128d pair = _mm_sub_pd(_mm_div_pd(m2, _mm_add_pd(r, un)), continu);
            const __m128d impair = _mm_sub_pd(_mm_div_pd(m, r), _mm_mul_pd(fondamentale, u[q]));
            const __m128d y = _mm_add_pd(_mm_mul_pd(gainPair, pair), _mm_mul_pd(gainImpair, impair));
            _mm_storeu_pd(a + 2 * q, y);
            _mm_storeu_pd(a + longueur + 2 * q, y);
        }

        const double* d = p.coefsDecimation;
        __m128d s[8];
        for (int k = 0; k < 8; ++k)
            s[k] = _mm_setzero_pd();
        int i = 0;
        for (; i + 16 <= longueur; i += 16)
            for (int k = 0; k < 8; ++k)
                s[k] = _mm_add_pd(s[k], _mm_mul_pd(_mm_loadu_pd(a + i + 2 * k), _mm_loadu_pd(d + i + 2 * k)));
        // The tail starts again at s[0], two taps at a time, so tap i still lands in sum i mod 16.
        // Longueur 20 leaves taps 16–19 for s[0] and s[1].
        for (int k = 0; i < longueur; i += 2, ++k)
            s[k] = _mm_add_pd(s[k], _mm_mul_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(d + i)));

        // Pairing s[k] with s[k + 4], then (y0 + y2) + (y1 + y3), then the two lanes, gives the
        // same addition tree as the AVX2 fold.
        const __m128d y0 = _mm_add_pd(s[0], s[4]);
        const __m128d y1 = _mm_add_pd(s[1], s[5]);
        const __m128d y2 = _mm_add_pd(s[2], s[6]);
        const __m128d y3 = _mm_add_pd(s[3], s[7]);
        const __m128d w = _mm_add_pd(_mm_add_pd(y0, y2), _mm_add_pd(y1, y3));
        hg[l] = _mm_cvtsd_f64(_mm_add_sd(w, _mm_unpackhi_pd(w, w)));
    }
}
} // namespace

void genererSse2(const ParametresGenerateur& p, const CanalGenerateur* canaux, int n, const double* xn,
                 double* hg) noexcept
{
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
