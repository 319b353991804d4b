#pragma once

// Long-term power spectrum of a signal of one or two channels: Hann-windowed
// frames with half overlap, power averaged over frames and channels.

#include <complex>
#include <vector>

namespace corvide::rendu
{
class SpectreLongTerme
{
public:
    explicit SpectreLongTerme(int tailleFft = 16384);

    // Appends n samples of nc channels (at most 2).
    void ajouter(const float* const* canaux, int nc, int n);

    // Mean power per bin, bins 0 .. tailleFft / 2, of a window normalised so
    // that a full-scale sine reads 1 at its bin. A signal shorter than one
    // frame is analysed as one zero-padded frame.
    std::vector<double> puissances() const;

    int taille() const noexcept { return tailleFft; }

private:
    // Adds the windowed power spectrum of one frame to `cible`.
    void ajouterTrame(const double* x, std::vector<double>& cible) const;

    int tailleFft;
    std::vector<double> fenetre;
    std::vector<double> tampon[2];  // the samples not yet in a full frame
    std::vector<double> somme;      // power summed over frames and channels
    long trames = 0;
    int canauxVus = 0;
    mutable std::vector<std::complex<double>> travail;
};

// In-place radix-2 FFT; the size must be a power of two.
void fft(std::vector<std::complex<double>>& x);

// Value of a spectrum at frequency f (Hz) on a log-frequency display: the mean
// power over `largeurOctaves` around f (at least one bin wide), each bin
// weighted by how much of it lies inside.
double puissanceLissee(const std::vector<double>& p, double frequenceEch, double f, double largeurOctaves);
}  // namespace corvide::rendu
