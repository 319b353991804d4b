// Built with AVX-512 (F, VL, DQ), AVX2 and FMA enabled: called only after the
// processor check. Nothing here may be shared with the baseline code: no
// inline function from a header other than the intrinsics, everything else at
// internal linkage. (The tests build it once more for AVX2 and FMA alone,
// over emulated AVX-512 intrinsics: engine/IntrinsequesAvx512.h.)

#include "engine/Noyau.h"

#if defined(OMBRELLE_X86_64)

#include "engine/EtagesStereo.h"
#include "engine/SeriesCourtes.h"
#include "engine/IntrinsequesAvx512.h"

namespace corvide::traitement::detail
{
namespace
{
// Eight doubles per register. The generator of the AVX2 path, widened: the
// interpolator and the shapers run a frame's branches in one register (eight
// at 44.1 and 48 kHz; the four of 88.2 to 192 kHz in a 256-bit one), and the
// running decimation sums are held eight to a register. They are carried from
// one stretch to the next in the channel's state, as on the AVX2 path. The
// rates without a fixed form use the AVX2 generator.
//
// F is the oversampling factor, P the taps per branch, L the decimator's
// length, NS the number of 8-wide running-sum registers.

// The branches of one frame: one register of F doubles.
template <int F>
struct Branches;

template <>
struct Branches<8>
{
    using V = __m512d;
    static V zero() { return _mm512_setzero_pd(); }
    static V diffuser(double x) { return _mm512_set1_pd(x); }
    static V charger(const double* p) { return _mm512_loadu_pd(p); }
    static void ranger(double* p, V v) { _mm512_storeu_pd(p, v); }
    static V fmadd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
    static V fnmadd(V a, V b, V c) { return _mm512_fnmadd_pd(a, b, c); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V div(V a, V b) { return _mm512_div_pd(a, b); }
    static V racine(V a) { return _mm512_sqrt_pd(a); }
};

template <>
struct Branches<4>
{
    using V = __m256d;
    static V zero() { return _mm256_setzero_pd(); }
    static V diffuser(double x) { return _mm256_set1_pd(x); }
    static V charger(const double* p) { return _mm256_loadu_pd(p); }
    static void ranger(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
    static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V div(V a, V b) { return _mm256_div_pd(a, b); }
    static V racine(V a) { return _mm256_sqrt_pd(a); }
};

template <int F>
struct Constantes
{
    using B = Branches<F>;
    typename B::V gainEntree, fondamentale, continu, gainPair, gainImpair, un;

    explicit Constantes(const Coefficients& p)
        : gainEntree(B::diffuser(p.gainEntree)), fondamentale(B::diffuser(p.fondamentale)),
          continu(B::diffuser(p.continu)), gainPair(B::diffuser(p.gainPair)), gainImpair(B::diffuser(p.gainImpair)),
          un(B::diffuser(1.0))
    {}
};

// The frame's F shaped oversampled values, latest first, into v: the
// interpolator reads the frame's input and the P - 1 before it from x
// backwards (x[0] the newest).
template <int F, int P>
inline void formes(const ParametresGenerateur& p, const Constantes<F>& k, const double* x, double* v) noexcept
{
    using B = Branches<F>;
    // Two partial sums halve the chain of dependent multiply-adds.
    const double* coefs = p.coefsPolyphaseInverses;
    typename B::V u0 = B::mul(B::charger(coefs), B::diffuser(x[0]));
    typename B::V u1 = B::mul(B::charger(coefs + F), B::diffuser(x[-1]));
#pragma GCC unroll 16
    for (int j = 2; j + 1 < P; j += 2)
    {
        u0 = B::fmadd(B::charger(coefs + j * F), B::diffuser(x[-j]), u0);
        u1 = B::fmadd(B::charger(coefs + (j + 1) * F), B::diffuser(x[-j - 1]), u1);
    }
    if constexpr (P % 2 != 0)
        u0 = B::fmadd(B::charger(coefs + (P - 1) * F), B::diffuser(x[-(P - 1)]), u0);
    const typename B::V u = B::add(u0, u1);

    const typename B::V m = B::mul(u, k.gainEntree);
    const typename B::V m2 = B::mul(m, m);
    const typename B::V r = B::racine(B::fmadd(m, m, k.un));
    const typename B::V pair = B::sub(B::div(m2, B::add(r, k.un)), k.continu);
    const typename B::V impair = B::fnmadd(k.fondamentale, u, B::div(m, r));
    B::ranger(v, B::fmadd(k.gainPair, pair, B::mul(k.gainImpair, impair)));
}

// A register of eight doubles for the glide's arithmetic (engine/SeriesCourtes.h).
struct Huit
{
    __m512d v;
    explicit Huit(double x) : v(_mm512_set1_pd(x)) {}
    explicit Huit(__m512d x) : v(x) {}
};
inline Huit operator+(Huit a, Huit b)
{
    return Huit(_mm512_add_pd(a.v, b.v));
}
inline Huit operator-(Huit a, Huit b)
{
    return Huit(_mm512_sub_pd(a.v, b.v));
}
inline Huit operator*(Huit a, Huit b)
{
    return Huit(_mm512_mul_pd(a.v, b.v));
}
inline __mmask8 courtes(Huit x, double seuil)
{
    return _mm512_cmp_pd_mask(_mm512_abs_pd(x.v), _mm512_set1_pd(seuil), _CMP_LE_OQ);
}
inline bool toutesCourtes(Huit x, double seuil)
{
    return courtes(x, seuil) == 0xFF;
}
inline Huit selonCourtes(Huit x, double seuil, Huit court, Huit long_)
{
    return Huit(_mm512_mask_blend_pd(courtes(x, seuil), long_.v, court.v));
}
struct RegistreHuit
{
    using V = Huit;
    static constexpr int largeur = 8;
    static V charger(const double* p) noexcept { return V(_mm512_loadu_pd(p)); }
    static void ranger(double* p, V v) noexcept { _mm512_storeu_pd(p, v.v); }
};

// n values of x, one every pas, into y; both channels interleaved (pas 2)
// are taken apart four frames at a time, reading no further than the last
// value taken.
inline void copierEntree(const double* x, int pas, double* y, int n) noexcept
{
    int i = 0;
    if (pas == 2)
        for (; i + 4 < n; i += 4)
        {
            const __m256d a = _mm256_loadu_pd(x + 2 * i), b = _mm256_loadu_pd(x + 2 * i + 4);
            _mm256_storeu_pd(y + i, _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8));
        }
    for (; i < n; ++i)
        y[i] = x[i * pas];
}

// The layout of the running sums this generator leaves in the channel.
constexpr int formeSommes = 3;

// Out of line, as in the AVX2 generator, so that the dispatch stays a few
// tests and a jump.
template <int F, int P, int L, int NS, bool Glisse>
[[gnu::noinline]] void genererRepartition(const ParametresGenerateur& p, const Coefficients* coefs, CanalChaine& c,
                                          const double* xn, double* hg, int n, int pas) noexcept
{
    constexpr int m = L / F;  // outputs a frame's values belong to
    static_assert(L % F == 0 && (m + 7) / 8 == NS, "running sums cover the decimator");
    static_assert(8 * NS <= SommesDecimation::capacite, "running sums fit in the channel");
    constexpr int ligne = 2 * ((m + 3) / 4 * 4);  // a row of the regrouped taps, zeros after the first m
    if (n <= 0)
        return;
    Constantes<F> k(coefs[0]);
    const double* const t = p.coefsDecimationTransposes;
    double* const historique = c.tampons.historique;
    double* const anneau = c.tampons.anneau;

    __m512d acc[NS];
    if (c.sommes.forme != formeSommes)
    {
        // Running sum j starts with what the recorded frames give to the j-th
        // next output: frame i back (i = 1 ...) meets the taps (j + i) F + q.
        // Only after a reset or another generator: plainly written.
        const double* const a = anneau + (c.posAnneau != 0 ? c.posAnneau : L);
        double depart[8 * NS] = {};
        for (int j = 0; j < m; ++j)
            for (int i = 1; i + j < m; ++i)
                for (int q = 0; q < F; ++q)
                    depart[j] += a[(i - 1) * F + q] * t[q * ligne + i + j];
        for (int g = 0; g < NS; ++g)
            acc[g] = _mm512_loadu_pd(depart + 8 * g);
    }
    else
    {
        for (int g = 0; g < NS; ++g)
            acc[g] = _mm512_loadu_pd(c.sommes.valeurs + 8 * g);
    }

    // The interpolator's input in a straight line, oldest first: the P - 1
    // last values of the history, then the stretch's, a piece at a time. The
    // history and the ring are written back once, at the end, as on the AVX2
    // path.
    constexpr int morceau = 256;
    double entree[P - 1 + morceau];
    for (int j = 0; j < P - 1; ++j)
        entree[P - 2 - j] = historique[c.posHistorique + j];
    // The ring's position after the stretch: the last m frames go there.
    int fin = (c.posAnneau - F * (n % m)) % L;
    fin = fin < 0 ? fin + L : fin;

    // The work goes in passes of a few frames: first the shapers of every
    // frame of the pass, which depend on nothing from the frame before and
    // so overlap, then the decimation of the same frames, whose sums carry
    // one addition from frame to frame.
    constexpr int passe = 16;
    alignas(64) double valeurs[passe * F];
    for (int origine = 0; origine < n; origine += morceau)
    {
        const int longueur = n - origine < morceau ? n - origine : morceau;
        if (origine > 0)
            for (int j = 0; j < P - 1; ++j)
                entree[j] = entree[morceau + j];
        copierEntree(xn + origine * pas, pas, entree + P - 1, longueur);
        for (int debut = 0; debut < longueur; debut += passe)
        {
            const int taille = longueur - debut < passe ? longueur - debut : passe;
            for (int i = 0; i < taille; ++i)
            {
                if constexpr (Glisse)
                    k = Constantes<F>(coefs[origine + debut + i]);
                formes<F, P>(p, k, entree + P - 1 + debut + i, valeurs + i * F);
            }
            // The frames of the pass among the stretch's last m go to the ring.
            const int premier = origine + debut;
            for (int i = n - m - premier > 0 ? n - m - premier : 0; i < taille; ++i)
            {
                int position = fin + F * (n - 1 - premier - i);
                position = position < L ? position : position - L;
                for (int q = 0; q < F; ++q)
                {
                    anneau[position + q] = valeurs[i * F + q];
                    anneau[position + L + q] = valeurs[i * F + q];
                }
            }
            for (int i = 0; i < taille; ++i)
            {
                // The frame's share of each sum is gathered apart, in two
                // halves, and only then added to the sums.
                const double* const v = valeurs + i * F;
                __m512d part0[NS], part1[NS];
                for (int g = 0; g < NS; ++g)
                {
                    part0[g] = _mm512_mul_pd(_mm512_load_pd(t + 8 * g), _mm512_set1_pd(v[0]));
                    part1[g] = _mm512_mul_pd(_mm512_load_pd(t + ligne + 8 * g), _mm512_set1_pd(v[1]));
                }
                for (int q = 2; q < F; q += 2)
                {
                    const __m512d b0 = _mm512_set1_pd(v[q]);
                    const __m512d b1 = _mm512_set1_pd(v[q + 1]);
                    for (int g = 0; g < NS; ++g)
                    {
                        part0[g] = _mm512_fmadd_pd(_mm512_load_pd(t + q * ligne + 8 * g), b0, part0[g]);
                        part1[g] = _mm512_fmadd_pd(_mm512_load_pd(t + (q + 1) * ligne + 8 * g), b1, part1[g]);
                    }
                }
                for (int g = 0; g < NS; ++g)
                    acc[g] = _mm512_add_pd(acc[g], _mm512_add_pd(part0[g], part1[g]));
                hg[(premier + i) * pas] = _mm_cvtsd_f64(_mm512_castpd512_pd128(acc[0]));
                // Every sum moves down one place; a new empty one enters at the end.
                for (int g = 0; g < NS; ++g)
                {
                    const __m512i suivant = g + 1 < NS ? _mm512_castpd_si512(acc[g + 1]) : _mm512_setzero_si512();
                    acc[g] = _mm512_castsi512_pd(_mm512_alignr_epi64(suivant, _mm512_castpd_si512(acc[g]), 1));
                }
            }
        }
    }
    for (int g = 0; g < NS; ++g)
        _mm512_storeu_pd(c.sommes.valeurs + 8 * g, acc[g]);
    c.sommes.forme = formeSommes;
    // The history, newest first from position 0: the P values the line ends with.
    const int dernier = P - 1 + (n - 1) % morceau;
    for (int j = 0; j < P; ++j)
    {
        historique[j] = entree[dernier - j];
        historique[j + P] = entree[dernier - j];
    }
    c.posHistorique = 0;
    c.posAnneau = fin;
}

template <int F, int P, int L, int NS>
void generer(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& c, const double* xn,
             double* hg, int n, int pas) noexcept
{
    if (pasCoefs != 0)
        genererRepartition<F, P, L, NS, true>(p, coefs, c, xn, hg, n, pas);
    else
        genererRepartition<F, P, L, NS, false>(p, coefs, c, xn, hg, n, pas);
}
}  // namespace

void genererAvx512(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& c,
                   const double* xn, double* hg, int n, int pas) noexcept
{
    const int f = p.facteur, pr = p.prises, l = p.longueur;
    if (f == 8 && pr == 8 && l == 192)  // 48 kHz
        generer<8, 8, 192, 3>(p, coefs, pasCoefs, c, xn, hg, n, pas);
    else if (f == 8 && pr == 8 && l == 208)  // 44.1 kHz
        generer<8, 8, 208, 4>(p, coefs, pasCoefs, c, xn, hg, n, pas);
    else if (f == 4 && pr == 7 && l == 68)  // 88.2 and 96 kHz
        generer<4, 7, 68, 3>(p, coefs, pasCoefs, c, xn, hg, n, pas);
    else if (f == 4 && pr == 7 && l == 60)  // 192 kHz
        generer<4, 7, 60, 2>(p, coefs, pasCoefs, c, xn, hg, n, pas);
    else
        genererAvx2(p, coefs, pasCoefs, c, xn, hg, n, pas);
}

// The steps in the 512-bit registers, then counted in 256-bit ones.
static long pasExpm1Comptes(const double* x, double echelle, double* pas, double* y, const double* autres,
                            double maxAutres, int n) noexcept
{
    SeriesTranche<RegistreHuit>::pasExpm1(x, echelle, pas, y, n);
    return compterPasQuatre(pas + 1, pasMaxExp, autres != nullptr ? autres + 1 : nullptr, maxAutres, n);
}

const OutilsGlissement& outilsAvx512() noexcept
{
    using S = SeriesTranche<RegistreHuit>;
    static constexpr OutilsGlissement outils{&S::expm1,
                                             &S::tan,
                                             &S::sinCos,
                                             &sectionsQuatre,
                                             &saturationQuatre,
                                             &lisserQuatre,
                                             &anglesQuatre,
                                             &compterPasQuatre,
                                             &S::pasExpm1,
                                             &S::pasSinCos,
                                             &lisserUnSimple,
                                             &frequencesSimple,
                                             &tangentesDeux,
                                             &gainEtAngleDeux,
                                             &pasExpm1Comptes,
                                             &sectionsFluxQuatre,
                                             &frequencesTangentesQuatre,
                                             &gainEtAngleQuatre,
                                             true};
    return outils;
}

double stereoAvx512(const Chaine& c, const Coefficients* coefs, int pasCoefs, CanalChaine& gauche, CanalChaine& droite,
                    float* const* audio, int n) noexcept
{
    return stereo<&chaqueCanal<&genererAvx512>>(c, coefs, pasCoefs, gauche, droite, audio, n);
}
}  // namespace corvide::traitement::detail

#endif
