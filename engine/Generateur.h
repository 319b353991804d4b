#pragma once

// The oversampled harmonic generator's inner loop, in several implementations
// chosen at run time. Only plain types cross this boundary: the vector
// implementations live in translation units built with other instruction
// sets, and must share no inline code with the rest of the engine.

namespace corvide::traitement::detail
{
struct ParametresGenerateur
{
    const double* coefsPolyphase;          // branch after branch
    const double* coefsPolyphaseInverses;  // tap after tap, latest branch first
    const double* coefsDecimation;
    int facteur;
    int prises;
    int longueur;
    double gainEntree;
    double fondamentale;
    double continu;
    double gainPair;
    double gainImpair;
};

struct CanalGenerateur
{
    double* historique;
    int* posHistorique;
    double* anneau;
    int* posAnneau;
};

// One sample frame: takes the normalised band xn[l] of each of the n channels
// and returns the decimated harmonics hg[l].
using FonctionGenerateur = void (*)(const ParametresGenerateur& p, const CanalGenerateur* canaux, int n,
                                    const double* xn, double* hg);

void genererPortable(const ParametresGenerateur& p, const CanalGenerateur* canaux, int n, const double* xn,
                     double* hg) noexcept;

#if defined(__x86_64__) || defined(_M_X64)
#define OMBRELLE_X86_64 1
void genererSse2(const ParametresGenerateur& p, const CanalGenerateur* canaux, int n, const double* xn,
                 double* hg) noexcept;
void genererAvx2(const ParametresGenerateur& p, const CanalGenerateur* canaux, int n, const double* xn,
                 double* hg) noexcept;
bool processeurAvx2Fma() noexcept;
#endif
} // namespace corvide::traitement::detail
