#pragma once

// The chain around the generator for two channels at once, one channel per
// lane of a two-double register: crossover, DC blocker, envelope and delay
// before the generator; shelf, high-passes, tone, mix and output after it.
// Lane by lane, the same operations in the same order as the one-channel
// chain. Built without FMA (the SSE2 path), the results are the same to the
// bit; built with it (the AVX2 and AVX-512 paths), the filters, the envelope
// and the mix fuse their multiply-adds, which rounds once where the
// one-channel chain rounds twice and shortens the chains that carry a
// filter's state from one frame to the next.
//
// Included only by the vector implementations, each compiled for its own
// instruction set: everything here has internal linkage.

#include "engine/Noyau.h"

#include "engine/FenetrePic.h"

#include <emmintrin.h>
#include <limits>
#if defined(__FMA__) || defined(__SSE4_1__) || defined(__AVX2__)
#include <immintrin.h>
#endif

namespace corvide::traitement::detail
{
namespace
{
// a x b + c, and c - a x b.
#if defined(__FMA__)
inline __m128d multAjoute(__m128d a, __m128d b, __m128d c)
{
    return _mm_fmadd_pd(a, b, c);
}
inline __m128d multRetire(__m128d a, __m128d b, __m128d c)
{
    return _mm_fnmadd_pd(a, b, c);
}
// 2 b - c: doubling is exact, so fused or not this rounds once.
inline __m128d doubleMoins(__m128d b, __m128d c)
{
    return _mm_fmsub_pd(b, _mm_set1_pd(2.0), c);
}
#else
inline __m128d doubleMoins(__m128d b, __m128d c)
{
    return _mm_sub_pd(_mm_add_pd(b, b), c);
}
inline __m128d multAjoute(__m128d a, __m128d b, __m128d c)
{
    return _mm_add_pd(_mm_mul_pd(a, b), c);
}
inline __m128d multRetire(__m128d a, __m128d b, __m128d c)
{
    return _mm_sub_pd(c, _mm_mul_pd(a, b));
}
#endif

struct Section
{
    __m128d k, a1, a2, a3;
};

inline Section section(const CoefsSvf& c)
{
    return {_mm_set1_pd(c.k), _mm_set1_pd(c.a1), _mm_set1_pd(c.a2), _mm_set1_pd(c.a3)};
}

// A gliding frame's section: a section's damping never glides, so it stays
// in its register.
inline void sectionGlissante(Section& s, const CoefsSvf& c)
{
    s.a1 = _mm_set1_pd(c.a1);
    s.a2 = _mm_set1_pd(c.a2);
    s.a3 = _mm_set1_pd(c.a3);
}

struct EtatDouble
{
    __m128d ic1, ic2;
};

inline EtatDouble charger(const EtatSvf* g, const EtatSvf* d)
{
    return {_mm_set_pd(d->ic1, g->ic1), _mm_set_pd(d->ic2, g->ic2)};
}

inline void ranger(const EtatDouble& e, EtatSvf* g, EtatSvf* d)
{
    _mm_storel_pd(&g->ic1, e.ic1);
    _mm_storeh_pd(&d->ic1, e.ic1);
    _mm_storel_pd(&g->ic2, e.ic2);
    _mm_storeh_pd(&d->ic2, e.ic2);
}

inline void pasSection(EtatDouble& e, const Section& c, __m128d s, __m128d& bande, __m128d& bas)
{
    const __m128d t = _mm_sub_pd(s, e.ic2);
    bande = multAjoute(c.a1, e.ic1, _mm_mul_pd(c.a2, t));
    bas = multAjoute(c.a3, t, multAjoute(c.a2, e.ic1, e.ic2));
    e.ic1 = doubleMoins(bande, e.ic1);
    e.ic2 = doubleMoins(bas, e.ic2);
}

inline __m128d passeBasDouble(EtatDouble& e, const Section& c, __m128d s)
{
    __m128d bande, bas;
    pasSection(e, c, s, bande, bas);
    return bas;
}

inline __m128d passeHautDouble(EtatDouble& e, const Section& c, __m128d s)
{
    __m128d bande, bas;
    pasSection(e, c, s, bande, bas);
    return _mm_sub_pd(multRetire(c.k, bande, s), bas);
}

// The masks come from comparisons, all ones or all zeros in each lane: the
// blend instruction, which reads the sign bit, picks the same.
inline __m128d choisir(__m128d masque, __m128d si, __m128d sinon)
{
#if defined(__SSE4_1__) || defined(__AVX2__)
    return _mm_blendv_pd(sinon, si, masque);
#else
    return _mm_or_pd(_mm_and_pd(masque, si), _mm_andnot_pd(masque, sinon));
#endif
}

// The envelope delay, for a stretch whose envelopes go to env[2 (L + k) + l]
// (frame k, lane l, L the delay): the L slots in front take the L last
// envelopes of the stretch before from the channels' delay lines, oldest
// first, so that env[2 k + l] is the delayed envelope of frame k. The lines
// are then left holding the last L envelopes, oldest first.
inline void ouvrirRetard(double* env, const double* retardG, int posG, const double* retardD, int posD, int longueur)
{
    if (posG == 0 && posD == 0)
    {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
        for (int i = 0; i < longueur; ++i)
            _mm_store_pd(env + 2 * i, _mm_loadh_pd(_mm_load_sd(retardG + i), retardD + i));
        return;
    }
    for (int i = 0, p = posG; i < longueur; ++i)
    {
        env[2 * i] = retardG[p];
        if (++p == longueur)
            p = 0;
    }
    for (int i = 0, p = posD; i < longueur; ++i)
    {
        env[2 * i + 1] = retardD[p];
        if (++p == longueur)
            p = 0;
    }
}

inline void fermerRetard(const double* env, int n, double* retardG, double* retardD, int longueur)
{
    const double* const derniers = env + 2 * n;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int i = 0; i < longueur; ++i)
    {
        const __m128d v = _mm_load_pd(derniers + 2 * i);
        _mm_storel_pd(retardG + i, v);
        _mm_storeh_pd(retardD + i, v);
    }
}

inline double haut(__m128d v)
{
    return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
}

// Glisse: the coefficients change from frame to frame (coefs[k] for frame k);
// otherwise coefs[0] holds for the whole stretch and stays in registers.
// FiltresGlissent: while they glide, the filter sections and the shelf's
// mixing change too; otherwise only the gains do, and the sections and the
// mixing of coefs[0] stay in registers. SortieGlisse: likewise for the mix
// and the output gain.
template <FonctionGenerateur generer, bool Glisse, bool FiltresGlissent, bool SortieGlisse>
double stereoTranche(const Chaine& c, const Coefficients* coefs, CanalChaine& g, CanalChaine& d, float* const* audio,
                     int n) noexcept
{
    float* const ag = audio[0];
    float* const ad = audio[1];
    // Scratch, both channels interleaved.
    double* const xn = c.travail;
    // The delayed envelopes and the envelopes are one buffer: the envelope of
    // frame k goes L frames on (ouvrirRetard).
    const int longueurRetard = c.retardEnveloppe > 0 ? c.retardEnveloppe : 0;
    double* const ed = xn + 2 * tailleTranche;
    double* const enveloppes = ed + 2 * longueurRetard;
    double* const hg = enveloppes + 2 * tailleTranche;

    const __m128d zero = _mm_setzero_pd();
    const __m128d un = _mm_set1_pd(1.0);
    const __m128d signe = _mm_set1_pd(-0.0);

    {
        Section sBas = section(coefs[0].croisement);
        const __m128d cContinu = _mm_set1_pd(c.coefContinu);
        const __m128d cAttaque = _mm_set1_pd(c.attaque), cRelache = _mm_set1_pd(c.relache);
        const __m128d seuil = _mm_set1_pd(1e-20);
        const int duree = c.fenetre;
        // Samples that are not finite numbers carry no level.
        const __m128d flottantMax = _mm_set1_pd(static_cast<double>(std::numeric_limits<float>::max()));

        EtatDouble bas1 = charger(&g.bas1, &d.bas1), bas2 = charger(&g.bas2, &d.bas2);
        __m128d continu = _mm_set_pd(d.etatContinu, g.etatContinu);
        __m128d env = _mm_set_pd(d.enveloppe, g.enveloppe);
        double* const valeursG = g.tampons.maxValeurs;
        double* const valeursD = d.tampons.maxValeurs;
        ouvrirFenetre(g, c.compteur, duree);
        ouvrirFenetre(d, c.compteur, duree);
        __m128d segment = _mm_set_pd(d.picSegment, g.picSegment);
        __m128d pic = zero, crete = zero;
        if (longueurRetard > 0)
            ouvrirRetard(ed, g.tampons.retard, g.posRetard, d.tampons.retard, d.posRetard, longueurRetard);
        int j = static_cast<int>(c.compteur % duree);

        for (int k = 0; k < n; ++k)
        {
            if constexpr (Glisse && FiltresGlissent)
                sectionGlissante(sBas, coefs[k].croisement);
            const __m128d x = _mm_set_pd(static_cast<double>(ad[k]), static_cast<double>(ag[k]));
            const __m128d ax = _mm_andnot_pd(signe, x);
            crete = _mm_max_pd(_mm_and_pd(ax, _mm_cmple_pd(ax, flottantMax)), crete);

            const __m128d y1 = passeBasDouble(bas1, sBas, x);
            const __m128d y2 = passeBasDouble(bas2, sBas, y1);

            const __m128d dv = _mm_mul_pd(_mm_sub_pd(y2, continu), cContinu);
            const __m128d lp = _mm_add_pd(continu, dv);
            continu = _mm_add_pd(lp, dv);
            const __m128d w = _mm_sub_pd(y2, lp);

            // The window's peak (engine/FenetrePic.h). The maximum instruction
            // gives its second operand when either is not a number.
            const __m128d a = _mm_andnot_pd(signe, w);
            segment = _mm_max_pd(a, segment);
            const __m128d suffixe = _mm_loadh_pd(_mm_load_sd(valeursG + j + 1), valeursD + j + 1);
            pic = _mm_max_pd(suffixe, segment);
            _mm_storel_pd(valeursG + j, a);
            _mm_storeh_pd(valeursD + j, a);
            if (++j == duree)
            {
                suffixesFenetre(valeursG, duree);
                suffixesFenetre(valeursD, duree);
                segment = zero;
                j = 0;
            }

            const __m128d coef = choisir(_mm_cmpge_pd(pic, env), cAttaque, cRelache);
            env = multAjoute(_mm_sub_pd(pic, env), coef, env);
            env = _mm_and_pd(env, _mm_cmpge_pd(env, seuil));  // a not-a-number too

            const __m128d positive = _mm_cmpgt_pd(env, zero);
            const __m128d quotient = _mm_div_pd(w, choisir(positive, env, un));
            _mm_store_pd(xn + 2 * k, _mm_and_pd(quotient, positive));

            _mm_store_pd(enveloppes + 2 * k, env);
        }

        ranger(bas1, &g.bas1, &d.bas1);
        ranger(bas2, &g.bas2, &d.bas2);
        _mm_storel_pd(&g.etatContinu, continu);
        _mm_storeh_pd(&d.etatContinu, continu);
        _mm_storel_pd(&g.enveloppe, env);
        _mm_storeh_pd(&d.enveloppe, env);
        _mm_storel_pd(&g.picSegment, segment);
        _mm_storeh_pd(&d.picSegment, segment);
        _mm_storel_pd(&g.pic, pic);
        _mm_storeh_pd(&d.pic, pic);
        _mm_storel_pd(&g.crete, crete);
        _mm_storeh_pd(&d.crete, crete);
        g.suitePic = d.suitePic = c.compteur + n;

        if (longueurRetard > 0)
        {
            fermerRetard(ed, n, g.tampons.retard, d.tampons.retard, longueurRetard);
            g.posRetard = d.posRetard = 0;
        }
    }

    generer(c.generateur, coefs, Glisse ? 1 : 0, g, xn, hg, n, 2);
    generer(c.generateur, coefs, Glisse ? 1 : 0, d, xn + 1, hg + 1, n, 2);

    // The Sub shelf runs on the input apart from the band split: here, next
    // to its use.
    Section sEtage = section(coefs[0].etagement);
    Section sHautA = section(coefs[0].passeHautA), sHautB = section(coefs[0].passeHautB);
    Section sTon = section(coefs[0].filtreTon);
    __m128d gain = _mm_set1_pd(coefs[0].gainFinal), m1 = _mm_set1_pd(coefs[0].m1), m2 = _mm_set1_pd(coefs[0].m2);
    __m128d mix = _mm_set1_pd(coefs[0].mix), sortie = _mm_set1_pd(coefs[0].gainSortie);
    __m128d mixSortie = _mm_set1_pd(coefs[0].mix * coefs[0].gainSortie);
    const __m128d plancher = _mm_set1_pd(1e-30);
    EtatDouble etage = charger(&g.etage, &d.etage);
    EtatDouble haut1 = charger(&g.haut1, &d.haut1), haut2 = charger(&g.haut2, &d.haut2);
    EtatDouble ton = charger(&g.etatTon, &d.etatTon);
    __m128d energie = zero;

    for (int k = 0; k < n; ++k)
    {
        if constexpr (Glisse)
        {
            const Coefficients& t = coefs[k];
            if constexpr (FiltresGlissent)
            {
                sectionGlissante(sEtage, t.etagement);
                sectionGlissante(sHautA, t.passeHautA);
                sectionGlissante(sHautB, t.passeHautB);
                sectionGlissante(sTon, t.filtreTon);
                m1 = _mm_set1_pd(t.m1);
                m2 = _mm_set1_pd(t.m2);
            }
            gain = _mm_set1_pd(t.gainFinal);
            if constexpr (SortieGlisse)
            {
                mix = _mm_set1_pd(t.mix);
                sortie = _mm_set1_pd(t.gainSortie);
                mixSortie = _mm_set1_pd(t.mix * t.gainSortie);
            }
        }
        const __m128d x = _mm_set_pd(static_cast<double>(ad[k]), static_cast<double>(ag[k]));
        __m128d bs, ls;
        pasSection(etage, sEtage, x, bs, ls);

        const __m128d hs = _mm_mul_pd(_mm_load_pd(hg + 2 * k), _mm_load_pd(ed + 2 * k));
        const __m128d hp = passeHautDouble(haut2, sHautB, passeHautDouble(haut1, sHautA, hs));
        const __m128d vh = _mm_mul_pd(passeBasDouble(ton, sTon, hp), gain);
        if (c.ecrire)
        {
            __m128d dd = _mm_mul_pd(_mm_add_pd(multAjoute(m2, ls, _mm_mul_pd(m1, bs)), vh), mix);
            dd = _mm_andnot_pd(_mm_cmplt_pd(_mm_andnot_pd(signe, dd), plancher), dd);
            const __m128 y = _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(x, dd), sortie));
            ag[k] = _mm_cvtss_f32(y);
            ad[k] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1));
        }
        const __m128d e = _mm_mul_pd(mixSortie, vh);
        energie = multAjoute(e, e, energie);
    }

    ranger(etage, &g.etage, &d.etage);
    ranger(haut1, &g.haut1, &d.haut1);
    ranger(haut2, &g.haut2, &d.haut2);
    ranger(ton, &g.etatTon, &d.etatTon);
    return _mm_cvtsd_f64(energie) + haut(energie);
}

template <FonctionGenerateur generer>
double stereo(const Chaine& c, const Coefficients* coefs, int pasCoefs, CanalChaine& g, CanalChaine& d,
              float* const* audio, int n) noexcept
{
    if (pasCoefs == 0)
        return stereoTranche<generer, false, false, false>(c, coefs, g, d, audio, n);
    if (c.sortieGlisse)
        return c.filtresGlissent ? stereoTranche<generer, true, true, true>(c, coefs, g, d, audio, n)
                                 : stereoTranche<generer, true, false, true>(c, coefs, g, d, audio, n);
    return c.filtresGlissent ? stereoTranche<generer, true, true, false>(c, coefs, g, d, audio, n)
                             : stereoTranche<generer, true, false, false>(c, coefs, g, d, audio, n);
}
}  // namespace
}  // namespace corvide::traitement::detail
