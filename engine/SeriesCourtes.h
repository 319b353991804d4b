#pragma once

// The arithmetic of a glide's small steps, written once for a plain double
// and for a register of doubles: short series of exp, tan, sin and cos, and
// the coefficients of a filter section. V is double, or a register type of a
// vector implementation with the operators + - * /, construction from a
// double, and the two lane tests below. Lane by lane, a register computes
// exactly what a double computes, operation for operation, so the vector
// implementations give the same results to the bit.
//
// Included by translation units compiled for different instruction sets:
// internal linkage, so that no unit ever calls another's copy.

#include "engine/Noyau.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

// Unrolls the loop that follows four times (or eight, for a chain with
// little else in its loop): the chains that carry from one frame to the next
// then spend no instructions on the loop itself.
#if defined(__GNUC__) && !defined(__clang__)
#define OMBRELLE_DEROULER _Pragma("GCC unroll 4")
#define OMBRELLE_DEROULER_HUIT _Pragma("GCC unroll 8")
#else
#define OMBRELLE_DEROULER
#define OMBRELLE_DEROULER_HUIT
#endif

namespace corvide::traitement::detail
{
namespace
{
// Short series for the small steps of a glide, exact to a rounding or two: in
// each range, the first term left out is below 1e-16 of the step itself. Most
// steps take the shorter form: at 44.1 kHz and above, the largest step is
// 0.016 for the drive's power, below 0.01 for the angles.
constexpr double pasMaxExp = 0.1;     // for expm1Court
constexpr double pasMaxAngle = 0.05;  // for tanCourt, sinCourt, cosCourt
constexpr double pasCourtExp = 0.02;
constexpr double pasCourtAngle = 0.01;

// Whether |x| <= seuil (false for a not-a-number); and, where it is, court,
// otherwise long_.
inline bool toutesCourtes(double x, double seuil) noexcept
{
    return std::abs(x) <= seuil;
}
inline double selonCourtes(double x, double seuil, double court, double long_) noexcept
{
    return std::abs(x) <= seuil ? court : long_;
}

// exp(d) - 1: the Taylor series to d^7, or to d^12 beyond pasCourtExp.
template <class V>
inline V expm1Court(V d) noexcept
{
    // The short form's first term: its product with the series' 1 left out,
    // which changes nothing.
    V s = V(1.0) + d * V(1.0 / 7.0);
    if (!toutesCourtes(d, pasCourtExp))
    {
        V l = V(1.0) + d * V(1.0 / 12.0);
        l = V(1.0) + d * V(1.0 / 11.0) * l;
        l = V(1.0) + d * V(1.0 / 10.0) * l;
        l = V(1.0) + d * V(1.0 / 9.0) * l;
        l = V(1.0) + d * V(1.0 / 8.0) * l;
        s = selonCourtes(d, pasCourtExp, s, V(1.0) + d * V(1.0 / 7.0) * l);
    }
    s = V(1.0) + d * V(1.0 / 6.0) * s;
    s = V(1.0) + d * V(1.0 / 5.0) * s;
    s = V(1.0) + d * V(1.0 / 4.0) * s;
    s = V(1.0) + d * V(1.0 / 3.0) * s;
    s = V(1.0) + d * V(0.5) * s;
    return d * s;
}

// tan to x^7, or to x^13 beyond pasCourtAngle.
template <class V>
inline V tanCourt(V x) noexcept
{
    const V y = x * x;
    V s(17.0 / 315.0);
    if (!toutesCourtes(x, pasCourtAngle))
    {
        V l(21844.0 / 6081075.0);
        l = V(1382.0 / 155925.0) + y * l;
        l = V(62.0 / 2835.0) + y * l;
        l = V(17.0 / 315.0) + y * l;
        s = selonCourtes(x, pasCourtAngle, s, l);
    }
    s = V(2.0 / 15.0) + y * s;
    s = V(1.0 / 3.0) + y * s;
    return x + x * y * s;
}

// sin to x^5 and cos to x^6, or to x^11 and x^12 beyond pasCourtAngle.
template <class V>
inline V sinCourt(V x) noexcept
{
    const V y = x * x;
    // The short form's last term, its product with the series' 1 left out.
    V s = V(1.0) - y * V(1.0 / 20.0);
    if (!toutesCourtes(x, pasCourtAngle))
        s = selonCourtes(
            x, pasCourtAngle, s,
            V(1.0)
                - y * V(1.0 / 20.0)
                      * (V(1.0) - y * V(1.0 / 42.0) * (V(1.0) - y * V(1.0 / 72.0) * (V(1.0) - y * V(1.0 / 110.0)))));
    return x * (V(1.0) - y * V(1.0 / 6.0) * s);
}

template <class V>
inline V cosCourt(V x) noexcept
{
    const V y = x * x;
    // The short form's last term, its product with the series' 1 left out.
    V s = V(1.0) - y * V(1.0 / 30.0);
    if (!toutesCourtes(x, pasCourtAngle))
        s = selonCourtes(
            x, pasCourtAngle, s,
            V(1.0)
                - y * V(1.0 / 30.0)
                      * (V(1.0) - y * V(1.0 / 56.0) * (V(1.0) - y * V(1.0 / 90.0) * (V(1.0) - y * V(1.0 / 132.0)))));
    return V(1.0) - y * V(0.5) * (V(1.0) - y * V(1.0 / 12.0) * s);
}

// A section's coefficients from g = tan(pi fc / fs) and its damping k.
template <class V>
inline void coefficientsSection(V g, V k, V& a1, V& a2, V& a3) noexcept
{
    a1 = V(1.0) / (V(1.0) + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

inline CoefsSvf section(double g, double k) noexcept
{
    CoefsSvf c;
    c.k = k;
    coefficientsSection(g, k, c.a1, c.a2, c.a3);
    return c;
}

// A frame's sections into FluxSections (OutilsGlissement::sectionsFlux).
inline void rangerFlux(FluxSections& f, int k, const CoefsSvf& croisement, const CoefsSvf& etage, const CoefsSvf& hautA,
                       const CoefsSvf& hautB, const CoefsSvf& ton) noexcept
{
    const double CoefsSvf::*const valeurs[3] = {&CoefsSvf::a1, &CoefsSvf::a2, &CoefsSvf::a3};
    for (int j = 0; j < 3; ++j)
    {
        const double CoefsSvf::*const v = valeurs[j];
        f.croisement[j][k] = croisement.*v;
        f.etageHautA[j][2 * k] = etage.*v;
        f.etageHautA[j][2 * k + 1] = hautA.*v;
        f.hautBTon[j][2 * k] = hautB.*v;
        f.hautBTon[j][2 * k + 1] = ton.*v;
    }
}

// The filter sections of a stretch into FluxSections one frame at a time.
inline void sectionsFluxSimple(const double* croisement, const double* etage, double diviseurEtage, const double* ton,
                               const Coefficients& fixes, FluxSections& f, int n) noexcept
{
    for (int k = 1; k <= n; ++k)
    {
        const double g = croisement != nullptr ? croisement[k] : 0.0;
        const double ge = etage != nullptr ? (diviseurEtage != 1.0 ? etage[k] / diviseurEtage : etage[k]) : 0.0;
        rangerFlux(f, k, croisement != nullptr ? section(g, fixes.croisement.k) : fixes.croisement,
                   etage != nullptr ? section(ge, fixes.etagement.k) : fixes.etagement,
                   croisement != nullptr ? section(g, fixes.passeHautA.k) : fixes.passeHautA,
                   croisement != nullptr ? section(g, fixes.passeHautB.k) : fixes.passeHautB,
                   ton != nullptr ? section(ton[k], fixes.filtreTon.k) : fixes.filtreTon);
    }
}

// Where the shapers' table is read at drive d, as TableSaturation::interpoler
// reads it: the entry i, and the weights u of entry i and f of entry i + 1.
inline int entreeSaturation(double d, double& u, double& f) noexcept
{
    if (!(d >= 0.0))
        d = 0.0;
    d = d < 1.0 ? d : 1.0;
    const double x = 256.0 * d;
    const int i = static_cast<int>(x) < 255 ? static_cast<int>(x) : 255;
    f = x - i;
    u = 1.0 - f;
    return i;
}

// The shapers' coefficients one frame at a time (OutilsGlissement::saturation).
inline void saturationSimple(const double* table, const double* drive, const double* gain, const double* cosinus,
                             const double* sinus, const double* harmoniques, int pasAngle, Coefficients* t,
                             int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        if (harmoniques != nullptr)
            t[k].gainFinal = *harmoniques * drive[k];
        double u = 0.0, f = 0.0;
        const double* a = table + 4 * entreeSaturation(drive[k], u, f);
        const double* b = a + 4;
        Coefficients& c = t[k];
        if (gain != nullptr)
            c.gainEntree = gain[k];
        c.fondamentale = u * a[0] + f * b[0];
        c.continu = u * a[1] + f * b[1];
        c.gainPair = (u * a[3] + f * b[3]) * cosinus[k * pasAngle];
        c.gainImpair = (u * a[2] + f * b[2]) * sinus[k * pasAngle];
    }
}

// The smoothing of four values one at a time (OutilsGlissement::lisser).
inline int lisserSimple(double* x, const double* cibles, const double* seuils, double c, double* const* sorties,
                        int n) noexcept
{
    double v[4] = {x[0], x[1], x[2], x[3]};
    int k = 0;
    for (; k < n; ++k)
    {
        bool tous = true;
        for (int j = 0; j < 4; ++j)
        {
            v[j] += (cibles[j] - v[j]) * c;
            const bool arrive = std::abs(cibles[j] - v[j]) < seuils[j];
            if (arrive)
                v[j] = cibles[j];
            tous &= arrive;
            sorties[j][k] = v[j];
        }
        if (tous)
            break;
    }
    for (int j = 0; j < 4; ++j)
        x[j] = v[j];
    return k;
}

// The angles' steps one frame at a time.
inline bool anglesSimple(const double* f, double echelle, double limite, double* angles, int n) noexcept
{
    long horsPortee = 0;
    for (int k = 1; k <= n; ++k)
    {
        const double a = echelle * (std::min(f[k], limite) - std::min(f[k - 1], limite));
        angles[k] = a;
        horsPortee += int(!(std::abs(a) <= pasMaxAngle));
    }
    return horsPortee == 0;
}

// The same, then each step's tangent in its place (OutilsGlissement::angles).
inline bool anglesTangentesSimple(const double* f, double echelle, double limite, double* angles, int n) noexcept
{
    const bool tenus = anglesSimple(f, echelle, limite, angles, n);
    for (int k = 1; k <= n; ++k)
        angles[k] = tanCourt(angles[k]);
    return tenus;
}

// The steps counted one frame at a time (OutilsGlissement::compterPas).
inline long compterPasSimple(const double* a, double maxA, const double* b, double maxB, int n) noexcept
{
    long horsPortee = 0, bouge = 0;
    for (int k = 0; k < n; ++k)
    {
        const double pb = b != nullptr ? b[k] : 0.0;
        horsPortee += int(!(std::abs(a[k]) <= maxA)) | int(!(std::abs(pb) <= maxB));
        bouge += int(a[k] != 0.0) | int(pb != 0.0);
    }
    return horsPortee != 0 ? -1 : bouge;
}

// The chains that carry from one frame to the next, in plain doubles, so that
// each implementation compiles them for its own instruction set (three-operand
// forms where it has them: no copies between registers). Frames 1 to n; the
// values of frame 0 are given.

// The smoothing of one value (OutilsGlissement::lisserUn): eight frames at a
// time while none of them arrives, then frame by frame.
inline int lisserUnSimple(double* x, double cible, double seuil, double c, double* sortie, int n) noexcept
{
    double v = *x;
    int k = 0;
    for (; k + 8 <= n; k += 8)
    {
        double w[8];
        double u = v;
        for (int j = 0; j < 8; ++j)
        {
            u = u + (cible - u) * c;
            w[j] = u;
        }
        // Each step moves the value towards its target and never past it, so
        // the distance never grows: the last of the eight is the nearest.
        if (std::abs(cible - u) < seuil)
            break;
        for (int j = 0; j < 8; ++j)
            sortie[k + j] = w[j];
        v = u;
    }
    for (; k < n; ++k)
    {
        v += (cible - v) * c;
        sortie[k] = v;
        if (std::abs(cible - v) < seuil)
        {
            v = cible;
            sortie[k] = v;
            break;
        }
    }
    *x = v;
    return k;
}

// Frequencies multiplied by exp(d) frame by frame, given exp(d) - 1
// (OutilsGlissement::frequences): one chain, or two side by side.
inline void frequencesSimple(const double* seriesA, double* a, const double* seriesB, double* b, int n) noexcept
{
    double fa = a[0];
    if (b == nullptr)
    {
        OMBRELLE_DEROULER
        for (int k = 1; k <= n; ++k)
        {
            fa = fa + fa * seriesA[k];
            a[k] = fa;
        }
        return;
    }
    double fb = b[0];
    OMBRELLE_DEROULER
    for (int k = 1; k <= n; ++k)
    {
        fa = fa + fa * seriesA[k];
        fb = fb + fb * seriesB[k];
        a[k] = fa;
        b[k] = fb;
    }
}

// Tangents turned by the tangents of their angles' steps, tan(x + y) =
// (tan x + tan y) / (1 - tan x tan y) (OutilsGlissement::tangentes): one
// chain, or two side by side, so that their divisions overlap.
inline void tangentesSimple(const double* pasA, double* a, const double* pasB, double* b, int n) noexcept
{
    double pa = a[0];
    if (b == nullptr)
    {
        OMBRELLE_DEROULER
        for (int k = 1; k <= n; ++k)
        {
            const double t = pasA[k];
            pa = (pa + t) / (1.0 - pa * t);
            a[k] = pa;
        }
        return;
    }
    double pb = b[0];
    OMBRELLE_DEROULER
    for (int k = 1; k <= n; ++k)
    {
        const double ta = pasA[k], tb = pasB[k];
        pa = (pa + ta) / (1.0 - pa * ta);
        pb = (pb + tb) / (1.0 - pb * tb);
        a[k] = pa;
        b[k] = pb;
    }
}

// The shapers' input gain multiplied by exp(d) frame by frame, given
// exp(d) - 1, into the records (none where series is null), and the
// character's angle turned by its steps' sine and cosine, in place in
// cosinus and sinus (none where they are null): side by side, so that the
// two chains overlap (OutilsGlissement::gainEtAngle).
inline void gainEtAngleSimple(const double* series, Coefficients* t, double* cosinus, double* sinus, int n) noexcept
{
    double gain = t[0].gainEntree;
    if (cosinus == nullptr)
    {
        OMBRELLE_DEROULER_HUIT
        for (int k = 1; k <= n; ++k)
        {
            gain = gain + gain * series[k];
            t[k].gainEntree = gain;
        }
        return;
    }
    double co = cosinus[0], si = sinus[0];
    if (series == nullptr)
    {
        OMBRELLE_DEROULER
        for (int k = 1; k <= n; ++k)
        {
            const double c = cosinus[k], s = sinus[k];
            const double ce = co * c - si * s;
            si = si * c + co * s;
            co = ce;
            cosinus[k] = co;
            sinus[k] = si;
        }
        return;
    }
    OMBRELLE_DEROULER
    for (int k = 1; k <= n; ++k)
    {
        gain = gain + gain * series[k];
        t[k].gainEntree = gain;
        const double c = cosinus[k], s = sinus[k];
        const double ce = co * c - si * s;
        si = si * c + co * s;
        co = ce;
        cosinus[k] = co;
        sinus[k] = si;
    }
}

// A plain double as a register of one.
struct Simple
{
    using V = double;
    static constexpr int largeur = 1;
    static V charger(const double* p) noexcept { return *p; }
    static void ranger(double* p, V v) noexcept { *p = v; }
};

// The same over a stretch, for an implementation whose registers R::V hold
// R::largeur doubles, moved to and from memory by R::charger and R::ranger.
// What does not fill a register is done one double at a time.
template <class R>
struct SeriesTranche
{
    using V = typename R::V;
    static constexpr int W = R::largeur;

    static void expm1(const double* x, double* y, int n) noexcept
    {
        int i = 0;
        for (; i + W <= n; i += W)
            R::ranger(y + i, expm1Court(R::charger(x + i)));
        for (; i < n; ++i)
            y[i] = expm1Court(x[i]);
    }

    static void tan(const double* x, double* y, int n) noexcept
    {
        int i = 0;
        for (; i + W <= n; i += W)
            R::ranger(y + i, tanCourt(R::charger(x + i)));
        for (; i < n; ++i)
            y[i] = tanCourt(x[i]);
    }

    static bool anglesTangentes(const double* f, double echelle, double limite, double* angles, int n) noexcept
    {
        const bool tenus = anglesSimple(f, echelle, limite, angles, n);
        tan(angles + 1, angles + 1, n);
        return tenus;
    }

    static void sinCos(const double* x, double* s, double* c, int n) noexcept
    {
        int i = 0;
        for (; i + W <= n; i += W)
        {
            const V v = R::charger(x + i);
            R::ranger(s + i, sinCourt(v));
            R::ranger(c + i, cosCourt(v));
        }
        for (; i < n; ++i)
        {
            s[i] = sinCourt(x[i]);
            c[i] = cosCourt(x[i]);
        }
    }

    template <bool Diviser>
    static void sectionsDe(const double* g, double diviseur, double k, Coefficients* t, CoefsSvf Coefficients::*membre,
                           int n) noexcept
    {
        int i = 0;
        for (; i + W <= n; i += W)
        {
            V a1(0.0), a2(0.0), a3(0.0);
            const V gg = Diviser ? R::charger(g + i) / V(diviseur) : R::charger(g + i);
            coefficientsSection(gg, V(k), a1, a2, a3);
            alignas(64) double v1[W], v2[W], v3[W];
            R::ranger(v1, a1);
            R::ranger(v2, a2);
            R::ranger(v3, a3);
            for (int j = 0; j < W; ++j)
            {
                CoefsSvf& c = t[i + j].*membre;
                c.k = k;
                c.a1 = v1[j];
                c.a2 = v2[j];
                c.a3 = v3[j];
            }
        }
        for (; i < n; ++i)
            t[i].*membre = section(Diviser ? g[i] / diviseur : g[i], k);
    }

    static void sections(const double* g, double diviseur, double k, Coefficients* t, CoefsSvf Coefficients::*membre,
                         int n) noexcept
    {
        if (diviseur != 1.0)
            sectionsDe<true>(g, diviseur, k, t, membre, n);
        else
            sectionsDe<false>(g, diviseur, k, t, membre, n);
    }

    static void pasExpm1(const double* x, double echelle, double* pas, double* y, int n) noexcept
    {
        int i = 1;
        for (; i + W <= n + 1; i += W)
        {
            const V d = (R::charger(x + i) - R::charger(x + i - 1)) * V(echelle);
            R::ranger(pas + i, d);
            R::ranger(y + i, expm1Court(d));
        }
        for (; i <= n; ++i)
        {
            pas[i] = (x[i] - x[i - 1]) * echelle;
            y[i] = expm1Court(pas[i]);
        }
    }

    static long pasExpm1Comptes(const double* x, double echelle, double* pas, double* y, const double* autres,
                                double maxAutres, int n) noexcept
    {
        pasExpm1(x, echelle, pas, y, n);
        return compterPasSimple(pas + 1, pasMaxExp, autres != nullptr ? autres + 1 : nullptr, maxAutres, n);
    }

    static void pasSinCos(const double* x, double echelle, double* pas, double* s, double* c, int n) noexcept
    {
        int i = 1;
        for (; i + W <= n + 1; i += W)
        {
            const V d = (R::charger(x + i) - R::charger(x + i - 1)) * V(echelle);
            R::ranger(pas + i, d);
            R::ranger(s + i, sinCourt(d));
            R::ranger(c + i, cosCourt(d));
        }
        for (; i <= n; ++i)
        {
            pas[i] = (x[i] - x[i - 1]) * echelle;
            s[i] = sinCourt(pas[i]);
            c[i] = cosCourt(pas[i]);
        }
    }

    static constexpr OutilsGlissement outils{&expm1,
                                             &tan,
                                             &sinCos,
                                             &sections,
                                             &saturationSimple,
                                             &lisserSimple,
                                             &anglesTangentes,
                                             &compterPasSimple,
                                             &pasExpm1,
                                             &pasSinCos,
                                             &lisserUnSimple,
                                             &frequencesSimple,
                                             &tangentesSimple,
                                             &gainEtAngleSimple,
                                             &pasExpm1Comptes,
                                             &sectionsFluxSimple,
                                             nullptr,
                                             nullptr,
                                             false};
};

#if defined(__AVX2__)
// A register of four doubles for the glide's arithmetic, shared by the
// implementations that have AVX2.
struct Quatre
{
    __m256d v;
    explicit Quatre(double x) : v(_mm256_set1_pd(x)) {}
    explicit Quatre(__m256d x) : v(x) {}
};
inline Quatre operator+(Quatre a, Quatre b)
{
    return Quatre(_mm256_add_pd(a.v, b.v));
}
inline Quatre operator-(Quatre a, Quatre b)
{
    return Quatre(_mm256_sub_pd(a.v, b.v));
}
inline Quatre operator*(Quatre a, Quatre b)
{
    return Quatre(_mm256_mul_pd(a.v, b.v));
}
inline __m256d courtes(Quatre x, double seuil)
{
    const __m256d absolu = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x.v);
    return _mm256_cmp_pd(absolu, _mm256_set1_pd(seuil), _CMP_LE_OQ);
}
inline bool toutesCourtes(Quatre x, double seuil)
{
    return _mm256_movemask_pd(courtes(x, seuil)) == 0xF;
}
inline Quatre selonCourtes(Quatre x, double seuil, Quatre court, Quatre long_)
{
    return Quatre(_mm256_blendv_pd(long_.v, court.v, courtes(x, seuil)));
}

// The shapers' coefficients with the four values of a table entry in one
// register: the interpolation, the norms' products and the record's four
// consecutive values each take one operation, unfused, so the results are the
// plain ones to the bit. Four frames that read the same entry (a drive that
// glides stays on one for many frames) take it the other way round: each of
// its values times the four frames' weights, the entry kept in registers for
// as long as the frames read it, the four records then turned from the
// registers; the same operations on the same values.
static_assert(offsetof(Coefficients, continu) == offsetof(Coefficients, fondamentale) + sizeof(double)
                  && offsetof(Coefficients, gainPair) == offsetof(Coefficients, fondamentale) + 2 * sizeof(double)
                  && offsetof(Coefficients, gainImpair) == offsetof(Coefficients, fondamentale) + 3 * sizeof(double),
              "the shapers' four values follow each other");
template <bool AngleGlisse, bool AvecGain, bool AvecFinal>
inline void saturationQuatreDe(const double* table, const double* drive, const double* gain, const double* cosinus,
                               const double* sinus, const double* harmoniques, Coefficients* t, int n) noexcept
{
    const __m256d facteur = _mm256_set1_pd(AvecFinal ? *harmoniques : 0.0);
    constexpr int pasAngle = AngleGlisse ? 1 : 0;
    // Where four frames read the table, as entreeSaturation finds it: a
    // drive below 0 or not a number reads as 0, one above 1 as 1.
    const __m256d zero = _mm256_setzero_pd(), un = _mm256_set1_pd(1.0), echelle = _mm256_set1_pd(256.0);
    alignas(32) double poidsU[4], poidsF[4];
    alignas(16) int entrees[4];
    // The fundamental and the mean stay (times one), the odd and even norms
    // take the character's sine and cosine, then trade places.
    __m256d angle = _mm256_set_pd(cosinus[0], sinus[0], 1.0, 1.0);
    const __m256d sinusFixe = _mm256_set1_pd(sinus[0]), cosinusFixe = _mm256_set1_pd(cosinus[0]);
    // The entry held in registers: each of its values and the next entry's
    // in all four lanes, and its number (none at first: an infinity, from
    // which no drive reads). A drive reads it where 256 x drive - entry, the
    // weight f of the next entry, is from +0 up to 1; there 256 x drive and
    // the difference are exact and read that entry as the clamped drive
    // does (a weight of -0 or not a number takes the longer way).
    __m256d a0 = zero, a1 = zero, a2 = zero, a3 = zero, b0 = zero, b1 = zero, b2 = zero, b3 = zero;
    __m256d tenue = _mm256_set1_pd(HUGE_VAL);
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        __m256d d = _mm256_loadu_pd(drive + k);
        if constexpr (AvecFinal)
        {
            // The harmonics' gain times each frame's Drive as it is.
            const __m256d fin = _mm256_mul_pd(facteur, d);
            const __m128d bas2 = _mm256_castpd256_pd128(fin), haut2 = _mm256_extractf128_pd(fin, 1);
            _mm_storel_pd(&t[k].gainFinal, bas2);
            _mm_storeh_pd(&t[k + 1].gainFinal, bas2);
            _mm_storel_pd(&t[k + 2].gainFinal, haut2);
            _mm_storeh_pd(&t[k + 3].gainFinal, haut2);
        }
        __m256d f = _mm256_sub_pd(_mm256_mul_pd(echelle, d), tenue), u;
        // Below 1 and without a sign.
        if (_mm256_movemask_pd(_mm256_andnot_pd(f, _mm256_cmp_pd(f, un, _CMP_LT_OQ))) == 0xF)
        {
            u = _mm256_sub_pd(un, f);
        }
        else
        {
            d = _mm256_and_pd(d, _mm256_cmp_pd(d, zero, _CMP_GE_OQ));
            d = _mm256_blendv_pd(un, d, _mm256_cmp_pd(d, un, _CMP_LT_OQ));
            const __m256d x = _mm256_mul_pd(echelle, d);
            const __m128i i = _mm_min_epi32(_mm256_cvttpd_epi32(x), _mm_set1_epi32(255));
            f = _mm256_sub_pd(x, _mm256_cvtepi32_pd(i));
            u = _mm256_sub_pd(un, f);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(i, _mm_shuffle_epi32(i, 0))) != 0xFFFF)
            {
                // Frames on different entries, one at a time.
                _mm_store_si128(reinterpret_cast<__m128i*>(entrees), i);
                _mm256_store_pd(poidsF, f);
                _mm256_store_pd(poidsU, u);
                for (int j = 0; j < 4; ++j)
                {
                    if constexpr (AngleGlisse)
                        angle = _mm256_set_pd(cosinus[k + j], sinus[k + j], 1.0, 1.0);
                    const double* a = table + 4 * entrees[j];
                    const __m256d r =
                        _mm256_add_pd(_mm256_mul_pd(_mm256_broadcast_sd(poidsU + j), _mm256_loadu_pd(a)),
                                      _mm256_mul_pd(_mm256_broadcast_sd(poidsF + j), _mm256_loadu_pd(a + 4)));
                    _mm256_storeu_pd(&t[k + j].fondamentale, _mm256_permute_pd(_mm256_mul_pd(r, angle), 0x6));
                    if constexpr (AvecGain)
                        t[k + j].gainEntree = gain[k + j];
                }
                continue;
            }
            const int e = _mm_cvtsi128_si32(i);
            const double* a = table + 4 * e;
            a0 = _mm256_broadcast_sd(a);
            a1 = _mm256_broadcast_sd(a + 1);
            a2 = _mm256_broadcast_sd(a + 2);
            a3 = _mm256_broadcast_sd(a + 3);
            b0 = _mm256_broadcast_sd(a + 4);
            b1 = _mm256_broadcast_sd(a + 5);
            b2 = _mm256_broadcast_sd(a + 6);
            b3 = _mm256_broadcast_sd(a + 7);
            tenue = _mm256_set1_pd(e);
        }
        const __m256d s = AngleGlisse ? _mm256_loadu_pd(sinus + k) : sinusFixe;
        const __m256d c = AngleGlisse ? _mm256_loadu_pd(cosinus + k) : cosinusFixe;
        const __m256d fond = _mm256_add_pd(_mm256_mul_pd(u, a0), _mm256_mul_pd(f, b0));
        const __m256d moyenne = _mm256_add_pd(_mm256_mul_pd(u, a1), _mm256_mul_pd(f, b1));
        const __m256d impair = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(u, a2), _mm256_mul_pd(f, b2)), s);
        const __m256d pair = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(u, a3), _mm256_mul_pd(f, b3)), c);
        const __m256d t0 = _mm256_unpacklo_pd(fond, moyenne), t1 = _mm256_unpackhi_pd(fond, moyenne);
        const __m256d t2 = _mm256_unpacklo_pd(pair, impair), t3 = _mm256_unpackhi_pd(pair, impair);
        _mm256_storeu_pd(&t[k].fondamentale, _mm256_permute2f128_pd(t0, t2, 0x20));
        _mm256_storeu_pd(&t[k + 1].fondamentale, _mm256_permute2f128_pd(t1, t3, 0x20));
        _mm256_storeu_pd(&t[k + 2].fondamentale, _mm256_permute2f128_pd(t0, t2, 0x31));
        _mm256_storeu_pd(&t[k + 3].fondamentale, _mm256_permute2f128_pd(t1, t3, 0x31));
        if constexpr (AvecGain)
            for (int j = 0; j < 4; ++j)
                t[k + j].gainEntree = gain[k + j];
    }
    saturationSimple(table, drive + k, AvecGain ? gain + k : nullptr, cosinus + k * pasAngle, sinus + k * pasAngle,
                     harmoniques, pasAngle, t + k, n - k);
}

template <bool AngleGlisse>
inline void saturationQuatreAngle(const double* table, const double* drive, const double* gain, const double* cosinus,
                                  const double* sinus, const double* harmoniques, Coefficients* t, int n) noexcept
{
    if (harmoniques != nullptr)
        gain != nullptr
            ? saturationQuatreDe<AngleGlisse, true, true>(table, drive, gain, cosinus, sinus, harmoniques, t, n)
            : saturationQuatreDe<AngleGlisse, false, true>(table, drive, gain, cosinus, sinus, harmoniques, t, n);
    else
        gain != nullptr
            ? saturationQuatreDe<AngleGlisse, true, false>(table, drive, gain, cosinus, sinus, harmoniques, t, n)
            : saturationQuatreDe<AngleGlisse, false, false>(table, drive, gain, cosinus, sinus, harmoniques, t, n);
}

inline void saturationQuatre(const double* table, const double* drive, const double* gain, const double* cosinus,
                             const double* sinus, const double* harmoniques, int pasAngle, Coefficients* t,
                             int n) noexcept
{
    if (pasAngle != 0)
        saturationQuatreAngle<true>(table, drive, gain, cosinus, sinus, harmoniques, t, n);
    else
        saturationQuatreAngle<false>(table, drive, gain, cosinus, sinus, harmoniques, t, n);
}

// The angles' steps four frames at a time, as the plain ones, and their
// tangents while the steps are still in the registers: min takes its second
// operand where they compare equal or one is not a number, as std::min(a, b)
// = b < a ? b : a does with its operands swapped.
inline bool anglesQuatre(const double* f, double echelle, double limite, double* angles, int n) noexcept
{
    const __m256d e = _mm256_set1_pd(echelle), l = _mm256_set1_pd(limite), signe = _mm256_set1_pd(-0.0);
    const __m256d maxAngle = _mm256_set1_pd(pasMaxAngle);
    __m256d tenus = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    int k = 1;
    for (; k + 3 <= n; k += 4)
    {
        const __m256d a = _mm256_mul_pd(
            e, _mm256_sub_pd(_mm256_min_pd(l, _mm256_loadu_pd(f + k)), _mm256_min_pd(l, _mm256_loadu_pd(f + k - 1))));
        _mm256_storeu_pd(angles + k, tanCourt(Quatre(a)).v);
        tenus = _mm256_and_pd(tenus, _mm256_cmp_pd(_mm256_andnot_pd(signe, a), maxAngle, _CMP_LE_OQ));
    }
    const bool reste = anglesTangentesSimple(f + k - 1, echelle, limite, angles + k - 1, n - k + 1);
    return _mm256_movemask_pd(tenus) == 0xF && reste;
}

// exp(d) - 1 and tan(x) for the tools whose results need not be the plain
// ones to the bit: the terms of expm1Court and tanCourt, in Horner's form,
// each added with its product in one fused operation. courte: whether every
// |d| (or |x|) is within the short form's range.
inline double fusionner(double a, double b, double c) noexcept
{
    return std::fma(a, b, c);
}
inline __m256d fusionner(__m256d a, __m256d b, __m256d c) noexcept
{
    return _mm256_fmadd_pd(a, b, c);
}
inline double fois(double a, double b) noexcept
{
    return a * b;
}
inline __m256d fois(__m256d a, __m256d b) noexcept
{
    return _mm256_mul_pd(a, b);
}
template <class V>
inline V partout(double c) noexcept
{
    if constexpr (std::is_same_v<V, double>)
        return c;
    else
        return _mm256_set1_pd(c);
}
template <class V>
inline V expm1Fusionne(V d, bool courte) noexcept
{
    // 1 / (i + 1)!, i = 0 to 11.
    constexpr double a[] = {
        1.0,          1.0 / 2.0,     1.0 / 6.0,      1.0 / 24.0,      1.0 / 120.0,      1.0 / 720.0,
        1.0 / 5040.0, 1.0 / 40320.0, 1.0 / 362880.0, 1.0 / 3628800.0, 1.0 / 39916800.0, 1.0 / 479001600.0};
    V p = fusionner(d, partout<V>(a[6]), partout<V>(a[5]));
    if (!courte)
    {
        p = fusionner(d, partout<V>(a[11]), partout<V>(a[10]));
        for (int i = 9; i >= 5; --i)
            p = fusionner(p, d, partout<V>(a[i]));
    }
    for (int i = 4; i >= 0; --i)
        p = fusionner(p, d, partout<V>(a[i]));
    return fois(p, d);
}
template <class V>
inline V tanFusionne(V x, bool courte) noexcept
{
    const V y = fois(x, x);
    V s = fusionner(y, partout<V>(17.0 / 315.0), partout<V>(2.0 / 15.0));
    if (!courte)
    {
        s = fusionner(y, partout<V>(21844.0 / 6081075.0), partout<V>(1382.0 / 155925.0));
        s = fusionner(s, y, partout<V>(62.0 / 2835.0));
        s = fusionner(s, y, partout<V>(17.0 / 315.0));
        s = fusionner(s, y, partout<V>(2.0 / 15.0));
    }
    s = fusionner(s, y, partout<V>(1.0 / 3.0));
    return fusionner(fois(x, y), s, x);
}

// sin(x) and cos(x), given y = x x, as tanFusionne: the terms of sinCourt
// and cosCourt.
template <class V>
inline V sinFusionne(V x, V y, bool courte) noexcept
{
    V p = fusionner(y, partout<V>(1.0 / 120.0), partout<V>(-1.0 / 6.0));
    if (!courte)
    {
        p = fusionner(y, partout<V>(-1.0 / 39916800.0), partout<V>(1.0 / 362880.0));
        p = fusionner(p, y, partout<V>(-1.0 / 5040.0));
        p = fusionner(p, y, partout<V>(1.0 / 120.0));
        p = fusionner(p, y, partout<V>(-1.0 / 6.0));
    }
    return fusionner(fois(x, y), p, x);
}
template <class V>
inline V cosFusionne(V y, bool courte) noexcept
{
    V p = fusionner(y, partout<V>(-1.0 / 720.0), partout<V>(1.0 / 24.0));
    if (!courte)
    {
        p = fusionner(y, partout<V>(1.0 / 479001600.0), partout<V>(-1.0 / 3628800.0));
        p = fusionner(p, y, partout<V>(1.0 / 40320.0));
        p = fusionner(p, y, partout<V>(-1.0 / 720.0));
        p = fusionner(p, y, partout<V>(1.0 / 24.0));
    }
    p = fusionner(p, y, partout<V>(-0.5));
    return fusionner(p, y, partout<V>(1.0));
}

// The shapers' input gain and the character's angle four frames at a time
// (OutilsGlissement::gainEtAngleDirects), each frame from the last frame of
// the four before it, as frequencesTangentesQuatre; the gains straight into
// the records. The frames left over one at a time, with the same
// operations.
template <bool Drive, bool Caractere>
[[gnu::noinline]] long gainEtAngleQuatreDe(const double* drive, double echelleDrive, Coefficients* t,
                                           const double* caractere, double echelleCaractere, double* cosinus,
                                           double* sinus, int n) noexcept
{
    const __m256d signe = _mm256_set1_pd(-0.0), ed = _mm256_set1_pd(echelleDrive);
    const __m256d ec = _mm256_set1_pd(echelleCaractere), maxExp = _mm256_set1_pd(pasMaxExp);
    const __m256d maxAngle = _mm256_set1_pd(pasMaxAngle), courtExp = _mm256_set1_pd(pasCourtExp);
    const __m256d courtAngle = _mm256_set1_pd(pasCourtAngle);
    __m256d gb = _mm256_set1_pd(t[0].gainEntree), cb = _mm256_set1_pd(cosinus[0]), sb = _mm256_set1_pd(sinus[0]);
    __m256d tenus = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    __m256i moinsBouge = _mm256_setzero_si256();
    int k = 1;
    for (; k + 4 <= n + 1; k += 4)
    {
        __m256d bouge = _mm256_setzero_pd();
        if constexpr (Drive)
        {
            const __m256d x = _mm256_loadu_pd(drive + k);
            const __m256d d = _mm256_mul_pd(_mm256_sub_pd(x, _mm256_broadcast_sd(drive + k - 1)), ed);
            const __m256d absD = _mm256_andnot_pd(signe, d);
            const bool courte = _mm256_movemask_pd(_mm256_cmp_pd(absD, courtExp, _CMP_LE_OQ)) == 0xF;
            const __m256d gk = _mm256_fmadd_pd(gb, expm1Fusionne(d, courte), gb);
            const __m128d bas = _mm256_castpd256_pd128(gk), haut = _mm256_extractf128_pd(gk, 1);
            _mm_storel_pd(&t[k].gainEntree, bas);
            _mm_storeh_pd(&t[k + 1].gainEntree, bas);
            _mm_storel_pd(&t[k + 2].gainEntree, haut);
            _mm_storeh_pd(&t[k + 3].gainEntree, haut);
            tenus = _mm256_and_pd(tenus, _mm256_cmp_pd(absD, maxExp, _CMP_LE_OQ));
            bouge = _mm256_cmp_pd(x, _mm256_loadu_pd(drive + k - 1), _CMP_NEQ_UQ);
            gb = _mm256_permute4x64_pd(gk, 0xFF);
        }
        if constexpr (Caractere)
        {
            const __m256d x = _mm256_loadu_pd(caractere + k);
            const __m256d a = _mm256_mul_pd(_mm256_sub_pd(x, _mm256_broadcast_sd(caractere + k - 1)), ec);
            const __m256d absA = _mm256_andnot_pd(signe, a);
            const bool courte = _mm256_movemask_pd(_mm256_cmp_pd(absA, courtAngle, _CMP_LE_OQ)) == 0xF;
            const __m256d y = _mm256_mul_pd(a, a);
            const __m256d s = sinFusionne(a, y, courte), c = cosFusionne(y, courte);
            const __m256d ck = _mm256_fmsub_pd(cb, c, _mm256_mul_pd(sb, s));
            const __m256d sk = _mm256_fmadd_pd(sb, c, _mm256_mul_pd(cb, s));
            _mm256_storeu_pd(cosinus + k, ck);
            _mm256_storeu_pd(sinus + k, sk);
            tenus = _mm256_and_pd(tenus, _mm256_cmp_pd(absA, maxAngle, _CMP_LE_OQ));
            bouge = _mm256_or_pd(bouge, _mm256_cmp_pd(x, _mm256_loadu_pd(caractere + k - 1), _CMP_NEQ_UQ));
            cb = _mm256_permute4x64_pd(ck, 0xFF);
            sb = _mm256_permute4x64_pd(sk, 0xFF);
        }
        moinsBouge = _mm256_add_epi64(moinsBouge, _mm256_castpd_si256(bouge));
    }
    alignas(32) long long sommes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sommes), moinsBouge);
    long bouge = -static_cast<long>(sommes[0] + sommes[1] + sommes[2] + sommes[3]);
    bool tenu = _mm256_movemask_pd(tenus) == 0xF;
    const double g0 = _mm256_cvtsd_f64(gb), c0 = _mm256_cvtsd_f64(cb), s0 = _mm256_cvtsd_f64(sb);
    const double d0 = Drive ? drive[k - 1] : 0.0, a0 = Caractere ? caractere[k - 1] : 0.0;
    for (; k <= n; ++k)
    {
        bool bougeIci = false;
        if constexpr (Drive)
        {
            const double d = (drive[k] - d0) * echelleDrive;
            t[k].gainEntree = std::fma(g0, expm1Fusionne(d, std::abs(d) <= pasCourtExp), g0);
            tenu = tenu && std::abs(d) <= pasMaxExp;
            bougeIci = drive[k] != drive[k - 1];
        }
        if constexpr (Caractere)
        {
            const double a = (caractere[k] - a0) * echelleCaractere;
            const bool courte = std::abs(a) <= pasCourtAngle;
            const double y = a * a, s = sinFusionne(a, y, courte), c = cosFusionne(y, courte);
            cosinus[k] = std::fma(c0, c, -(s0 * s));
            sinus[k] = std::fma(s0, c, c0 * s);
            tenu = tenu && std::abs(a) <= pasMaxAngle;
            bougeIci = bougeIci || caractere[k] != caractere[k - 1];
        }
        bouge += bougeIci;
    }
    return tenu ? bouge : -1;
}

inline long gainEtAngleQuatre(const double* drive, double echelleDrive, Coefficients* t, const double* caractere,
                              double echelleCaractere, double* cosinus, double* sinus, int n) noexcept
{
    if (drive != nullptr && caractere != nullptr)
        return gainEtAngleQuatreDe<true, true>(drive, echelleDrive, t, caractere, echelleCaractere, cosinus, sinus, n);
    if (drive != nullptr)
        return gainEtAngleQuatreDe<true, false>(drive, echelleDrive, t, caractere, echelleCaractere, cosinus, sinus, n);
    if (caractere != nullptr)
        return gainEtAngleQuatreDe<false, true>(drive, echelleDrive, t, caractere, echelleCaractere, cosinus, sinus, n);
    return 0;  // nothing glides, nothing moves
}

// A frequency and its tangent four frames at a time
// (OutilsGlissement::frequencesTangentes). Each frame follows from the last
// frame of the four before it, by the difference of the logarithms and of
// the angles since that frame: the four frames of a register depend on
// nothing but that base, and only every fourth frame carries to the next
// four, so the roundings add up over a quarter as many steps as in the
// frame by frame chains. The frames left over (fewer than four) from the
// same base, one at a time, with the same operations.
inline long frequencesTangentesQuatre(const double* ln, double echelle, double limite, double* f, double* g,
                                      int n) noexcept
{
    const __m256d e = _mm256_set1_pd(echelle), l = _mm256_set1_pd(limite), signe = _mm256_set1_pd(-0.0);
    const __m256d un = _mm256_set1_pd(1.0), maxExp = _mm256_set1_pd(pasMaxExp);
    const __m256d maxAngle = _mm256_set1_pd(pasMaxAngle), courtExp = _mm256_set1_pd(pasCourtExp);
    const __m256d courtAngle = _mm256_set1_pd(pasCourtAngle);
    // The base in every lane: its frequency, that frequency under the
    // limit, and its tangent.
    __m256d fb = _mm256_set1_pd(f[0]), gb = _mm256_set1_pd(g[0]);
    __m256d mb = _mm256_min_pd(l, fb);
    __m256d tenus = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    __m256i moinsBouge = _mm256_setzero_si256();
    int k = 1;
    for (; k + 4 <= n + 1; k += 4)
    {
        const __m256d x = _mm256_loadu_pd(ln + k);
        const __m256d d = _mm256_sub_pd(x, _mm256_broadcast_sd(ln + k - 1));
        const __m256d absD = _mm256_andnot_pd(signe, d);
        const bool courteD = _mm256_movemask_pd(_mm256_cmp_pd(absD, courtExp, _CMP_LE_OQ)) == 0xF;
        const __m256d fk = _mm256_fmadd_pd(fb, expm1Fusionne(d, courteD), fb);
        const __m256d mk = _mm256_min_pd(l, fk);
        const __m256d a = _mm256_mul_pd(e, _mm256_sub_pd(mk, mb));
        const __m256d absA = _mm256_andnot_pd(signe, a);
        const bool courteA = _mm256_movemask_pd(_mm256_cmp_pd(absA, courtAngle, _CMP_LE_OQ)) == 0xF;
        const __m256d t = tanFusionne(a, courteA);
        const __m256d gk = _mm256_div_pd(_mm256_add_pd(gb, t), _mm256_fnmadd_pd(gb, t, un));
        _mm256_storeu_pd(f + k, fk);
        _mm256_storeu_pd(g + k, gk);
        tenus = _mm256_and_pd(
            tenus, _mm256_and_pd(_mm256_cmp_pd(absD, maxExp, _CMP_LE_OQ), _mm256_cmp_pd(absA, maxAngle, _CMP_LE_OQ)));
        moinsBouge = _mm256_add_epi64(moinsBouge,
                                      _mm256_castpd_si256(_mm256_cmp_pd(x, _mm256_loadu_pd(ln + k - 1), _CMP_NEQ_UQ)));
        fb = _mm256_permute4x64_pd(fk, 0xFF);
        gb = _mm256_permute4x64_pd(gk, 0xFF);
        mb = _mm256_permute4x64_pd(mk, 0xFF);
    }
    alignas(32) long long sommes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sommes), moinsBouge);
    long bouge = -static_cast<long>(sommes[0] + sommes[1] + sommes[2] + sommes[3]);
    bool tenu = _mm256_movemask_pd(tenus) == 0xF;
    const double f0 = _mm256_cvtsd_f64(fb), g0 = _mm256_cvtsd_f64(gb), m0 = _mm256_cvtsd_f64(mb), x0 = ln[k - 1];
    for (; k <= n; ++k)
    {
        const double d = ln[k] - x0;
        const double fk = std::fma(f0, expm1Fusionne(d, std::abs(d) <= pasCourtExp), f0);
        const double a = echelle * (std::min(fk, limite) - m0);
        const double t = tanFusionne(a, std::abs(a) <= pasCourtAngle);
        f[k] = fk;
        g[k] = (g0 + t) / std::fma(-g0, t, 1.0);
        tenu = tenu && std::abs(d) <= pasMaxExp && std::abs(a) <= pasMaxAngle;
        bouge += ln[k] != ln[k - 1];
    }
    return tenu ? bouge : -1;
}

// Filter sections four frames at a time, as coefficientsSection computes
// them, each frame's four values turned from the registers into its record.
static_assert(sizeof(CoefsSvf) == 4 * sizeof(double) && offsetof(CoefsSvf, a1) == sizeof(double)
                  && offsetof(CoefsSvf, a2) == 2 * sizeof(double) && offsetof(CoefsSvf, a3) == 3 * sizeof(double),
              "a section is its four values, in the order k, a1, a2, a3");
template <bool Diviser>
inline void sectionsQuatreDe(const double* g, double diviseur, double k, Coefficients* t,
                             CoefsSvf Coefficients::*membre, int n) noexcept
{
    const __m256d un = _mm256_set1_pd(1.0), kk = _mm256_set1_pd(k), dd = _mm256_set1_pd(diviseur);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d gg = Diviser ? _mm256_div_pd(_mm256_loadu_pd(g + i), dd) : _mm256_loadu_pd(g + i);
        const __m256d a1 = _mm256_div_pd(un, _mm256_add_pd(un, _mm256_mul_pd(gg, _mm256_add_pd(gg, kk))));
        const __m256d a2 = _mm256_mul_pd(gg, a1);
        const __m256d a3 = _mm256_mul_pd(gg, a2);
        const __m256d t0 = _mm256_unpacklo_pd(kk, a1), t1 = _mm256_unpackhi_pd(kk, a1);
        const __m256d t2 = _mm256_unpacklo_pd(a2, a3), t3 = _mm256_unpackhi_pd(a2, a3);
        _mm256_storeu_pd(&(t[i].*membre).k, _mm256_permute2f128_pd(t0, t2, 0x20));
        _mm256_storeu_pd(&(t[i + 1].*membre).k, _mm256_permute2f128_pd(t1, t3, 0x20));
        _mm256_storeu_pd(&(t[i + 2].*membre).k, _mm256_permute2f128_pd(t0, t2, 0x31));
        _mm256_storeu_pd(&(t[i + 3].*membre).k, _mm256_permute2f128_pd(t1, t3, 0x31));
    }
    for (; i < n; ++i)
        t[i].*membre = section(Diviser ? g[i] / diviseur : g[i], k);
}

inline void sectionsQuatre(const double* g, double diviseur, double k, Coefficients* t, CoefsSvf Coefficients::*membre,
                           int n) noexcept
{
    if (diviseur != 1.0)
        sectionsQuatreDe<true>(g, diviseur, k, t, membre, n);
    else
        sectionsQuatreDe<false>(g, diviseur, k, t, membre, n);
}

// The filter sections of a stretch into FluxSections four frames at a time,
// as coefficientsSection computes them: the crossover's three from one load
// of its tangents, its low-pass's values straight to their arrays, the
// others interleaved with the section they pair with, a frame of each in
// turn. A section that stays is its values in every lane.
template <bool Diviser>
inline void sectionsRegistres(__m256d g, __m256d dd, __m256d kk, __m256d& a1, __m256d& a2, __m256d& a3) noexcept
{
    const __m256d un = _mm256_set1_pd(1.0);
    const __m256d gg = Diviser ? _mm256_div_pd(g, dd) : g;
    a1 = _mm256_div_pd(un, _mm256_add_pd(un, _mm256_mul_pd(gg, _mm256_add_pd(gg, kk))));
    a2 = _mm256_mul_pd(gg, a1);
    a3 = _mm256_mul_pd(gg, a2);
}

inline void entrelacer(double* p, __m256d a, __m256d b) noexcept
{
    const __m256d bas = _mm256_unpacklo_pd(a, b), haut = _mm256_unpackhi_pd(a, b);
    _mm256_storeu_pd(p, _mm256_permute2f128_pd(bas, haut, 0x20));
    _mm256_storeu_pd(p + 4, _mm256_permute2f128_pd(bas, haut, 0x31));
}

// A section's values in registers: computed from the tangents where they
// glide, otherwise those of the section that stays.
struct SectionQuatre
{
    __m256d a1, a2, a3;
    explicit SectionQuatre(const CoefsSvf& c)
        : a1(_mm256_set1_pd(c.a1)), a2(_mm256_set1_pd(c.a2)), a3(_mm256_set1_pd(c.a3))
    {}
};

template <bool Croisement, bool Etage, bool Diviser, bool Ton>
[[gnu::noinline]] void sectionsFluxQuatreDe(const double* croisement, const double* etage, double diviseurEtage,
                                            const double* ton, const Coefficients& fixes, FluxSections& f,
                                            int n) noexcept
{
    const SectionQuatre fixeBas(fixes.croisement), fixeEtage(fixes.etagement), fixeA(fixes.passeHautA),
        fixeB(fixes.passeHautB), fixeTon(fixes.filtreTon);
    const __m256d kBas = _mm256_set1_pd(fixes.croisement.k), kEtage = _mm256_set1_pd(fixes.etagement.k);
    const __m256d kA = _mm256_set1_pd(fixes.passeHautA.k), kB = _mm256_set1_pd(fixes.passeHautB.k);
    const __m256d kTon = _mm256_set1_pd(fixes.filtreTon.k), dd = _mm256_set1_pd(diviseurEtage);
    int k = 1;
    for (; k + 4 <= n + 1; k += 4)
    {
        const __m256d g = Croisement ? _mm256_loadu_pd(croisement + k) : kBas;
        SectionQuatre s = fixeBas;
        if constexpr (Croisement)
            sectionsRegistres<false>(g, dd, kBas, s.a1, s.a2, s.a3);
        _mm256_storeu_pd(f.croisement[0] + k, s.a1);
        _mm256_storeu_pd(f.croisement[1] + k, s.a2);
        _mm256_storeu_pd(f.croisement[2] + k, s.a3);
        SectionQuatre e = fixeEtage, h = fixeA;
        if constexpr (Etage)
            sectionsRegistres<Diviser>(_mm256_loadu_pd(etage + k), dd, kEtage, e.a1, e.a2, e.a3);
        if constexpr (Croisement)
            sectionsRegistres<false>(g, dd, kA, h.a1, h.a2, h.a3);
        entrelacer(f.etageHautA[0] + 2 * k, e.a1, h.a1);
        entrelacer(f.etageHautA[1] + 2 * k, e.a2, h.a2);
        entrelacer(f.etageHautA[2] + 2 * k, e.a3, h.a3);
        SectionQuatre b = fixeB, t = fixeTon;
        if constexpr (Croisement)
            sectionsRegistres<false>(g, dd, kB, b.a1, b.a2, b.a3);
        if constexpr (Ton)
            sectionsRegistres<false>(_mm256_loadu_pd(ton + k), dd, kTon, t.a1, t.a2, t.a3);
        entrelacer(f.hautBTon[0] + 2 * k, b.a1, t.a1);
        entrelacer(f.hautBTon[1] + 2 * k, b.a2, t.a2);
        entrelacer(f.hautBTon[2] + 2 * k, b.a3, t.a3);
    }
    // The frames left, one at a time.
    for (; k <= n; ++k)
    {
        const double gc = Croisement ? croisement[k] : 0.0;
        const double ge = Etage ? (Diviser ? etage[k] / diviseurEtage : etage[k]) : 0.0;
        rangerFlux(f, k, Croisement ? section(gc, fixes.croisement.k) : fixes.croisement,
                   Etage ? section(ge, fixes.etagement.k) : fixes.etagement,
                   Croisement ? section(gc, fixes.passeHautA.k) : fixes.passeHautA,
                   Croisement ? section(gc, fixes.passeHautB.k) : fixes.passeHautB,
                   Ton ? section(ton[k], fixes.filtreTon.k) : fixes.filtreTon);
    }
}

// The variant for each set of gliding groups: the crossover (bit 0), the
// shelf (bit 1) and its division (bit 2, only with it), the tone (bit 3).
template <int I>
inline void sectionsFluxQuatreNumero(const double* croisement, const double* etage, double diviseurEtage,
                                     const double* ton, const Coefficients& fixes, FluxSections& f, int n) noexcept
{
    sectionsFluxQuatreDe<(I & 1) != 0, (I & 2) != 0, (I & 6) == 6, (I & 8) != 0>(croisement, etage, diviseurEtage, ton,
                                                                                 fixes, f, n);
}

template <int... I>
inline void sectionsFluxQuatreSelon(int numero, const double* croisement, const double* etage, double diviseurEtage,
                                    const double* ton, const Coefficients& fixes, FluxSections& f, int n,
                                    std::integer_sequence<int, I...>) noexcept
{
    using Fonction =
        void (*)(const double*, const double*, double, const double*, const Coefficients&, FluxSections&, int) noexcept;
    static constexpr Fonction fonctions[] = {&sectionsFluxQuatreNumero<I>...};
    fonctions[numero](croisement, etage, diviseurEtage, ton, fixes, f, n);
}

inline void sectionsFluxQuatre(const double* croisement, const double* etage, double diviseurEtage, const double* ton,
                               const Coefficients& fixes, FluxSections& f, int n) noexcept
{
    const int numero = int(croisement != nullptr) | int(etage != nullptr) << 1 | int(diviseurEtage != 1.0) << 2
                       | int(ton != nullptr) << 3;
    sectionsFluxQuatreSelon(numero, croisement, etage, diviseurEtage, ton, fixes, f, n,
                            std::make_integer_sequence<int, 16>());
}

// The steps counted four frames at a time: the comparisons' masks, all ones
// (minus one) or all zeros in each lane, summed and combined in registers.
template <bool Deux>
inline long compterPasQuatreDe(const double* a, double maxA, const double* b, double maxB, int n) noexcept
{
    const __m256d signe = _mm256_set1_pd(-0.0), zero = _mm256_setzero_pd();
    const __m256d ma = _mm256_set1_pd(maxA), mb = _mm256_set1_pd(maxB);
    __m256d tenus = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    __m256i moinsBouge = _mm256_setzero_si256();
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const __m256d pa = _mm256_loadu_pd(a + k);
        __m256d tenu = _mm256_cmp_pd(_mm256_andnot_pd(signe, pa), ma, _CMP_LE_OQ);
        __m256d bouge4 = _mm256_cmp_pd(pa, zero, _CMP_NEQ_UQ);
        if constexpr (Deux)
        {
            const __m256d pb = _mm256_loadu_pd(b + k);
            tenu = _mm256_and_pd(tenu, _mm256_cmp_pd(_mm256_andnot_pd(signe, pb), mb, _CMP_LE_OQ));
            bouge4 = _mm256_or_pd(bouge4, _mm256_cmp_pd(pb, zero, _CMP_NEQ_UQ));
        }
        tenus = _mm256_and_pd(tenus, tenu);
        moinsBouge = _mm256_add_epi64(moinsBouge, _mm256_castpd_si256(bouge4));
    }
    alignas(32) long long sommes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sommes), moinsBouge);
    const long bouge = -static_cast<long>(sommes[0] + sommes[1] + sommes[2] + sommes[3]);
    const long reste = compterPasSimple(a + k, maxA, Deux ? b + k : nullptr, maxB, n - k);
    return _mm256_movemask_pd(tenus) != 0xF || reste < 0 ? -1 : bouge + reste;
}

inline long compterPasQuatre(const double* a, double maxA, const double* b, double maxB, int n) noexcept
{
    return b != nullptr ? compterPasQuatreDe<true>(a, maxA, b, maxB, n)
                        : compterPasQuatreDe<false>(a, maxA, b, maxB, n);
}

// A setting's steps and their exp - 1 four frames at a time, as pasExpm1
// computes them, counted as compterPas counts them while they are in the
// registers, with another setting's steps where Deux. A scale of 1 (Echelle
// false) leaves the differences as they are, as the multiplication by 1
// would. V is the implementation's register of four doubles. Each variant
// out of line, with its own constants in its own registers.
template <class V, bool Deux, bool Echelle>
[[gnu::noinline]] long pasExpm1ComptesQuatreDe(const double* x, double echelle, double* pas, double* y,
                                               const double* autres, double maxAutres, int n) noexcept
{
    const __m256d signe = _mm256_set1_pd(-0.0), zero = _mm256_setzero_pd(), max = _mm256_set1_pd(pasMaxExp);
    __m256d tenus = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    __m256i moinsBouge = _mm256_setzero_si256();
    int i = 1;
    for (; i + 4 <= n + 1; i += 4)
    {
        const V difference = V(_mm256_loadu_pd(x + i)) - V(_mm256_loadu_pd(x + i - 1));
        const V d = Echelle ? difference * V(echelle) : difference;
        _mm256_storeu_pd(pas + i, d.v);
        _mm256_storeu_pd(y + i, expm1Court(d).v);
        if constexpr (Deux)
        {
            const __m256d b = _mm256_loadu_pd(autres + i);
            const __m256d maxB = _mm256_set1_pd(maxAutres);
            tenus = _mm256_and_pd(tenus, _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(signe, d.v), max, _CMP_LE_OQ),
                                                       _mm256_cmp_pd(_mm256_andnot_pd(signe, b), maxB, _CMP_LE_OQ)));
            moinsBouge =
                _mm256_add_epi64(moinsBouge, _mm256_castpd_si256(_mm256_or_pd(_mm256_cmp_pd(d.v, zero, _CMP_NEQ_UQ),
                                                                              _mm256_cmp_pd(b, zero, _CMP_NEQ_UQ))));
        }
        else
        {
            tenus = _mm256_and_pd(tenus, _mm256_cmp_pd(_mm256_andnot_pd(signe, d.v), max, _CMP_LE_OQ));
            moinsBouge = _mm256_add_epi64(moinsBouge, _mm256_castpd_si256(_mm256_cmp_pd(d.v, zero, _CMP_NEQ_UQ)));
        }
    }
    const int reste0 = i;
    for (; i <= n; ++i)
    {
        pas[i] = (x[i] - x[i - 1]) * echelle;
        y[i] = expm1Court(pas[i]);
    }
    alignas(32) long long sommes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sommes), moinsBouge);
    const long bouge = -static_cast<long>(sommes[0] + sommes[1] + sommes[2] + sommes[3]);
    const long reste =
        compterPasSimple(pas + reste0, pasMaxExp, Deux ? autres + reste0 : nullptr, maxAutres, n + 1 - reste0);
    return _mm256_movemask_pd(tenus) != 0xF || reste < 0 ? -1 : bouge + reste;
}

template <class V>
inline long pasExpm1ComptesQuatre(const double* x, double echelle, double* pas, double* y, const double* autres,
                                  double maxAutres, int n) noexcept
{
    if (autres != nullptr)
        return pasExpm1ComptesQuatreDe<V, true, true>(x, echelle, pas, y, autres, maxAutres, n);
    return echelle != 1.0 ? pasExpm1ComptesQuatreDe<V, false, true>(x, echelle, pas, y, autres, maxAutres, n)
                          : pasExpm1ComptesQuatreDe<V, false, false>(x, echelle, pas, y, autres, maxAutres, n);
}

// Two tangents side by side in the two lanes of one register, each lane
// with the plain chain's operations (OutilsGlissement::tangentes); one alone
// as the plain chain.
inline void tangentesDeux(const double* pasA, double* a, const double* pasB, double* b, int n) noexcept
{
    if (b == nullptr)
    {
        tangentesSimple(pasA, a, pasB, b, n);
        return;
    }
    const __m128d un = _mm_set1_pd(1.0);
    __m128d p = _mm_set_pd(b[0], a[0]);
    OMBRELLE_DEROULER
    for (int k = 1; k <= n; ++k)
    {
        const __m128d t = _mm_loadh_pd(_mm_load_sd(pasA + k), pasB + k);
        p = _mm_div_pd(_mm_add_pd(p, t), _mm_sub_pd(un, _mm_mul_pd(p, t)));
        _mm_storel_pd(a + k, p);
        _mm_storeh_pd(b + k, p);
    }
}

// The shapers' gain as the plain chain, and the character's angle with its
// cosine and sine in the two lanes of one register: cos x cos d - sin x sin d
// and sin x cos d + cos x sin d as one subtraction and one addition of the
// same products (OutilsGlissement::gainEtAngle).
inline void gainEtAngleDeux(const double* series, Coefficients* t, double* cosinus, double* sinus, int n) noexcept
{
    if (cosinus == nullptr)
    {
        gainEtAngleSimple(series, t, cosinus, sinus, n);
        return;
    }
    __m128d angle = _mm_set_pd(sinus[0], cosinus[0]);
    auto tourner = [&](int k) {
        const __m128d produits = _mm_mul_pd(angle, _mm_loaddup_pd(cosinus + k));
        const __m128d croises = _mm_mul_pd(_mm_shuffle_pd(angle, angle, 1), _mm_loaddup_pd(sinus + k));
        angle = _mm_addsub_pd(produits, croises);
        _mm_storel_pd(cosinus + k, angle);
        _mm_storeh_pd(sinus + k, angle);
    };
    if (series == nullptr)
    {
        OMBRELLE_DEROULER
        for (int k = 1; k <= n; ++k)
            tourner(k);
        return;
    }
    double gain = t[0].gainEntree;
    OMBRELLE_DEROULER
    for (int k = 1; k <= n; ++k)
    {
        gain = gain + gain * series[k];
        t[k].gainEntree = gain;
        tourner(k);
    }
}

// The smoothing of four values in one register, each operation unfused as
// the plain one. Four frames at a time while none of them is the one at
// which all four arrive (a value that has arrived stays on its target), each
// value's four frames then written at once; the frames that remain, and
// those from the group in which they all arrive, one at a time.
inline int lisserQuatre(double* x, const double* cibles, const double* seuils, double c, double* const* sorties,
                        int n) noexcept
{
    const __m256d t = _mm256_loadu_pd(cibles), s = _mm256_loadu_pd(seuils), cc = _mm256_set1_pd(c);
    const __m256d signe = _mm256_set1_pd(-0.0);
    double *const s0 = sorties[0], *const s1 = sorties[1], *const s2 = sorties[2], *const s3 = sorties[3];
    __m256d v = _mm256_loadu_pd(x);
    auto pas = [&](__m256d& w) {
        w = _mm256_add_pd(w, _mm256_mul_pd(_mm256_sub_pd(t, w), cc));
        const __m256d arrive = _mm256_cmp_pd(_mm256_andnot_pd(signe, _mm256_sub_pd(t, w)), s, _CMP_LT_OQ);
        w = _mm256_blendv_pd(w, t, arrive);
        return arrive;
    };
    // A step without the test: each step moves a value towards its target
    // and never past it, so a value whose last step of four is not within
    // its threshold was not within it at any of the four. A value on its
    // target stays there to the bit (t + 0 is t), unless the target is -0,
    // which then takes every frame step by step. Four values on their
    // targets from the start all arrive at the first frame, which only the
    // frames step by step tell.
    auto avancer = [&](__m256d w) { return _mm256_add_pd(w, _mm256_mul_pd(_mm256_sub_pd(t, w), cc)); };
    const int zerosNegatifs =
        _mm256_movemask_pd(t) & _mm256_movemask_pd(_mm256_cmp_pd(t, _mm256_setzero_pd(), _CMP_EQ_OQ));
    const bool tousSurCible = _mm256_movemask_pd(_mm256_cmp_pd(v, t, _CMP_EQ_OQ)) == 0xF;
    const __m256d pasAPas = _mm256_castsi256_pd(_mm256_set1_epi64x(zerosNegatifs != 0 || tousSurCible ? -1 : 0));
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        __m256d v0 = avancer(v), v1 = avancer(v0), v2 = avancer(v1), w = avancer(v2);
        // A value that comes within its threshold in these four frames
        // takes them step by step.
        const __m256d arrive = _mm256_cmp_pd(_mm256_andnot_pd(signe, _mm256_sub_pd(t, w)), s, _CMP_LT_OQ);
        if (_mm256_movemask_pd(_mm256_or_pd(pasAPas, _mm256_andnot_pd(_mm256_cmp_pd(v, t, _CMP_EQ_OQ), arrive))) != 0)
        {
            w = v;
            pas(w);
            v0 = w;
            pas(w);
            v1 = w;
            pas(w);
            v2 = w;
            if (_mm256_movemask_pd(pas(w)) == 0xF)
                break;
        }
        const __m256d t0 = _mm256_unpacklo_pd(v0, v1), t1 = _mm256_unpackhi_pd(v0, v1);
        const __m256d t2 = _mm256_unpacklo_pd(v2, w), t3 = _mm256_unpackhi_pd(v2, w);
        _mm256_storeu_pd(s0 + k, _mm256_permute2f128_pd(t0, t2, 0x20));
        _mm256_storeu_pd(s1 + k, _mm256_permute2f128_pd(t1, t3, 0x20));
        _mm256_storeu_pd(s2 + k, _mm256_permute2f128_pd(t0, t2, 0x31));
        _mm256_storeu_pd(s3 + k, _mm256_permute2f128_pd(t1, t3, 0x31));
        v = w;
    }
    for (; k < n; ++k)
    {
        const __m256d arrive = pas(v);
        const __m128d bas = _mm256_castpd256_pd128(v), haut = _mm256_extractf128_pd(v, 1);
        _mm_storel_pd(s0 + k, bas);
        _mm_storeh_pd(s1 + k, bas);
        _mm_storel_pd(s2 + k, haut);
        _mm_storeh_pd(s3 + k, haut);
        if (_mm256_movemask_pd(arrive) == 0xF)
            break;
    }
    _mm256_storeu_pd(x, v);
    return k;
}
#endif
}  // namespace
}  // namespace corvide::traitement::detail
