// Built with AVX2 and FMA enabled: called only after the processor check.
// Nothing here may be shared with the baseline code: no inline function from a
// header other than the intrinsics, everything else at internal linkage.

#include "engine/Noyau.h"

#if defined(OMBRELLE_X86_64)

#include "engine/EtagesStereo.h"
#include "engine/SeriesCourtes.h"
#include <immintrin.h>

namespace corvide::traitement::detail
{
namespace
{
// Four doubles per register and fused multiply-adds.
//
// The interpolator and the shapers run all branches at once (latest branch
// first, tap after tap), as in the SSE2 generator. The decimation has two
// forms. At the common rates, each frame's oversampled values are spread at
// once over the next outputs they belong to, into running sums held in
// registers (NS vectors of four): the oldest sum is complete and leaves, the
// others move up one place. Frames go two by two, the second one's share
// taken with the taps one lane on, so that the sums move up two places, half
// a register and one instruction each, every second frame. At the common
// rates too, the interpolator reads its input from a straight line and the
// ring is written only for a stretch's last frames, so that no frame pays for
// the circular positions; a steady stretch keeps those frames' input instead,
// and they are shaped into the ring only when something reads it. At the other rates, each output is the dot
// product of the history with the taps, in sixteen partial sums as in the
// SSE2 generator. Either way only the grouping and the rounding of the sums
// differ from the plain generator.
//
// The running sums are left in the channel's state at the end of a stretch
// and taken up by the next one, which then starts where the last one ended:
// small blocks cost no more per frame than large ones, and the output does not
// depend on where the blocks begin. They are rebuilt from the ring only after
// a reset or after another generator has run.
//
// F is the oversampling factor; P and L, the taps per branch and of the
// decimator, are fixed for the common rates and read at run time when 0;
// NS is the number of running-sum vectors (0: direct form only).
struct Constantes
{
    __m256d gainEntree, fondamentale, continu, gainPair, gainImpair, un;

    explicit Constantes(const Coefficients& p)
        : gainEntree(_mm256_set1_pd(p.gainEntree)), fondamentale(_mm256_set1_pd(p.fondamentale)),
          continu(_mm256_set1_pd(p.continu)), gainPair(_mm256_set1_pd(p.gainPair)),
          gainImpair(_mm256_set1_pd(p.gainImpair)), un(_mm256_set1_pd(1.0))
    {}
};

// Writes xn into the history, then the frame's F shaped oversampled values,
// latest first, at the new ring position (both copies). The positions move down as pointers: h into the history, a into the
// ring.
template <int F, int P>
inline void sousEchantillons(const ParametresGenerateur& p, const Constantes& k, double* historique, double*& h,
                             double* anneau, double*& a, int longueur, double x) noexcept
{
    constexpr int nv = F / 4;
    const int prises = P != 0 ? P : p.prises;
    h = (h != historique ? h : historique + prises) - 1;
    h[0] = x;
    h[prises] = x;

    __m256d u[nv];
    for (int q = 0; q < nv; ++q)
        u[q] = _mm256_setzero_pd();
    const double* coefs = p.coefsPolyphaseInverses;
#pragma GCC unroll 16
    for (int j = 0; j < prises; ++j)
    {
        const __m256d b = _mm256_broadcast_sd(h + j);
        for (int q = 0; q < nv; ++q)
            u[q] = _mm256_fmadd_pd(_mm256_loadu_pd(coefs + j * F + 4 * q), b, u[q]);
    }

    a = (a != anneau ? a : anneau + longueur) - F;
    for (int q = 0; q < nv; ++q)
    {
        const __m256d m = _mm256_mul_pd(u[q], k.gainEntree);
        const __m256d m2 = _mm256_mul_pd(m, m);
        const __m256d r = _mm256_sqrt_pd(_mm256_fmadd_pd(m, m, k.un));
        const __m256d pair = _mm256_sub_pd(_mm256_div_pd(m2, _mm256_add_pd(r, k.un)), k.continu);
        const __m256d impair = _mm256_fnmadd_pd(k.fondamentale, u[q], _mm256_div_pd(m, r));
        const __m256d y = _mm256_fmadd_pd(k.gainPair, pair, _mm256_mul_pd(k.gainImpair, impair));
        _mm256_storeu_pd(a + 4 * q, y);
        _mm256_storeu_pd(a + longueur + 4 * q, y);
    }
}

inline double somme(__m256d t) noexcept
{
    const __m128d w = _mm_add_pd(_mm256_castpd256_pd128(t), _mm256_extractf128_pd(t, 1));
    return _mm_cvtsd_f64(_mm_add_sd(w, _mm_unpackhi_pd(w, w)));
}

// The dot product of the newest longueur ring values with the taps, in
// sixteen partial sums (tap i into sum i mod 16).
template <int L>
inline double produitDecimation(const double* a, const double* d, int longueurVariable) noexcept
{
    const int longueur = L != 0 ? L : longueurVariable;
    __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
    __m256d s2 = _mm256_setzero_pd(), s3 = _mm256_setzero_pd();
    int i = 0;
#pragma GCC unroll 16
    for (; i + 16 <= longueur; i += 16)
    {
        s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(d + i), s0);
        s1 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(d + i + 4), s1);
        s2 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 8), _mm256_loadu_pd(d + i + 8), s2);
        s3 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 12), _mm256_loadu_pd(d + i + 12), s3);
    }
    if (i + 4 <= longueur)
        s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(d + i), s0);
    if (i + 8 <= longueur)
        s1 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(d + i + 4), s1);
    if (i + 12 <= longueur)
        s2 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 8), _mm256_loadu_pd(d + i + 8), s2);
    return somme(_mm256_add_pd(_mm256_add_pd(s0, s2), _mm256_add_pd(s1, s3)));
}

// The specialisations stay out of line: inlined into the dispatch, the
// largest one's stack and saved registers would be set up on every call,
// whichever specialisation the call then takes.
// The input is read one value every pasEntree, the output written one every
// pas.
template <int F, int P, int L>
[[gnu::noinline]] void genererDirect(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs,
                                     CanalChaine& c, const double* xn, int pasEntree, double* hg, int n,
                                     int pas) noexcept
{
    const int longueur = L != 0 ? L : p.longueur;
    double* const historique = c.tampons.historique;
    double* const anneau = c.tampons.anneau;
    double* h = historique + c.posHistorique;
    double* a = anneau + c.posAnneau;
    for (int i = 0; i < n; ++i)
    {
        const Constantes k(coefs[i * pasCoefs]);
        sousEchantillons<F, P>(p, k, historique, h, anneau, a, longueur, xn[i * pasEntree]);
        hg[i * pas] = produitDecimation<L>(a, p.coefsDecimation, longueur);
    }
    c.posHistorique = static_cast<int>(h - historique);
    c.posAnneau = static_cast<int>(a - anneau);
    c.sommes.forme = 0;
}

struct RegistreQuatre
{
    using V = Quatre;
    static constexpr int largeur = 4;
    static V charger(const double* p) noexcept { return V(_mm256_loadu_pd(p)); }
    static void ranger(double* p, V v) noexcept { _mm256_storeu_pd(p, v.v); }
};

// The frame's F shaped oversampled values, latest first, into v: the
// interpolator reads the frame's input and the P - 1 before it from x
// backwards (x[0] the newest).
template <int F, int P>
inline void formes(const ParametresGenerateur& p, const Constantes& k, const double* x, double* v) noexcept
{
    constexpr int nv = F / 4;
    const double* coefs = p.coefsPolyphaseInverses;
    __m256d u[nv];
    const __m256d b0 = _mm256_broadcast_sd(x);
    for (int q = 0; q < nv; ++q)
        u[q] = _mm256_mul_pd(_mm256_loadu_pd(coefs + 4 * q), b0);
#pragma GCC unroll 16
    for (int j = 1; j < P; ++j)
    {
        const __m256d b = _mm256_broadcast_sd(x - j);
        for (int q = 0; q < nv; ++q)
            u[q] = _mm256_fmadd_pd(_mm256_loadu_pd(coefs + j * F + 4 * q), b, u[q]);
    }
    for (int q = 0; q < nv; ++q)
    {
        const __m256d m = _mm256_mul_pd(u[q], k.gainEntree);
        const __m256d m2 = _mm256_mul_pd(m, m);
        const __m256d r = _mm256_sqrt_pd(_mm256_fmadd_pd(m, m, k.un));
        const __m256d pair = _mm256_sub_pd(_mm256_div_pd(m2, _mm256_add_pd(r, k.un)), k.continu);
        const __m256d impair = _mm256_fnmadd_pd(k.fondamentale, u[q], _mm256_div_pd(m, r));
        _mm256_store_pd(v + 4 * q, _mm256_fmadd_pd(k.gainPair, pair, _mm256_mul_pd(k.gainImpair, impair)));
    }
}

// Adds a frame's share to the first N running sums: its F values v times
// their rows of taps t (one row every ligne doubles), gathered apart first.
// The sums from the first E on are empty and take the share as it is.
template <int F, int N, int E = N>
inline void partager(const double* v, const double* t, int ligne, __m256d* somme) noexcept
{
    __m256d part[N];
    const __m256d b0 = _mm256_broadcast_sd(v);
    for (int g = 0; g < N; ++g)
        part[g] = _mm256_mul_pd(_mm256_load_pd(t + 4 * g), b0);
    for (int q = 1; q < F; ++q)
    {
        const __m256d b = _mm256_broadcast_sd(v + q);
        for (int g = 0; g < N; ++g)
            part[g] = _mm256_fmadd_pd(_mm256_load_pd(t + q * ligne + 4 * g), b, part[g]);
    }
    for (int g = 0; g < N; ++g)
        somme[g] = g < E ? _mm256_add_pd(somme[g], part[g]) : part[g];
}

// n values of x, one every pas, into y; both channels interleaved (pas 2)
// are taken apart four frames at a time, reading no further than the last
// value taken.
inline void copierEntree(const double* x, int pas, double* y, int n) noexcept
{
    int i = 0;
    if (pas == 2)
    {
        for (; i + 4 < n; i += 4)
        {
            const __m256d a = _mm256_loadu_pd(x + 2 * i), b = _mm256_loadu_pd(x + 2 * i + 4);
            _mm256_storeu_pd(y + i, _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8));
        }
        // The last four: the value after the last one taken is left unread.
        if (i + 4 == n)
        {
            const __m256d a = _mm256_loadu_pd(x + 2 * i);
            const __m256d b = _mm256_maskload_pd(x + 2 * i + 4, _mm256_setr_epi64x(-1, -1, -1, 0));
            _mm256_storeu_pd(y + i, _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8));
            i = n;
        }
    }
    for (; i < n; ++i)
        y[i] = x[i * pas];
}

// The layout of the running sums this generator leaves in the channel.
constexpr int formeSommes = 2;

// Running sum j starts with what the recorded frames give to the j-th next
// output: frame i back (i = 1 ...) from the ring position a meets the taps
// (j + i) F + q. Only after a reset or another generator.
template <int F, int L, int NS>
[[gnu::noinline]] void reconstruireSommes(const double* t, const double* a, double* valeurs) noexcept
{
    constexpr int sommes = 4 * NS;
    constexpr int m = L / F;
    __m256d acc[NS];
    for (int g = 0; g < NS; ++g)
        acc[g] = _mm256_setzero_pd();
    const double* passe = a;
    for (int i = 1; i < m; ++i, passe += F)
        for (int q = 0; q < F; ++q)
        {
            const __m256d b = _mm256_broadcast_sd(passe + q);
            for (int g = 0; g < NS; ++g)
                acc[g] = _mm256_fmadd_pd(_mm256_loadu_pd(t + q * 2 * sommes + i + 4 * g), b, acc[g]);
        }
    for (int g = 0; g < NS; ++g)
        _mm256_storeu_pd(valeurs + 4 * g, acc[g]);
}

// The history, newest first from position 0: the P values the channel's line
// ends with.
template <int P>
void ecrireHistorique(CanalChaine& c) noexcept
{
    double* const historique = c.tampons.historique;
    const double* const entree = c.ligne;
    const int dernier = c.posLigne - 1;
    if constexpr (P == 8)
    {
        const __m256d recents = _mm256_permute4x64_pd(_mm256_loadu_pd(entree + dernier - 3), 0x1B);
        const __m256d anciens = _mm256_permute4x64_pd(_mm256_loadu_pd(entree + dernier - 7), 0x1B);
        _mm256_storeu_pd(historique, recents);
        _mm256_storeu_pd(historique + 4, anciens);
        _mm256_storeu_pd(historique + P, recents);
        _mm256_storeu_pd(historique + P + 4, anciens);
    }
    else
        for (int j = 0; j < P; ++j)
        {
            historique[j] = entree[dernier - j];
            historique[j + P] = entree[dernier - j];
        }
    c.posHistorique = 0;
    c.historiqueEnLigne = false;
}

// Shapes again the frames a steady stretch left in c.differe and writes them
// to the ring, from the top of its upper copy down (its position is then 0).
template <int F, int P, int L>
[[gnu::noinline]] void ecrireAnneau(const ParametresGenerateur& p, CanalChaine& c) noexcept
{
    constexpr int m = L / F;
    const double* const entree = c.ligne + c.differe.debut;
    Coefficients s;
    s.gainEntree = c.differe.gainEntree;
    s.fondamentale = c.differe.fondamentale;
    s.continu = c.differe.continu;
    s.gainPair = c.differe.gainPair;
    s.gainImpair = c.differe.gainImpair;
    const Constantes k(s);
    double* a = c.tampons.anneau + L + F * (m - 1);
    alignas(32) double v[F];
    for (int g = 0; g < m; ++g, a -= F)
    {
        formes<F, P>(p, k, entree + P - 1 + g, v);
        for (int q = 0; q < F; q += 4)
            _mm256_storeu_pd(a + q, _mm256_load_pd(v + q));
    }
    c.differe.actif = false;
}

// Frames debut to fin - 1 of a pass's shaped values v to the ring, each F
// places below the one before: from the top of the upper copy down, where a
// stretch fills the ring (position < 0; from position 0, every generator
// writes its next frame below L and reads on above it), the frame of index
// debut being the rang-th from the top; otherwise both copies, round the
// ring, from position on. Only for a stretch's last frames, apart from the
// pass's loops.
template <int F, int L>
[[gnu::noinline]] void formesVersAnneau(const double* v, int debut, int fin, double* anneau, int position,
                                        int rang) noexcept
{
    if (position < 0)
    {
        double* a = anneau + L + F * rang;
#pragma GCC unroll 4
        for (int i = debut; i < fin; ++i, a -= F)
            for (int q = 0; q < F; q += 4)
                _mm256_storeu_pd(a + q, _mm256_load_pd(v + i * F + q));
        return;
    }
    double* a = anneau + (position < L ? position : position - L);
    for (int i = debut; i < fin; ++i)
    {
        for (int q = 0; q < F; q += 4)
        {
            const __m256d y = _mm256_load_pd(v + i * F + q);
            _mm256_storeu_pd(a + q, y);
            _mm256_storeu_pd(a + L + q, y);
        }
        a = (a != anneau ? a : anneau + L) - F;
    }
}

// Readies a channel for a stretch of n frames of the running-sum form: the
// ring's frames left to be shaped again, where the stretch reads the ring
// (one too short to fill it) or another generator ran; the sums and the line
// rebuilt after another generator, or none.
template <int F, int P, int L, int NS>
inline void ouvrirCanal(const ParametresGenerateur& p, CanalChaine& c, int n) noexcept
{
    constexpr int m = L / F;
    if (c.differe.actif && (n < m || c.sommes.forme != formeSommes))
        ecrireAnneau<F, P, L>(p, c);
    // The sums live in the channel's record between the passes, where
    // they would otherwise be set aside anyway while the shapers run:
    // nothing to copy in or out when the stretch begins or ends.
    if (c.sommes.forme != formeSommes)
    {
        reconstruireSommes<F, L, NS>(p.coefsDecimationTransposes,
                                     c.tampons.anneau + (c.posAnneau != 0 ? c.posAnneau : L), c.sommes.valeurs);
        // Another generator ran, or none: the line starts again from the
        // history.
        const double* const historique = c.tampons.historique;
        double* const entree = c.ligne;
        if constexpr (P == 8)
        {
            // Four at a time, turned round: the history's values 3 to 6, then 0 to 3.
            const double* const h = historique + c.posHistorique;
            _mm256_storeu_pd(entree, _mm256_permute4x64_pd(_mm256_loadu_pd(h + 3), 0x1B));
            _mm256_storeu_pd(entree + 3, _mm256_permute4x64_pd(_mm256_loadu_pd(h), 0x1B));
        }
        else
            for (int j = 0; j < P - 1; ++j)
                entree[P - 2 - j] = historique[c.posHistorique + j];
        c.posLigne = P - 1;
    }
}

// Makes room in a channel's line for a piece of the given length: a full
// line goes back to its front with the history.
template <int P>
inline void placeDansLigne(CanalChaine& c, int longueur) noexcept
{
    if (c.posLigne + longueur > CanalChaine::tailleLigne)
    {
        for (int j = 0; j < P - 1; ++j)
            c.ligne[j] = c.ligne[c.posLigne - (P - 1) + j];
        c.posLigne = P - 1;
    }
}

// V channels at once (1, or 2 interleaved: channel v reads xn[v + i pas]
// and writes hg[v + i pas]): they share the call, the shapers' constants and
// the loops' set-up, and each runs through its own state in turn. EnLigne:
// the stretch (of at most 256 frames) is in each channel's line already, from
// posLigne on, where the two-channel chain put it after ouvrirCanal and
// placeDansLigne; xn is not read.
template <int F, int P, int L, int NS, bool Glisse, int V, bool EnLigne>
[[gnu::noinline]] void genererRepartition(const ParametresGenerateur& p, const Coefficients* coefs,
                                          CanalChaine* const* canaux, const double* xn, double* hg, int n,
                                          int pas) noexcept
{
    constexpr int m = L / F;  // outputs a frame's values belong to
    static_assert(L % F == 0 && (m + 3) / 4 == NS, "running sums cover the decimator");
    static_assert(4 * NS <= SommesDecimation::capacite, "running sums fit in the channel");
    constexpr int sommes = 4 * NS;
    constexpr int NS2 = (m + 4) / 4;  // the sums a frame one lane on reaches
    if (n <= 0)
        return;
    Constantes k(coefs[0]);
    const double* const t = p.coefsDecimationTransposes;
    const double* const t1 = p.coefsDecimationDecales;
    constexpr int morceau = 256;
#if defined(__GNUC__)
    // The two-channel chain's stretches are one piece.
    static_assert(tailleTranche <= morceau, "a stretch of the chain is one piece");
    if (EnLigne && n > morceau)
        __builtin_unreachable();
#endif
    // A steady stretch that fills the ring in one piece leaves its last
    // frames to be shaped again only if something reads the ring: the next
    // stretch, if it is short, or another generator. Their input stays where
    // it is in the channel's line.
    const bool differer = !Glisse && n >= m && n <= morceau;

    // The interpolator's input in a straight line, oldest first: the P - 1
    // last values of the history, then the stretch's, a piece at a time, in
    // the channel's line, where the next stretch finds them. The ring is
    // written back once, at the end, and the history only for another
    // generator: no frame pays for their circular positions.
    static_assert(P - 1 + morceau <= CanalChaine::tailleLigne, "a piece and the history fit in the line");
    const double* entrees[V];
    // The ring's position after the stretch: the last m frames go there. A
    // stretch of m frames or more fills the whole ring, which may then start
    // anywhere: at 0, the frames go down from the top of the upper copy in a
    // straight line, and the lower copy is left as it was.
    int fins[V];
    for (int v = 0; v < V; ++v)
    {
        CanalChaine& c = *canaux[v];
        if constexpr (!EnLigne)
            ouvrirCanal<F, P, L, NS>(p, c, n);
        int fin = 0;
        if (n < m)
        {
            fin = (c.posAnneau - F * n) % L;
            fin = fin < 0 ? fin + L : fin;
        }
        fins[v] = fin;
    }

    // The work goes in passes of a few frames: first the shapers of every
    // frame of the pass, which depend on nothing from the frame before and so
    // overlap, then the decimation of the same frames. Each frame's share of
    // the sums is gathered apart and only then added: the sums carry one
    // addition from frame to frame instead of a chain of F multiply-adds.
    // The shapers run for every channel first, frame by frame, then each
    // channel's decimation: the shapers' constants are not needed again
    // until the next pass, and both channels of a gliding frame share them.
    constexpr int passe = 64;
    alignas(32) double valeurs[V][passe * F];
    for (int origine = 0; origine < n; origine += morceau)
    {
        const int longueur = n - origine < morceau ? n - origine : morceau;
        for (int v = 0; v < V; ++v)
        {
            CanalChaine& c = *canaux[v];
            if constexpr (!EnLigne)
                placeDansLigne<P>(c, longueur);
            double* const entree = c.ligne + c.posLigne - (P - 1);
            if constexpr (!EnLigne)
                copierEntree(xn + v + origine * pas, pas, entree + P - 1, longueur);
            entrees[v] = entree;
            c.posLigne += longueur;
        }
        for (int debut = 0; debut < longueur; debut += passe)
        {
            const int taille = longueur - debut < passe ? longueur - debut : passe;
            const int premier = origine + debut;
            for (int i = 0; i < taille; ++i)
            {
                if constexpr (Glisse)
                    k = Constantes(coefs[premier + i]);
                for (int v = 0; v < V; ++v)
                    formes<F, P>(p, k, entrees[v] + P - 1 + debut + i, valeurs[v] + i * F);
            }
            // The frames of the pass among the stretch's last m go to the
            // ring.
            const int versAnneau = n - m - premier > 0 ? n - m - premier : 0;
            if (versAnneau < taille && !differer)
                for (int v = 0; v < V; ++v)
                    formesVersAnneau<F, L>(valeurs[v], versAnneau, taille, canaux[v]->tampons.anneau,
                                           n >= m ? -1 : fins[v] + F * (n - 1 - premier - versAnneau),
                                           n - 1 - premier - versAnneau);
            for (int v = 0; v < V; ++v)
            {
                CanalChaine& c = *canaux[v];
                double* const acc = c.sommes.valeurs;
                double* const sorties = hg + v;
                const double* const formees = valeurs[v];
                // The sums in locals of this loop: kept in the array across the
                // shapers, they would be written back to memory at every frame.
                // Frames go two by two: the second one's outputs start in the
                // second lane, its share taken with the taps one place on, and
                // the sums then move up two places, half a register, at once.
                __m256d somme[NS2];
                for (int g = 0; g < NS; ++g)
                    somme[g] = _mm256_loadu_pd(acc + 4 * g);
                for (int g = NS; g < NS2; ++g)
                    somme[g] = _mm256_setzero_pd();
                int i = 0;
                for (; i + 1 < taille; i += 2)
                {
                    partager<F, NS>(formees + i * F, t, 2 * sommes, somme);
                    // The first frame's output leaves before the second frame
                    // adds its nothing (zero taps) to that lane.
                    _mm_storel_pd(sorties + (premier + i) * pas, _mm256_castpd256_pd128(somme[0]));
                    partager<F, NS2, NS>(formees + (i + 1) * F, t1, 2 * sommes, somme);
                    _mm_storeh_pd(sorties + (premier + i + 1) * pas, _mm256_castpd256_pd128(somme[0]));
                    for (int g = 0; g < NS2; ++g)
                    {
                        const __m256d suivant = g + 1 < NS2 ? somme[g + 1] : _mm256_setzero_pd();
                        somme[g] = g < NS ? _mm256_permute2f128_pd(somme[g], suivant, 0x21) : _mm256_setzero_pd();
                    }
                }
                if (i < taille)
                {
                    partager<F, NS>(formees + i * F, t, 2 * sommes, somme);
                    sorties[(premier + i) * pas] = _mm256_cvtsd_f64(somme[0]);
                    // Every sum moves up one place; a new empty one enters at the end.
                    for (int g = 0; g < NS; ++g)
                    {
                        const __m256d suivant = g + 1 < NS ? somme[g + 1] : _mm256_setzero_pd();
                        const __m256d croise = _mm256_permute2f128_pd(somme[g], suivant, 0x21);
                        somme[g] = _mm256_shuffle_pd(somme[g], croise, 0x5);
                    }
                }
                for (int g = 0; g < NS; ++g)
                    _mm256_storeu_pd(acc + 4 * g, somme[g]);
            }
        }
    }
    for (int v = 0; v < V; ++v)
    {
        CanalChaine& c = *canaux[v];
        c.sommes.forme = formeSommes;
        // The history is the line's last values: written out only for
        // another generator (ecrireLigneAvx2).
        c.historiqueEnLigne = true;
        c.posAnneau = fins[v];
        if (differer)
        {
            // The inputs of the last m frames and the P - 1 before them.
            c.differe.debut = c.posLigne - (m + P - 1);
            const Coefficients& s = coefs[0];
            c.differe.gainEntree = s.gainEntree;
            c.differe.fondamentale = s.fondamentale;
            c.differe.continu = s.continu;
            c.differe.gainPair = s.gainPair;
            c.differe.gainImpair = s.gainImpair;
            c.differe.actif = true;
        }
        else if (n >= m)
            c.differe.actif = false;
    }
}

template <int F, int P, int L, int NS, int V, bool EnLigne>
void generer(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine* const* canaux,
             const double* xn, double* hg, int n, int pas) noexcept
{
    if (pasCoefs != 0)
        genererRepartition<F, P, L, NS, true, V, EnLigne>(p, coefs, canaux, xn, hg, n, pas);
    else
        genererRepartition<F, P, L, NS, false, V, EnLigne>(p, coefs, canaux, xn, hg, n, pas);
}

// The running-sum form's layouts, for one channel or two; false where the
// rate has none.
template <int V, bool EnLigne = false>
bool genererRepartitionSelon(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs,
                             CanalChaine* const* canaux, const double* xn, double* hg, int n, int pas) noexcept
{
    const int f = p.facteur, pr = p.prises, l = p.longueur;
    if (f == 8 && pr == 8 && l == 192)  // 48 kHz
        generer<8, 8, 192, 6, V, EnLigne>(p, coefs, pasCoefs, canaux, xn, hg, n, pas);
    else if (f == 8 && pr == 8 && l == 208)  // 44.1 kHz
        generer<8, 8, 208, 7, V, EnLigne>(p, coefs, pasCoefs, canaux, xn, hg, n, pas);
    else if (f == 4 && pr == 7 && l == 68)  // 88.2 and 96 kHz
        generer<4, 7, 68, 5, V, EnLigne>(p, coefs, pasCoefs, canaux, xn, hg, n, pas);
    else if (f == 4 && pr == 7 && l == 60)  // 192 kHz
        generer<4, 7, 60, 4, V, EnLigne>(p, coefs, pasCoefs, canaux, xn, hg, n, pas);
    else
        return false;
    return true;
}
}  // namespace

namespace
{
// The direct form, at the rates the running-sum form lacks.
void genererDirectSelon(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& c,
                        const double* xn, int pasEntree, double* hg, int n, int pas) noexcept
{
    const int f = p.facteur;
    if (f == 4)
        genererDirect<4, 0, 0>(p, coefs, pasCoefs, c, xn, pasEntree, hg, n, pas);
    else if (f == 8)
        genererDirect<8, 0, 0>(p, coefs, pasCoefs, c, xn, pasEntree, hg, n, pas);
    else if (f == 16)
        genererDirect<16, 0, 0>(p, coefs, pasCoefs, c, xn, pasEntree, hg, n, pas);
    else if (f == 32)
        genererDirect<32, 0, 0>(p, coefs, pasCoefs, c, xn, pasEntree, hg, n, pas);
    // The factor is always one of those; the plain generator, which reads
    // and writes with one stride, stands in for any other.
    else if (pasEntree == pas)
        genererPortable(p, coefs, pasCoefs, c, xn, hg, n, pas);
}
}  // namespace

void genererAvx2(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& c,
                 const double* xn, double* hg, int n, int pas) noexcept
{
    CanalChaine* const canaux[1] = {&c};
    if (genererRepartitionSelon<1>(p, coefs, pasCoefs, canaux, xn, hg, n, pas))
        return;
    genererDirectSelon(p, coefs, pasCoefs, c, xn, pas, hg, n, pas);
}

namespace
{
// What a stretch rarely needs before the chain writes a channel's line:
// out of line, so that the common case stays a few tests.
template <int F, int P, int L, int NS>
[[gnu::noinline]] void ouvrirCanalLigne(const ParametresGenerateur& p, CanalChaine& c, int n) noexcept
{
    ouvrirCanal<F, P, L, NS>(p, c, n);
    placeDansLigne<P>(c, n);
}

template <int F, int P, int L, int NS>
inline void ouvrirLignes(const ParametresGenerateur& p, CanalChaine& g, CanalChaine& d, int n, double** lignes) noexcept
{
    constexpr int m = L / F;
    // Nothing to do for a channel whose sums and line go on from the last
    // stretch, whose ring is not read before this stretch fills it, and
    // whose line has room.
    auto ouvrir = [&p, n](CanalChaine& c) {
        if (c.sommes.forme != formeSommes || (c.differe.actif && n < m) || c.posLigne + n > CanalChaine::tailleLigne)
            ouvrirCanalLigne<F, P, L, NS>(p, c, n);
    };
    ouvrir(g);
    ouvrir(d);
    lignes[0] = g.ligne + g.posLigne;
    lignes[1] = d.ligne + d.posLigne;
}

// The two-channel chain writes each channel's normalised band straight into
// the channel's line, readied here, where the running-sum form reads it
// (the stretch's frames after the history); at the other rates, at the
// line's front, where the direct form reads it.
void entreesDeuxAvx2(const ParametresGenerateur& p, CanalChaine& g, CanalChaine& d, int n, double** lignes) noexcept
{
    const int f = p.facteur, pr = p.prises, l = p.longueur;
    if (f == 8 && pr == 8 && l == 192)
        ouvrirLignes<8, 8, 192, 6>(p, g, d, n, lignes);
    else if (f == 8 && pr == 8 && l == 208)
        ouvrirLignes<8, 8, 208, 7>(p, g, d, n, lignes);
    else if (f == 4 && pr == 7 && l == 68)
        ouvrirLignes<4, 7, 68, 5>(p, g, d, n, lignes);
    else if (f == 4 && pr == 7 && l == 60)
        ouvrirLignes<4, 7, 60, 4>(p, g, d, n, lignes);
    else
    {
        lignes[0] = g.ligne;
        lignes[1] = d.ligne;
    }
}

// Both channels of the two-channel chain, each from its line
// (entreesDeuxAvx2), in one call where the rate has the running-sum form;
// one call each otherwise. The output interleaved.
void genererDeuxAvx2(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& g,
                     CanalChaine& d, const double* xn, double* hg, int n) noexcept
{
    CanalChaine* const canaux[2] = {&g, &d};
    if (genererRepartitionSelon<2, true>(p, coefs, pasCoefs, canaux, xn, hg, n, 2))
        return;
    genererDirectSelon(p, coefs, pasCoefs, g, g.ligne, 1, hg, n, 2);
    genererDirectSelon(p, coefs, pasCoefs, d, d.ligne, 1, hg + 1, n, 2);
}
}  // namespace

namespace
{
template <int F, int P, int L>
void ecrireLigne(const ParametresGenerateur& p, CanalChaine& c) noexcept
{
    if (c.differe.actif)
        ecrireAnneau<F, P, L>(p, c);
    if (c.historiqueEnLigne)
        ecrireHistorique<P>(c);
}
}  // namespace

void ecrireLigneAvx2(const ParametresGenerateur& p, CanalChaine& c) noexcept
{
    const int f = p.facteur, pr = p.prises, l = p.longueur;
    if (f == 8 && pr == 8 && l == 192)
        ecrireLigne<8, 8, 192>(p, c);
    else if (f == 8 && pr == 8 && l == 208)
        ecrireLigne<8, 8, 208>(p, c);
    else if (f == 4 && pr == 7 && l == 68)
        ecrireLigne<4, 7, 68>(p, c);
    else if (f == 4 && pr == 7 && l == 60)
        ecrireLigne<4, 7, 60>(p, c);
}

const OutilsGlissement& outilsAvx2() noexcept
{
    using S = SeriesTranche<RegistreQuatre>;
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
                                             &pasExpm1ComptesQuatre<Quatre>,
                                             &sectionsFluxQuatre,
                                             &frequencesTangentesQuatre,
                                             &gainEtAngleQuatre,
                                             true};
    return outils;
}

double stereoAvx2(const Chaine& c, const Coefficients* coefs, int pasCoefs, CanalChaine& gauche, CanalChaine& droite,
                  float* const* audio, int n) noexcept
{
    return stereo<&genererDeuxAvx2, &entreesDeuxAvx2>(c, coefs, pasCoefs, gauche, droite, audio, n);
}
}  // namespace corvide::traitement::detail

#endif
