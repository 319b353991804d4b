#pragma once

// The chain around the generator for two channels at once, one channel per
// lane of a two-double register: crossover, DC blocker, envelope and delay
// before the generator; shelf, high-passes, tone, mix and output after it.
// Lane by lane, the same operations in the same order as the one-channel
// chain. Built without FMA (the SSE2 path), the results are the same to the
// bit; built with it (the AVX2 and AVX-512 paths), the filters, the envelope
// and the mix fuse their multiply-adds, which rounds once where the
// one-channel chain rounds twice and shortens the chains that carry a
// filter's state from one frame to the next. With four doubles to a register
// (the AVX2 and AVX-512 paths), the sections run two to a register, lane by
// lane the same operations again.
//
// Included only by the vector implementations, each compiled for its own
// instruction set: everything here has internal linkage.

#include "engine/Noyau.h"

#include "engine/FenetrePic.h"

#include <cstddef>
#include <emmintrin.h>
#include <limits>
#if defined(__FMA__) || defined(__SSE4_1__) || defined(__AVX2__)
#include <immintrin.h>
#endif

namespace corvide::traitement::detail
{
namespace
{
// The generator of both channels, interleaved in xn and hg (channel 0 in the
// even places), with the coefficients of frame k at coefs[k x pasCoefs].
using GenerateurDeux = void (*)(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& g,
                                CanalChaine& d, const double* xn, double* hg, int n);

// For a generator that reads each channel's normalised band from a line of
// its own rather than from the interleaved scratch: readies both channels'
// lines for a stretch of n frames and gives where the stretch's values go,
// frame k of channel l at lignes[l][k].
using EntreesDeux = void (*)(const ParametresGenerateur& p, CanalChaine& g, CanalChaine& d, int n, double** lignes);

// A one-channel generator, called for each channel in turn.
template <FonctionGenerateur generer>
void chaqueCanal(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& g, CanalChaine& d,
                 const double* xn, double* hg, int n) noexcept
{
    generer(p, coefs, pasCoefs, g, xn, hg, n, 2);
    generer(p, coefs, pasCoefs, d, xn + 1, hg + 1, n, 2);
}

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
        int i = 0;
#if defined(__AVX__)
        // Four frames at a time: the two lines' values, interleaved.
        for (; i + 4 <= longueur; i += 4)
        {
            const __m256d g = _mm256_loadu_pd(retardG + i), d = _mm256_loadu_pd(retardD + i);
            const __m256d pairs = _mm256_unpacklo_pd(g, d), impairs = _mm256_unpackhi_pd(g, d);
            _mm256_storeu_pd(env + 2 * i, _mm256_permute2f128_pd(pairs, impairs, 0x20));
            _mm256_storeu_pd(env + 2 * i + 4, _mm256_permute2f128_pd(pairs, impairs, 0x31));
        }
#endif
        for (; i < longueur; ++i)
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

// The L envelopes from frame n on, interleaved as they are, moved to the L
// slots in front (env[0] to env[2 L - 1]): where the delay region is full, the
// last stretch's L last envelopes go back to its front, where the next
// stretch reads its delayed envelopes. The slots read lie after the slots
// written: front to back, each value is read before anything is written over
// it.
inline void garderRetard(double* env, int n, int longueur)
{
    const double* const derniers = env + 2 * n;
    int i = 0;
#if defined(__AVX__)
    for (; i + 4 <= 2 * longueur; i += 4)
        _mm256_storeu_pd(env + i, _mm256_loadu_pd(derniers + i));
#endif
    for (; i + 2 <= 2 * longueur; i += 2)
        _mm_storeu_pd(env + i, _mm_loadu_pd(derniers + i));
}

inline double haut(__m128d v)
{
    return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
}

// x - x is 0 for a finite x and not a number otherwise: added up, the
// differences of every state say, lane by lane, whether all are finite.
inline __m128d ecarts(const EtatDouble& e)
{
    return _mm_add_pd(_mm_sub_pd(e.ic1, e.ic1), _mm_sub_pd(e.ic2, e.ic2));
}

// A section whose two states are both tiny starts again from zero; a
// not-a-number stays (the engine then resets the channel).
inline void purger(EtatDouble& e, __m128d signe, __m128d plancher)
{
    const __m128d petits = _mm_and_pd(_mm_cmplt_pd(_mm_andnot_pd(signe, e.ic1), plancher),
                                      _mm_cmplt_pd(_mm_andnot_pd(signe, e.ic2), plancher));
    e.ic1 = _mm_andnot_pd(petits, e.ic1);
    e.ic2 = _mm_andnot_pd(petits, e.ic2);
}

#if defined(__AVX2__)
// Two sections side by side in one four-double register, each on both
// channels: lanes 0 and 1 the first section's left and right, lanes 2 and 3
// the second's. A section whose input comes from the other one runs a frame
// apart from it, so that both steps of a frame are one. Lane by lane, the
// same operations as the two-double sections.
struct Paire
{
    __m256d k, a1, a2, a3;
};

// Each section's four values whole, then spread over its two lanes.
static_assert(sizeof(CoefsSvf) == 4 * sizeof(double) && offsetof(CoefsSvf, a1) == sizeof(double)
                  && offsetof(CoefsSvf, a2) == 2 * sizeof(double) && offsetof(CoefsSvf, a3) == 3 * sizeof(double),
              "a section's k, a1, a2 and a3 side by side");
inline Paire paire(const CoefsSvf& b, const CoefsSvf& h)
{
    const __m256d cb = _mm256_loadu_pd(&b.k), ch = _mm256_loadu_pd(&h.k);
    const __m256d ka1 = _mm256_permute2f128_pd(cb, ch, 0x20), a23 = _mm256_permute2f128_pd(cb, ch, 0x31);
    return {_mm256_permute_pd(ka1, 0x0), _mm256_permute_pd(ka1, 0xF), _mm256_permute_pd(a23, 0x0),
            _mm256_permute_pd(a23, 0xF)};
}

// A gliding frame's pair from the sections' arrays (FluxSections): the
// dampings stay; a1, a2 and a3 each come in one load of the four values from
// place i on, put in their lanes by one permutation (ordre).
template <int ordre>
inline void paireFlux(Paire& p, const double (&flux)[3][FluxSections::largeur], std::ptrdiff_t i)
{
    p.a1 = _mm256_permute4x64_pd(_mm256_loadu_pd(flux[0] + i), ordre);
    p.a2 = _mm256_permute4x64_pd(_mm256_loadu_pd(flux[1] + i), ordre);
    p.a3 = _mm256_permute4x64_pd(_mm256_loadu_pd(flux[2] + i), ordre);
}

struct EtatPaire
{
    __m256d ic1, ic2;
};

// A pair's two sections lie side by side in each channel's record (g[0] and
// g[1], d[0] and d[1]): one load or store a channel, the lanes interleaved
// apart from memory.
static_assert(sizeof(EtatSvf) == 2 * sizeof(double) && offsetof(EtatSvf, ic2) == sizeof(double),
              "a section's state is its two values");
static_assert(offsetof(CanalChaine, bas2) == offsetof(CanalChaine, bas1) + sizeof(EtatSvf)
                  && offsetof(CanalChaine, haut1) == offsetof(CanalChaine, etage) + sizeof(EtatSvf)
                  && offsetof(CanalChaine, etatTon) == offsetof(CanalChaine, haut2) + sizeof(EtatSvf),
              "the sections that run as a pair side by side in the channel's record");

inline EtatPaire chargerPaire(const EtatSvf* g, const EtatSvf* d)
{
    const __m256d a = _mm256_loadu_pd(&g->ic1), b = _mm256_loadu_pd(&d->ic1);
    return {_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)};
}

inline void rangerPaire(const EtatPaire& e, EtatSvf* g, EtatSvf* d)
{
    _mm256_storeu_pd(&g->ic1, _mm256_unpacklo_pd(e.ic1, e.ic2));
    _mm256_storeu_pd(&d->ic1, _mm256_unpackhi_pd(e.ic1, e.ic2));
}

// [bas | haut] in one register.
inline __m256d joindre(__m128d bas, __m128d haut)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(bas), haut, 1);
}

inline __m128d moitieHaute(__m256d v)
{
    return _mm256_extractf128_pd(v, 1);
}

inline void pasPaire(EtatPaire& e, const Paire& c, __m256d s, __m256d& bande, __m256d& bas)
{
    const __m256d t = _mm256_sub_pd(s, e.ic2);
    bande = _mm256_fmadd_pd(c.a1, e.ic1, _mm256_mul_pd(c.a2, t));
    bas = _mm256_fmadd_pd(c.a3, t, _mm256_fmadd_pd(c.a2, e.ic1, e.ic2));
    e.ic1 = _mm256_fmsub_pd(bande, _mm256_set1_pd(2.0), e.ic1);
    e.ic2 = _mm256_fmsub_pd(bas, _mm256_set1_pd(2.0), e.ic2);
}

inline __m256d passeHautPaire(const Paire& c, __m256d s, __m256d bande, __m256d bas)
{
    return _mm256_sub_pd(_mm256_fnmadd_pd(c.k, bande, s), bas);
}

// The same for two sections side by side: the differences of both, per
// channel, and each section's tiny states flushed.
inline __m128d ecartsPaire(const EtatPaire& e)
{
    const __m256d x = _mm256_add_pd(_mm256_sub_pd(e.ic1, e.ic1), _mm256_sub_pd(e.ic2, e.ic2));
    return _mm_add_pd(_mm256_castpd256_pd128(x), _mm256_extractf128_pd(x, 1));
}

inline void purgerPaire(EtatPaire& e, __m128d signe, __m128d plancher)
{
    const __m256d s = _mm256_broadcast_pd(&signe), p = _mm256_broadcast_pd(&plancher);
    const __m256d petits = _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(s, e.ic1), p, _CMP_LT_OQ),
                                         _mm256_cmp_pd(_mm256_andnot_pd(s, e.ic2), p, _CMP_LT_OQ));
    e.ic1 = _mm256_andnot_pd(petits, e.ic1);
    e.ic2 = _mm256_andnot_pd(petits, e.ic2);
}

// A step of one section of the pair alone: the other keeps its state.
// garder: 0x3 keeps the first section's new state, 0xC the second's.
template <int garder>
inline void pasSeul(EtatPaire& e, const Paire& c, __m256d s, __m256d& bande, __m256d& bas)
{
    EtatPaire n = e;
    pasPaire(n, c, s, bande, bas);
    e.ic1 = _mm256_blend_pd(e.ic1, n.ic1, garder);
    e.ic2 = _mm256_blend_pd(e.ic2, n.ic2, garder);
}
#endif

// The largest finite magnitude of n samples of each channel, a few at a time
// apart from the chain, both channels in the same loop: a sample that is not
// a finite number carries no level.
inline void cretesCanaux(const float* g, const float* d, int n, double& creteG, double& creteD)
{
    const float flottantMax = std::numeric_limits<float>::max();
    int i = 0;
#if defined(__AVX2__)
    const __m256 signe8 = _mm256_set1_ps(-0.0f), max8 = _mm256_set1_ps(flottantMax);
    __m256 g8 = _mm256_setzero_ps(), d8 = _mm256_setzero_ps();
    for (; i + 8 <= n; i += 8)
    {
        const __m256 a = _mm256_andnot_ps(signe8, _mm256_loadu_ps(g + i));
        g8 = _mm256_max_ps(_mm256_and_ps(a, _mm256_cmp_ps(a, max8, _CMP_LE_OQ)), g8);
        const __m256 b = _mm256_andnot_ps(signe8, _mm256_loadu_ps(d + i));
        d8 = _mm256_max_ps(_mm256_and_ps(b, _mm256_cmp_ps(b, max8, _CMP_LE_OQ)), d8);
    }
    __m128 mg = _mm_max_ps(_mm256_castps256_ps128(g8), _mm256_extractf128_ps(g8, 1));
    __m128 md = _mm_max_ps(_mm256_castps256_ps128(d8), _mm256_extractf128_ps(d8, 1));
#else
    __m128 mg = _mm_setzero_ps(), md = _mm_setzero_ps();
#endif
    const __m128 signe = _mm_set1_ps(-0.0f), max4 = _mm_set1_ps(flottantMax);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 a = _mm_andnot_ps(signe, _mm_loadu_ps(g + i));
        mg = _mm_max_ps(_mm_and_ps(a, _mm_cmple_ps(a, max4)), mg);
        const __m128 b = _mm_andnot_ps(signe, _mm_loadu_ps(d + i));
        md = _mm_max_ps(_mm_and_ps(b, _mm_cmple_ps(b, max4)), md);
    }
    for (; i < n; ++i)
    {
        const __m128 a = _mm_andnot_ps(signe, _mm_load_ss(g + i));
        mg = _mm_max_ps(_mm_and_ps(a, _mm_cmple_ps(a, max4)), mg);
        const __m128 b = _mm_andnot_ps(signe, _mm_load_ss(d + i));
        md = _mm_max_ps(_mm_and_ps(b, _mm_cmple_ps(b, max4)), md);
    }
    // Both reduced side by side: the left channel's in the even places.
    __m128 m = _mm_max_ps(_mm_unpacklo_ps(mg, md), _mm_unpackhi_ps(mg, md));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    creteG = static_cast<double>(_mm_cvtss_f32(m));
    creteD = static_cast<double>(_mm_cvtss_f32(_mm_shuffle_ps(m, m, 1)));
}

// Glisse: the coefficients change from frame to frame (coefs[k] for frame k);
// otherwise coefs[0] holds for the whole stretch and stays in registers.
// FiltresGlissent: while they glide, the filter sections and the shelf's
// mixing change too; otherwise only the gains do, and the sections and the
// mixing of coefs[0] stay in registers. Ecrire: the output is written (the
// chain is not an identity). SortieGlisse: while the coefficients glide, the
// mix and the output gain do too; otherwise those of coefs[0] stay in
// registers.
//
// With four doubles to a register, the sections run two at a time (Paire):
// the two crossover stages, a frame apart; the shelf beside the first
// high-pass; the second high-pass beside the tone, a frame apart. While they
// glide, each pair takes its sections' frames from the sections' arrays
// (c.flux), not from the records.
//
// With entrees, the normalised band goes straight to the lines the
// generator reads (EntreesDeux), one store a channel, instead of to the
// interleaved scratch that it would otherwise take apart.
template <GenerateurDeux generer, EntreesDeux entrees, bool Glisse, bool FiltresGlissent, bool Ecrire,
          bool SortieGlisse>
double stereoTranche(const Chaine& c, const Coefficients* coefs, CanalChaine& g, CanalChaine& d, float* const* audio,
                     int n) noexcept
{
#if defined(__AVX2__)
    constexpr bool parPaires = true;
#else
    constexpr bool parPaires = false;
#endif
    float* const ag = audio[0];
    float* const ad = audio[1];
    // Scratch, both channels interleaved.
    double* const xn = c.travail;
    double* const hg = xn + 2 * tailleTranche;
    // The delayed envelopes and the envelopes are one buffer: the envelope of
    // frame k goes L frames on (ouvrirRetard). The stretch before left its L
    // last envelopes at frame posRetard of the delay region, unless
    // something else ran in between; this one's follow them, in the same
    // slots as the lines' values where the region would not hold them.
    const int longueurRetard = c.retardEnveloppe > 0 ? c.retardEnveloppe : 0;
    double* const region = hg + 2 * tailleTranche;
    const bool retardEnTravail = longueurRetard > 0 && g.retardEnTravail && d.retardEnTravail;
    int debutRetard = retardEnTravail ? g.posRetard : 0;
    if (retardEnTravail && debutRetard + longueurRetard + n > c.placeRetard)
    {
        garderRetard(region, debutRetard, longueurRetard);
        debutRetard = 0;
    }
    double* const ed = region + 2 * debutRetard;
    double* const enveloppes = ed + 2 * longueurRetard;
    double* lignes[2] = {nullptr, nullptr};
    if constexpr (entrees != nullptr)
        entrees(c.generateur, g, d, n, lignes);
    double* const ligneG = lignes[0];
    double* const ligneD = lignes[1];

    const __m128d zero = _mm_setzero_pd();
    const __m128d un = _mm_set1_pd(1.0);
    // Magnitudes by masking the sign off: the mask can stay in memory.
    const __m128d absolu = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const __m128d signe = _mm_set1_pd(-0.0);
    const __m128d plancher = _mm_set1_pd(1e-30);
    // At the end of the block: the states' health, lane by lane (ecarts).
    __m128d nonFinis = zero;
    auto entree = [ag, ad](int k) { return _mm_set_pd(static_cast<double>(ad[k]), static_cast<double>(ag[k])); };

    {
        Section sBas = section(coefs[0].croisement);
        const __m128d cContinu = _mm_set1_pd(c.coefContinu);
        const __m128d cAttaque = _mm_set1_pd(c.attaque), cRelache = _mm_set1_pd(c.relache);
        const __m128d seuil = _mm_set1_pd(1e-20);
        const int duree = c.fenetre;

        __m128d continu = _mm_set_pd(d.etatContinu, g.etatContinu);
        __m128d env = _mm_set_pd(d.enveloppe, g.enveloppe);
        double* const valeursG = g.tampons.maxValeurs;
        double* const valeursD = d.tampons.maxValeurs;
        // Both channels' windows are at the same slot, the frame number's; a
        // full-width index, so that its addresses take no conversion.
        std::ptrdiff_t j = ouvrirFenetre(g, c.compteur, duree);
        ouvrirFenetre(d, c.compteur, duree);
        __m128d segment = _mm_set_pd(d.picSegment, g.picSegment);
        __m128d pic = zero;
        if (longueurRetard > 0 && !retardEnTravail)
            ouvrirRetard(ed, g.tampons.retard, g.posRetard, d.tampons.retard, d.posRetard, longueurRetard);

        // Frame k from the crossover's output on.
        auto suite = [&](int k, __m128d y2) {
            const __m128d dv = _mm_mul_pd(_mm_sub_pd(y2, continu), cContinu);
            const __m128d lp = _mm_add_pd(continu, dv);
            continu = _mm_add_pd(lp, dv);
            const __m128d w = _mm_sub_pd(y2, lp);

            // The window's peak (engine/FenetrePic.h). The maximum instruction
            // gives its second operand when either is not a number.
            const __m128d a = _mm_and_pd(w, absolu);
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
            const __m128d normalise = _mm_and_pd(quotient, positive);
            if constexpr (entrees != nullptr)
            {
                _mm_storel_pd(ligneG + k, normalise);
                _mm_storeh_pd(ligneD + k, normalise);
            }
            else
                _mm_store_pd(xn + 2 * k, normalise);

            _mm_store_pd(enveloppes + 2 * k, env);
        };

        if constexpr (parPaires)
        {
#if defined(__AVX2__)
            // The first stage runs a frame ahead of the second: frame k + 1's
            // section in the low lanes, frame k's in the high ones.
            [[maybe_unused]] const FluxSections* const flux = c.flux;
            Paire sBas2 = paire(coefs[0].croisement, coefs[0].croisement);
            EtatPaire bas = chargerPaire(&g.bas1, &d.bas1);
            __m256d bande, sortie;
            __m128d x = entree(0);
            pasSeul<0x3>(bas, sBas2, joindre(x, zero), bande, sortie);
            for (int k = 0; k + 1 < n; ++k)
            {
                x = entree(k + 1);
                if constexpr (Glisse && FiltresGlissent)
                    paireFlux<0x05>(sBas2, flux->croisement, k);
                pasPaire(bas, sBas2, joindre(x, _mm256_castpd256_pd128(sortie)), bande, sortie);
                suite(k, moitieHaute(sortie));
            }
            if constexpr (Glisse && FiltresGlissent)
                paireFlux<0x00>(sBas2, flux->croisement, n - 1);
            pasSeul<0xC>(bas, sBas2, joindre(zero, _mm256_castpd256_pd128(sortie)), bande, sortie);
            suite(n - 1, moitieHaute(sortie));
            if (c.verifier)
            {
                nonFinis = ecartsPaire(bas);
                purgerPaire(bas, signe, plancher);
            }
            rangerPaire(bas, &g.bas1, &d.bas1);
#endif
        }
        else
        {
            EtatDouble bas1 = charger(&g.bas1, &d.bas1), bas2 = charger(&g.bas2, &d.bas2);
            for (int k = 0; k < n; ++k)
            {
                if constexpr (Glisse && FiltresGlissent)
                    sectionGlissante(sBas, coefs[k].croisement);
                const __m128d x = entree(k);
                const __m128d y1 = passeBasDouble(bas1, sBas, x);
                suite(k, passeBasDouble(bas2, sBas, y1));
            }
            if (c.verifier)
            {
                nonFinis = _mm_add_pd(ecarts(bas1), ecarts(bas2));
                purger(bas1, signe, plancher);
                purger(bas2, signe, plancher);
            }
            ranger(bas1, &g.bas1, &d.bas1);
            ranger(bas2, &g.bas2, &d.bas2);
        }

        if (c.verifier)
        {
            nonFinis = _mm_add_pd(nonFinis, _mm_add_pd(_mm_sub_pd(continu, continu), _mm_sub_pd(env, env)));
            continu = _mm_andnot_pd(_mm_cmplt_pd(_mm_andnot_pd(signe, continu), plancher), continu);
        }
        _mm_storel_pd(&g.etatContinu, continu);
        _mm_storeh_pd(&d.etatContinu, continu);
        _mm_storel_pd(&g.enveloppe, env);
        _mm_storeh_pd(&d.enveloppe, env);
        _mm_storel_pd(&g.picSegment, segment);
        _mm_storeh_pd(&d.picSegment, segment);
        _mm_storel_pd(&g.pic, pic);
        _mm_storeh_pd(&d.pic, pic);
        cretesCanaux(ag, ad, n, g.crete, d.crete);
        g.suitePic = d.suitePic = c.compteur + n;
        g.posFenetre = d.posFenetre = static_cast<int>(j);
    }

    generer(c.generateur, coefs, Glisse ? 1 : 0, g, d, xn, hg, n);

    // The Sub shelf runs on the input apart from the band split: here, next
    // to its use.
    __m128d gain = _mm_set1_pd(coefs[0].gainFinal), m1 = _mm_set1_pd(coefs[0].m1), m2 = _mm_set1_pd(coefs[0].m2);
    __m128d mix = _mm_set1_pd(coefs[0].mix), sortie = _mm_set1_pd(coefs[0].gainSortie);
    __m128d mixSortie = _mm_set1_pd(coefs[0].mix * coefs[0].gainSortie);
    __m128d energie = zero;

    auto gains = [&](int k) {
        if constexpr (Glisse)
        {
            const Coefficients& t = coefs[k];
            if constexpr (FiltresGlissent)
            {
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
    };
    // Frame k's output from its input, the shelf's band and low outputs and
    // the tone's output.
    auto sortir = [&](int k, __m128d x, __m128d bs, __m128d ls, __m128d ton) {
        const __m128d vh = _mm_mul_pd(ton, gain);
        if constexpr (Ecrire)
        {
            __m128d dd = _mm_mul_pd(_mm_add_pd(multAjoute(m2, ls, _mm_mul_pd(m1, bs)), vh), mix);
            dd = _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(dd, absolu), plancher), dd);
            const __m128 y = _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(x, dd), sortie));
            ag[k] = _mm_cvtss_f32(y);
            ad[k] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1));
        }
        const __m128d e = _mm_mul_pd(mixSortie, vh);
        energie = multAjoute(e, e, energie);
    };
    auto niveau = [hg, ed](int k) { return _mm_mul_pd(_mm_load_pd(hg + 2 * k), _mm_load_pd(ed + 2 * k)); };

    if constexpr (parPaires)
    {
#if defined(__AVX2__)
        // The shelf beside the first high-pass, which runs a frame ahead; the
        // second high-pass, a frame ahead too, beside the tone. Gliding, the
        // shelf's frame k and the first high-pass's frame k + 1 are the
        // first and fourth values from 2 k on, the second high-pass's frame
        // k + 1 and the tone's frame k the third and the second.
        [[maybe_unused]] const FluxSections* const flux = c.flux;
        Paire pA = paire(coefs[0].etagement, coefs[0].passeHautA);
        Paire pB = paire(coefs[0].passeHautB, coefs[0].filtreTon);
        EtatPaire eA = chargerPaire(&g.etage, &d.etage);
        EtatPaire eB = chargerPaire(&g.haut2, &d.haut2);
        __m256d bandeA, basA, bandeB, basB;
        __m256d s = joindre(zero, niveau(0));
        pasSeul<0xC>(eA, pA, s, bandeA, basA);
        s = joindre(moitieHaute(passeHautPaire(pA, s, bandeA, basA)), zero);
        pasSeul<0x3>(eB, pB, s, bandeB, basB);
        __m128d hp2 = _mm256_castpd256_pd128(passeHautPaire(pB, s, bandeB, basB));
        for (int k = 0; k + 1 < n; ++k)
        {
            gains(k);
            if constexpr (Glisse && FiltresGlissent)
            {
                paireFlux<0xF0>(pA, flux->etageHautA, 2 * k);
                paireFlux<0x5A>(pB, flux->hautBTon, 2 * k);
            }
            const __m128d x = entree(k);
            s = joindre(x, niveau(k + 1));
            pasPaire(eA, pA, s, bandeA, basA);
            s = joindre(moitieHaute(passeHautPaire(pA, s, bandeA, basA)), hp2);
            pasPaire(eB, pB, s, bandeB, basB);
            hp2 = _mm256_castpd256_pd128(passeHautPaire(pB, s, bandeB, basB));
            sortir(k, x, _mm256_castpd256_pd128(bandeA), _mm256_castpd256_pd128(basA), moitieHaute(basB));
        }
        gains(n - 1);
        if constexpr (Glisse && FiltresGlissent)
        {
            paireFlux<0x50>(pA, flux->etageHautA, 2 * (n - 1));
            paireFlux<0x50>(pB, flux->hautBTon, 2 * (n - 1));
        }
        const __m128d x = entree(n - 1);
        pasSeul<0x3>(eA, pA, joindre(x, zero), bandeA, basA);
        pasSeul<0xC>(eB, pB, joindre(zero, hp2), bandeB, basB);
        sortir(n - 1, x, _mm256_castpd256_pd128(bandeA), _mm256_castpd256_pd128(basA), moitieHaute(basB));
        if (c.verifier)
        {
            nonFinis = _mm_add_pd(nonFinis, _mm_add_pd(ecartsPaire(eA), ecartsPaire(eB)));
            purgerPaire(eA, signe, plancher);
            purgerPaire(eB, signe, plancher);
        }
        rangerPaire(eA, &g.etage, &d.etage);
        rangerPaire(eB, &g.haut2, &d.haut2);
#endif
    }
    else
    {
        Section sEtage = section(coefs[0].etagement);
        Section sHautA = section(coefs[0].passeHautA), sHautB = section(coefs[0].passeHautB);
        Section sTon = section(coefs[0].filtreTon);
        EtatDouble etage = charger(&g.etage, &d.etage);
        EtatDouble haut1 = charger(&g.haut1, &d.haut1), haut2 = charger(&g.haut2, &d.haut2);
        EtatDouble ton = charger(&g.etatTon, &d.etatTon);
        for (int k = 0; k < n; ++k)
        {
            if constexpr (Glisse && FiltresGlissent)
            {
                const Coefficients& t = coefs[k];
                sectionGlissante(sEtage, t.etagement);
                sectionGlissante(sHautA, t.passeHautA);
                sectionGlissante(sHautB, t.passeHautB);
                sectionGlissante(sTon, t.filtreTon);
            }
            gains(k);
            const __m128d x = entree(k);
            __m128d bs, ls;
            pasSection(etage, sEtage, x, bs, ls);
            const __m128d hp = passeHautDouble(haut2, sHautB, passeHautDouble(haut1, sHautA, niveau(k)));
            sortir(k, x, bs, ls, passeBasDouble(ton, sTon, hp));
        }
        if (c.verifier)
        {
            nonFinis = _mm_add_pd(
                nonFinis, _mm_add_pd(_mm_add_pd(ecarts(etage), ecarts(haut1)), _mm_add_pd(ecarts(haut2), ecarts(ton))));
            purger(etage, signe, plancher);
            purger(haut1, signe, plancher);
            purger(haut2, signe, plancher);
            purger(ton, signe, plancher);
        }
        ranger(etage, &g.etage, &d.etage);
        ranger(haut1, &g.haut1, &d.haut1);
        ranger(haut2, &g.haut2, &d.haut2);
        ranger(ton, &g.etatTon, &d.etatTon);
    }
    if (c.verifier)
    {
        const int sains = _mm_movemask_pd(_mm_cmpeq_pd(nonFinis, zero));
        g.sain = (sains & 1) != 0;
        d.sain = (sains & 2) != 0;
    }
    // The delay lines are now the L last envelopes, where they lie.
    if (longueurRetard > 0)
    {
        g.retardEnTravail = d.retardEnTravail = true;
        g.posRetard = d.posRetard = debutRetard + n;
    }
    return _mm_cvtsd_f64(energie) + haut(energie);
}

template <GenerateurDeux generer, EntreesDeux entrees, bool Ecrire>
double stereoSelon(const Chaine& c, const Coefficients* coefs, int pasCoefs, CanalChaine& g, CanalChaine& d,
                   float* const* audio, int n) noexcept
{
    if (pasCoefs == 0)
        return stereoTranche<generer, entrees, false, false, Ecrire, false>(c, coefs, g, d, audio, n);
    if (c.sortieGlisse)
        return c.filtresGlissent ? stereoTranche<generer, entrees, true, true, Ecrire, true>(c, coefs, g, d, audio, n)
                                 : stereoTranche<generer, entrees, true, false, Ecrire, true>(c, coefs, g, d, audio, n);
    return c.filtresGlissent ? stereoTranche<generer, entrees, true, true, Ecrire, false>(c, coefs, g, d, audio, n)
                             : stereoTranche<generer, entrees, true, false, Ecrire, false>(c, coefs, g, d, audio, n);
}

template <GenerateurDeux generer, EntreesDeux entrees = nullptr>
double stereo(const Chaine& c, const Coefficients* coefs, int pasCoefs, CanalChaine& g, CanalChaine& d,
              float* const* audio, int n) noexcept
{
    if (n <= 0)
        return 0.0;
    return c.ecrire ? stereoSelon<generer, entrees, true>(c, coefs, pasCoefs, g, d, audio, n)
                    : stereoSelon<generer, entrees, false>(c, coefs, pasCoefs, g, d, audio, n);
}
}  // namespace
}  // namespace corvide::traitement::detail
