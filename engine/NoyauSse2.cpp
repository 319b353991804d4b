#include "engine/Noyau.h"

#if defined(OMBRELLE_X86_64)

#include "engine/EtagesStereo.h"
#include <emmintrin.h>

namespace corvide::traitement::detail
{
namespace
{
// Every x86-64 processor has SSE2: two doubles per register, no fused
// multiply-add. The interpolator and the shapers compute exactly what the
// portable generator computes; only the decimation sum is regrouped, into
// sixteen running partial sums (tap i into sum i mod 16) added pairwise at the
// end, the same grouping as the AVX2 generator. F, P and L as there. Out of
// line, as there, so that the dispatch stays a few tests and a jump.
template <int F, int P, int L>
[[gnu::noinline]] void genererBloc(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs,
                                   CanalChaine& c, const double* xn, double* hg, int n, int pas) noexcept
{
    constexpr int nv = F / 2;
    const int prises = P != 0 ? P : p.prises;
    const int longueur = L != 0 ? L : p.longueur;
    __m128d gainEntree = _mm_set1_pd(coefs->gainEntree);
    __m128d fondamentale = _mm_set1_pd(coefs->fondamentale);
    __m128d continu = _mm_set1_pd(coefs->continu);
    __m128d gainPair = _mm_set1_pd(coefs->gainPair);
    __m128d gainImpair = _mm_set1_pd(coefs->gainImpair);
    const __m128d un = _mm_set1_pd(1.0);
    const double* const coefsPoly = p.coefsPolyphaseInverses;
    const double* const d = p.coefsDecimation;
    double* const historique = c.tampons.historique;
    double* const anneau = c.tampons.anneau;
    int ph = c.posHistorique;
    int pa = c.posAnneau;

    for (int k = 0; k < n; ++k)
    {
        if (pasCoefs != 0)
        {
            const Coefficients& s = coefs[k];
            gainEntree = _mm_set1_pd(s.gainEntree);
            fondamentale = _mm_set1_pd(s.fondamentale);
            continu = _mm_set1_pd(s.continu);
            gainPair = _mm_set1_pd(s.gainPair);
            gainImpair = _mm_set1_pd(s.gainImpair);
        }
        ph = (ph != 0 ? ph : prises) - 1;
        historique[ph] = xn[k * pas];
        historique[ph + prises] = xn[k * pas];
        const double* h = historique + ph;

        // All branches at once, latest first, tap after tap.
        __m128d u[nv];
        for (int q = 0; q < nv; ++q)
            u[q] = _mm_setzero_pd();
#pragma GCC unroll 16
        for (int j = 0; j < prises; ++j)
        {
            const __m128d b = _mm_set1_pd(h[j]);
            for (int q = 0; q < nv; ++q)
                u[q] = _mm_add_pd(u[q], _mm_mul_pd(_mm_load_pd(coefsPoly + j * F + 2 * q), b));
        }

        pa = (pa != 0 ? pa : longueur) - F;
        double* a = anneau + pa;
        for (int q = 0; q < nv; ++q)
        {
            const __m128d m = _mm_mul_pd(u[q], gainEntree);
            const __m128d m2 = _mm_mul_pd(m, m);
            const __m128d r = _mm_sqrt_pd(_mm_add_pd(un, m2));
            const __m128d pair = _mm_sub_pd(_mm_div_pd(m2, _mm_add_pd(r, un)), continu);
            const __m128d impair = _mm_sub_pd(_mm_div_pd(m, r), _mm_mul_pd(fondamentale, u[q]));
            const __m128d y = _mm_add_pd(_mm_mul_pd(gainPair, pair), _mm_mul_pd(gainImpair, impair));
            _mm_store_pd(a + 2 * q, y);
            _mm_store_pd(a + longueur + 2 * q, y);
        }

        // The ring position is a multiple of the factor, hence the buffers
        // (cache-line aligned) are read on 16-byte boundaries.
        __m128d s[8];
        for (int j = 0; j < 8; ++j)
            s[j] = _mm_setzero_pd();
        int i = 0;
#pragma GCC unroll 16
        for (; i + 16 <= longueur; i += 16)
            for (int j = 0; j < 8; ++j)
                s[j] = _mm_add_pd(s[j], _mm_mul_pd(_mm_load_pd(a + i + 2 * j), _mm_load_pd(d + i + 2 * j)));
        for (int j = 0; i < longueur; i += 2, ++j)
            s[j] = _mm_add_pd(s[j], _mm_mul_pd(_mm_load_pd(a + i), _mm_load_pd(d + i)));

        const __m128d y0 = _mm_add_pd(s[0], s[4]);
        const __m128d y1 = _mm_add_pd(s[1], s[5]);
        const __m128d y2 = _mm_add_pd(s[2], s[6]);
        const __m128d y3 = _mm_add_pd(s[3], s[7]);
        const __m128d w = _mm_add_pd(_mm_add_pd(y0, y2), _mm_add_pd(y1, y3));
        hg[k * pas] = _mm_cvtsd_f64(_mm_add_sd(w, _mm_unpackhi_pd(w, w)));
    }

    c.posHistorique = ph;
    c.posAnneau = pa;
    c.sommes.forme = 0;  // the ring moved on without them
}
}  // namespace

void genererSse2(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& c,
                 const double* xn, double* hg, int n, int pas) noexcept
{
    const int f = p.facteur, pr = p.prises, l = p.longueur;
    if (f == 8 && pr == 8 && l == 192)  // 48 kHz
        genererBloc<8, 8, 192>(p, coefs, pasCoefs, c, xn, hg, n, pas);
    else if (f == 8 && pr == 8 && l == 208)  // 44.1 kHz
        genererBloc<8, 8, 208>(p, coefs, pasCoefs, c, xn, hg, n, pas);
    else if (f == 4 && pr == 7 && l == 68)  // 88.2 and 96 kHz
        genererBloc<4, 7, 68>(p, coefs, pasCoefs, c, xn, hg, n, pas);
    else if (f == 4)
        genererBloc<4, 0, 0>(p, coefs, pasCoefs, c, xn, hg, n, pas);
    else if (f == 8)
        genererBloc<8, 0, 0>(p, coefs, pasCoefs, c, xn, hg, n, pas);
    else if (f == 16)
        genererBloc<16, 0, 0>(p, coefs, pasCoefs, c, xn, hg, n, pas);
    else if (f == 32)
        genererBloc<32, 0, 0>(p, coefs, pasCoefs, c, xn, hg, n, pas);
    else
        genererPortable(p, coefs, pasCoefs, c, xn, hg, n, pas);
}
double stereoSse2(const Chaine& c, const Coefficients* coefs, int pasCoefs, CanalChaine& gauche, CanalChaine& droite,
                  float* const* audio, int n) noexcept
{
    return stereo<&chaqueCanal<&genererSse2>>(c, coefs, pasCoefs, gauche, droite, audio, n);
}
}  // namespace corvide::traitement::detail

#endif
