/*
 * Computes a long-term power spectrum. Blocks given to ajouter are buffered per channel and cut
 * into Hann-windowed frames that advance by half a frame. Each frame goes through the in-place
 * FFT, and its bin powers are added to a running sum. puissances divides that sum by frames times
 * channels. puissanceLissee then reads such a spectrum at any frequency as a band-weighted mean.
 */
#include "tools/render/Spectre.h"

#include "engine/Constantes.h"

#include <algorithm>
#include <cmath>

namespace corvide::rendu
{
namespace
{
using corvide::traitement::pi;
}

void fft(std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    // Bit-reversal permutation: j steps through the bit-reversed indices, and swapping only when i
    // < j swaps each pair once; for n = 8, i = 1 pairs with 4 and i = 3 with 6.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    // Butterfly stages of doubling length; the twiddle w is advanced by multiplying by pas rather
    // than recomputed.
    for (size_t longueur = 2; longueur <= n; longueur <<= 1)
    {
        const double angle = -2.0 * pi / (double) longueur;
        const std::complex<double> pas(std::cos(angle), std::sin(angle));
        for (size_t debut = 0; debut < n; debut += longueur)
        {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < longueur / 2; ++k)
            {
                const auto a = x[debut + k];
                const auto b = x[debut + k + longueur / 2] * w;
                x[debut + k] = a + b;
                x[debut + k + longueur / 2] = a - b;
                w *= pas;
            }
        }
    }
}

SpectreLongTerme::SpectreLongTerme(int taille) : tailleFft(taille)
{
    fenetre.resize((size_t) tailleFft);
    double s = 0.0;
    for (int i = 0; i < tailleFft; ++i)
    {
        // Periodic Hann window, dividing by tailleFft rather than tailleFft - 1.
        fenetre[(size_t) i] = 0.5 - 0.5 * std::cos(2.0 * pi * i / tailleFft);
        s += fenetre[(size_t) i];
    }
    // A sine of amplitude 1 gives |X| = s / 2 at its bin: scale to power 1.
    for (auto& w : fenetre)
        w *= 2.0 / s;
    // Only bins 0 .. tailleFft / 2 are kept, since the upper half of a real signal's spectrum
    // mirrors them.
    somme.assign((size_t) tailleFft / 2 + 1, 0.0);
    travail.resize((size_t) tailleFft);
}

void SpectreLongTerme::ajouterTrame(const double* x, std::vector<double>& cible) const
{
    for (int i = 0; i < tailleFft; ++i)
        travail[(size_t) i] = {x[i] * fenetre[(size_t) i], 0.0};
    fft(travail);
    for (size_t k = 0; k < cible.size(); ++k)
        cible[k] += std::norm(travail[k]);
}

void SpectreLongTerme::ajouter(const float* const* canaux, int nc, int n)
{
    // Channels beyond two are ignored; canauxVus keeps the largest count seen and becomes the
    // divisor in puissances.
    nc = std::clamp(nc, 0, 2);
    canauxVus = std::max(canauxVus, nc);
    const size_t saut = (size_t) tailleFft / 2;
    for (int c = 0; c < nc; ++c)
    {
        auto& t = tampon[c];
        t.insert(t.end(), canaux[c], canaux[c] + n);
        size_t debut = 0;
        while (t.size() - debut >= (size_t) tailleFft)
        {
            ajouterTrame(t.data() + debut, somme);
            // Frames are counted on channel 0 only, so the divisor assumes every channel receives
            // the same number of samples.
            if (c == 0)
                ++trames;
            debut += saut;
        }
        // The kept tail starts half a frame after the last frame's start, so the next frame
        // overlaps that frame's second half.
        t.erase(t.begin(), t.begin() + (long) debut);
    }
}

std::vector<double> SpectreLongTerme::puissances() const
{
    std::vector<double> p(somme.size(), 0.0);
    if (canauxVus == 0)
        return p;
    if (trames > 0)
    {
        for (size_t k = 0; k < p.size(); ++k)
            p[k] = somme[k] / (double) (trames * canauxVus);
        return p;
    }
    // Shorter than one frame: one zero-padded frame per channel.
    for (int c = 0; c < canauxVus; ++c)
    {
        // With no frame taken, the tail is shorter than tailleFft, so it fits and the rest stays
        // zero.
        std::vector<double> x((size_t) tailleFft, 0.0);
        std::copy(tampon[c].begin(), tampon[c].end(), x.begin());
        ajouterTrame(x.data(), p);
    }
    for (auto& v : p)
        v /= (double) canauxVus;
    return p;
}

double puissanceLissee(const std::vector<double>& p, double frequenceEch, double f, double largeurOctaves)
{
    if (p.size() < 2 || frequenceEch <= 0.0)
        return 0.0;
    // The band in bin units, at least one bin wide; each bin counts with the
    // part of its own width inside the band, so the value moves smoothly with f.
    const double largeurBin = frequenceEch / (2.0 * (double) (p.size() - 1));
    // At 48 kHz with 16385 bins, largeurBin is about 1.465 Hz, so f = 100 Hz over a third of an
    // octave gives bas ≈ 60.8 and haut ≈ 76.6.
    double bas = f * std::pow(2.0, -0.5 * largeurOctaves) / largeurBin;
    double haut = f * std::pow(2.0, 0.5 * largeurOctaves) / largeurBin;
    if (haut - bas < 1.0)
    {
        const double milieu = 0.5 * (bas + haut);
        bas = milieu - 0.5;
        haut = milieu + 0.5;
    }
    const double dernier = (double) (p.size() - 1);
    bas = std::clamp(bas, -0.5, dernier + 0.5);
    haut = std::clamp(haut, -0.5, dernier + 0.5);
    double somme = 0.0, poids = 0.0;
    for (long k = (long) std::floor(bas + 0.5); k <= (long) std::ceil(haut - 0.5) && k < (long) p.size(); ++k)
    {
        // Overlap of bin k's width with the band: with bas 60.8, bin 61 weighs 61.5 − 60.8 = 0.7.
        const double w = std::min(haut, (double) k + 0.5) - std::max(bas, (double) k - 0.5);
        if (w > 0.0)
        {
            somme += w * p[(size_t) k];
            poids += w;
        }
    }
    // A band wholly above the last bin clamps to zero width, so no bin gets weight and the result
    // is 0.
    return poids > 0.0 ? somme / poids : 0.0;
}
}  // namespace corvide::rendu
