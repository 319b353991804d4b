#pragma once

// How loud a signal is as a speaker plays it: the speaker model, then the
// integrated loudness of ITU-R BS.1770 (K-weighting, 400 ms blocks, the
// absolute and relative gates), measured by libebur128.
//
// A comparison of a dry and a processed signal first brings the processed
// one to the dry one's sample peak: a louder output cannot win by volume,
// and a limiter after it would see the same peak. The flat control then
// shows how much of the change is only level.

#include "engine/HautParleurs.h"

#include <memory>
#include <vector>

namespace corvide::ecoute
{
// The integrated loudness (LUFS) of one or two channels, fed block by block.
class Sonie
{
public:
    // Throws std::runtime_error for a rate the meter cannot measure at.
    Sonie(int canaux, double fs);
    ~Sonie();

    // Whether the meter measures at this rate.
    static bool frequencePossible(double fs);
    Sonie(const Sonie&) = delete;
    Sonie& operator=(const Sonie&) = delete;

    void ajouter(const float* const* canaux, int n);

    // -infinity while nothing passes the gates (silence, less than one
    // 400 ms block, or everything under -70 LUFS).
    double integree() const;

private:
    struct Etat;  // the library's state, kept out of this header
    std::unique_ptr<Etat> etat;
    int nc;
    std::vector<float> entrelace;
};

// The largest absolute sample of nc channels.
double crete(const float* const* canaux, int nc, long n) noexcept;

// The gain that brings a processed signal of peak `creteTraite` to the dry
// signal's peak `creteSec`; 1 when the processed signal is silent.
double gainMemeCrete(double creteSec, double creteTraite) noexcept;

struct Mesure
{
    double sonieSec = 0.0;     // LUFS, the dry signal through the speaker
    double sonieTraite = 0.0;  // LUFS, the processed one, at the dry one's peak
    double gainTraite = 1.0;   // the linear gain given to the processed signal
    double creteSec = 0.0;     // sample peaks after the speaker
    double creteTraite = 0.0;

    // Both loudnesses passed the gates.
    bool mesurable() const noexcept;
    // How much louder the processed signal plays, in dB (LU).
    double ecartDb() const noexcept { return sonieTraite - sonieSec; }
};

// One speaker playing the dry and the processed signal side by side, block
// by block. The processed signal is multiplied by `gainTraite` before the
// speaker (gainMemeCrete of the two whole signals' peaks).
class Ecoute
{
public:
    Ecoute(const Modele& m, double fs, int canaux, double gainTraite);

    void ajouter(const float* const* sec, const float* const* traite, int n);

    // The last block as the speaker played it, for writing.
    const float* const* dernierSec() const noexcept { return pointeursSec; }
    const float* const* dernierTraite() const noexcept { return pointeursTraite; }

    Mesure mesure() const;

private:
    int nc;
    double gain;
    HautParleur hpSec, hpTraite;
    Sonie sonieSec, sonieTraite;
    double creteSec = 0.0, creteTraite = 0.0;
    std::vector<float> bufSec[2], bufTraite[2];
    float* pointeursSec[2] = {nullptr, nullptr};
    float* pointeursTraite[2] = {nullptr, nullptr};
};

// The whole comparison over two signals held in memory, same length and
// channel count (1 or 2).
Mesure comparer(const Modele& m, double fs, const float* const* sec, const float* const* traite, int nc, long n);
}  // namespace corvide::ecoute
