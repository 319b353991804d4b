#pragma once

// Counts what the calling thread does that an audio callback must never do:
// heap allocations (malloc and friends, hence every operator new) and mutex or
// read-write lock acquisitions. Link ombrelle_essais_temps_reel into a test
// executable that is not built with a sanitizer: it interposes those calls.

namespace corvide::essais
{
struct Comptes
{
    long allocations = 0;
    long verrous = 0;
};

// Counts the calling thread's allocations and locks from construction until
// destruction; comptes() reads the figures so far. Scopes may not nest.
class SurveillanceTempsReel
{
public:
    SurveillanceTempsReel();
    ~SurveillanceTempsReel();
    SurveillanceTempsReel(const SurveillanceTempsReel&) = delete;
    SurveillanceTempsReel& operator=(const SurveillanceTempsReel&) = delete;

    Comptes comptes() const;
};
}  // namespace corvide::essais
