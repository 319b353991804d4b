#include "engine/Spectre.h"

#include "engine/Constantes.h"
#include "engine/TableSaturation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace corvide::traitement
{
namespace
{
constexpr double racine2 = 1.4142135623730951;
constexpr int nbPoints = 1024;

using Complexe = std::complex<double>;

const std::array<double, nbPoints>& tableCosinus()
{
    static const std::array<double, nbPoints> table = [] {
        std::array<double, nbPoints> t{};
        for (int n = 0; n < nbPoints; ++n)
            t[static_cast<std::size_t>(n)] = std::cos(2.0 * pi * n / nbPoints);
        return t;
    }();
    return table;
}

// The response of a section at x, relative to its cut-off fc, as the engine's
// bilinear filters see it.
struct Prewarp
{
    double fs;
    double operator()(double x, double fc) const
    {
        const double limite = 0.45 * fs;
        return std::tan(pi * std::min(x, limite) / fs) / std::tan(pi * std::min(fc, limite) / fs);
    }
};

Complexe denominateur(double omega, double k)
{
    return {1.0 - omega * omega, k * omega};
}
}  // namespace

void harmoniquesSaturation(double dr, double ch, double* a)
{
    if (std::isnan(dr))
        dr = 0.4;
    dr = std::clamp(dr, 0.0, 1.0);
    if (std::isnan(ch))
        ch = 0.3;
    ch = std::clamp(ch, 0.0, 1.0);

    const EntreeSaturation t = TableSaturation::instance().interpoler(dr);
    const double we = t.normePair * (ch < 1.0 ? std::cos(ch * pi / 2.0) : 0.0);
    const double wo = t.normeImpair * (ch > 0.0 ? std::sin(ch * pi / 2.0) : 0.0);
    const double gain = 0.5 * std::pow(32.0, dr);

    const std::array<double, nbPoints>& cosinus = tableCosinus();
    std::array<double, nbPoints> y;
    for (int j = 0; j < nbPoints; ++j)
    {
        const double s = std::sin(2.0 * pi * j / nbPoints);
        const double m = gain * s;
        const double q = std::sqrt(m * m + 1.0);
        y[static_cast<std::size_t>(j)] = (m / q - t.fond * s) * wo + (m * m / (q + 1.0) - t.moyenne) * we;
    }

    // The sums C and S of every harmonic at once, by a radix-2 transform
    // whose twiddles come from the cosine table (the sine of index n is the
    // cosine of index n + 768): the same sums, grouped differently.
    static_assert((nbPoints & (nbPoints - 1)) == 0, "a power of two");
    constexpr unsigned masque = nbPoints - 1;
    std::array<double, nbPoints> re, im;
    for (unsigned j = 0, r = 0; j < nbPoints; ++j)
    {
        re[r] = y[j];
        im[r] = 0.0;
        // r: j with its ten bits reversed, for the next j.
        unsigned bit = nbPoints >> 1;
        while (r & bit)
        {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
    }
    for (unsigned longueur = 2; longueur <= nbPoints; longueur <<= 1)
    {
        const unsigned demi = longueur >> 1;
        const unsigned pas = nbPoints / longueur;
        for (unsigned debut = 0; debut < nbPoints; debut += longueur)
            for (unsigned k = 0; k < demi; ++k)
            {
                // e^(-j 2 pi k pas / N)
                const unsigned n = k * pas;
                const double wr = cosinus[n];
                const double wi = -cosinus[(n + 768u) & masque];
                const unsigned p = debut + k, q = p + demi;
                const double tr = re[q] * wr - im[q] * wi;
                const double ti = re[q] * wi + im[q] * wr;
                re[q] = re[p] - tr;
                im[q] = im[p] - ti;
                re[p] += tr;
                im[p] += ti;
            }
    }
    for (int i = 1; i <= nbHarmoniques; ++i)
    {
        const std::size_t k = static_cast<std::size_t>(i) & masque;
        a[i - 1] = 2.0 * std::sqrt(re[k] * re[k] + im[k] * im[k]) / nbPoints;
    }
    a[0] = 0.0;
}

void spectreHarmoniques(const Reglages& r, double fs, double f0, double* sortie)
{
    std::fill(sortie, sortie + nbHarmoniques, 0.0);
    if (!(fs > 0.0) || !std::isfinite(fs) || !(f0 > 0.0) || !(f0 < fs / 2.0))
        return;

    const ParametresMoteur p = convertir(r);
    const double f = std::exp(p.lnFrequence);
    const double ton = std::exp(p.lnTon);
    const Prewarp w{fs};

    // Fundamental: the input plus the shelf's change, mixed, then the output gain.
    const double a = std::pow(10.0, p.sub / 40.0);
    const double omega = w(f0, f) * std::sqrt(a);
    const Complexe d = denominateur(omega, racine2);
    const Complexe changement = (a * a - 1.0) / d + Complexe(0.0, (a - 1.0) * racine2 * omega) / d;
    sortie[0] = std::abs(1.0 + p.mix * changement) * p.gainSortie;

    // Amplitude of the low band, hence of the envelope, for a unit sine.
    const double omega1 = w(f0, f);
    const Complexe bas = 1.0 / denominateur(omega1, racine2);
    const double omega2 = w(f0, 12.0);
    const Complexe continu = Complexe(0.0, omega2) / Complexe(1.0, omega2);
    const double bande = std::abs(bas * bas * continu);

    double formes[nbHarmoniques];
    harmoniquesSaturation(p.drive, p.caractere, formes);

    const double commun = p.gainHarmoniques * p.drive * p.mix * p.gainSortie * bande;
    const double kA = 2.0 * std::cos(pi / 8.0);
    const double kB = 2.0 * std::cos(3.0 * pi / 8.0);
    for (int i = 2; i <= nbHarmoniques && i * f0 < fs / 2.0; ++i)
    {
        const double oi = w(i * f0, f);
        const Complexe pa = -oi * oi / denominateur(oi, kA);
        const Complexe pb = -oi * oi / denominateur(oi, kB);
        const double ot = w(i * f0, ton);
        const Complexe t = 1.0 / denominateur(ot, racine2);
        sortie[i - 1] = commun * formes[i - 1] * std::abs(pa * pb * t);
    }
}
}  // namespace corvide::traitement
