/*
 * Measures how loud a dry and a processed signal play through a speaker model. Sonie wraps one
 * libebur128 state in integrated mode and interleaves the caller's separate channel arrays before
 * each add. Ecoute scales each processed block by its gain, runs each signal through its own
 * HautParleur, keeps the running sample peaks and feeds both meters. comparer takes the gain from
 * the two whole signals' peaks and feeds Ecoute in blocks of 4096 frames. Channel counts are
 * clamped to 1 or 2 throughout.
 */
#include "tools/loudspeakers/Sonie.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvide::ecoute
{
// Etat owns the library handle and destroys it only when it is not null.
struct Sonie::Etat
{
    ebur128_state* e = nullptr;
    ~Etat()
    {
        if (e != nullptr)
            ebur128_destroy(&e);
    }
};

// The channel count is clamped, so 6 becomes 2 and 0 becomes 1.
Sonie::Sonie(int canaux, double fs) : etat(std::make_unique<Etat>()), nc(std::clamp(canaux, 1, 2))
{
    // The library's rate is a whole number of hertz; the K-weighting filters
    // are designed for it.
    etat->e = ebur128_init((unsigned) nc, (unsigned long) std::lround(fs), EBUR128_MODE_I);
    if (etat->e == nullptr)
        throw std::runtime_error("the loudness meter cannot measure at this sample rate");
}

Sonie::~Sonie() = default;

bool Sonie::frequencePossible(double fs)
{
    // NaN, rates below 1 and huge rates are refused before the rounding to unsigned long.
    if (!(fs >= 1.0 && fs < 1e9))
        return false;
    ebur128_state* e = ebur128_init(1, (unsigned long) std::lround(fs), EBUR128_MODE_I);
    if (e == nullptr)
        return false;
    ebur128_destroy(&e);
    return true;
}

void Sonie::ajouter(const float* const* canaux, int n)
{
    if (n <= 0)
        return;
    // Frames are interleaved: with two channels, sample i of channel c goes to index 2i+c.
    entrelace.resize((size_t) n * (size_t) nc);
    for (int c = 0; c < nc; ++c)
        for (int i = 0; i < n; ++i)
            entrelace[(size_t) i * (size_t) nc + (size_t) c] = canaux[c][i];
    ebur128_add_frames_float(etat->e, entrelace.data(), (size_t) n);
}

double Sonie::integree() const
{
    double l = -std::numeric_limits<double>::infinity();
    // A library failure or a non-finite result both read as -infinity.
    if (ebur128_loudness_global(etat->e, &l) != EBUR128_SUCCESS || !std::isfinite(l))
        return -std::numeric_limits<double>::infinity();
    return l;
}

double crete(const float* const* canaux, int nc, long n) noexcept
{
    double p = 0.0;
    for (int c = 0; c < nc; ++c)
        for (long i = 0; i < n; ++i)
            p = std::max(p, (double) std::abs(canaux[c][i]));
    return p;
}

double gainMemeCrete(double creteSec, double creteTraite) noexcept
{
    return creteTraite > 0.0 ? creteSec / creteTraite : 1.0;
}

bool Mesure::mesurable() const noexcept
{
    return std::isfinite(sonieSec) && std::isfinite(sonieTraite);
}

Ecoute::Ecoute(const Modele& m, double fs, int canaux, double gainTraite)
    : nc(std::clamp(canaux, 1, 2)), gain(gainTraite), hpSec(m, fs), hpTraite(m, fs), sonieSec(nc, fs),
      sonieTraite(nc, fs)
{}

void Ecoute::ajouter(const float* const* sec, const float* const* traite, int n)
{
    for (int c = 0; c < nc; ++c)
    {
        // Each block is copied so the speakers work on these buffers and not on the caller's
        // arrays. The pointers stay valid for dernierSec and dernierTraite until the next call.
        bufSec[c].assign(sec[c], sec[c] + std::max(n, 0));
        bufTraite[c].resize((size_t) std::max(n, 0));
        for (int i = 0; i < n; ++i)
            bufTraite[c][(size_t) i] = (float) (gain * traite[c][i]);
        pointeursSec[c] = bufSec[c].data();
        pointeursTraite[c] = bufTraite[c].data();
    }
    // A count of zero or less leaves the buffers empty and measures nothing.
    if (n <= 0)
        return;
    hpSec.traiter(pointeursSec, nc, n);
    hpTraite.traiter(pointeursTraite, nc, n);
    // Peaks are taken after the speaker and kept as the largest over every block so far.
    creteSec = std::max(creteSec, crete(pointeursSec, nc, n));
    creteTraite = std::max(creteTraite, crete(pointeursTraite, nc, n));
    sonieSec.ajouter(pointeursSec, n);
    sonieTraite.ajouter(pointeursTraite, n);
}

Mesure Ecoute::mesure() const
{
    Mesure m;
    m.sonieSec = sonieSec.integree();
    m.sonieTraite = sonieTraite.integree();
    m.gainTraite = gain;
    m.creteSec = creteSec;
    m.creteTraite = creteTraite;
    return m;
}

Mesure comparer(const Modele& m, double fs, const float* const* sec, const float* const* traite, int nc, long n)
{
    nc = std::clamp(nc, 1, 2);
    // Example: a dry peak of 0.5 and a processed peak of 1.0 give a gain of 0.5.
    Ecoute e(m, fs, nc, gainMemeCrete(crete(sec, nc, n), crete(traite, nc, n)));
    constexpr int bloc = 4096;
    const float* s[2] = {};
    const float* t[2] = {};
    for (long debut = 0; debut < n; debut += bloc)
    {
        for (int c = 0; c < nc; ++c)
        {
            s[c] = sec[c] + debut;
            t[c] = traite[c] + debut;
        }
        // The last block is shorter: n = 10000 gives 4096, 4096 and 1808 frames.
        e.ajouter(s, t, (int) std::min<long>(bloc, n - debut));
    }
    return e.mesure();
}
}  // namespace corvide::ecoute
