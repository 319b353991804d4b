#pragma once

// One state-variable filter section (topology-preserving form): its
// coefficients and its state. Plain records, shared by every implementation
// of the engine's chain.

namespace corvide::traitement
{
struct CoefsSvf
{
    double k = 1.4142135623730951;  // damping, 1/Q
    double a1 = 1.0;
    double a2 = 0.0;
    double a3 = 0.0;
};

struct EtatSvf
{
    double ic1 = 0.0;
    double ic2 = 0.0;
};
}  // namespace corvide::traitement
