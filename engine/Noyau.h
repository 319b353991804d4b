#pragma once

// The engine's inner loops, in several implementations chosen at run time.
// Only plain types cross this boundary: the vector implementations live in
// translation units built for other instruction sets and must share no inline
// code with the rest of the engine.

#include "engine/Svf.h"

#include <cstdint>

namespace corvide::traitement::detail
{
struct ParametresGenerateur
{
    const double* coefsPolyphase;          // branch after branch
    const double* coefsPolyphaseInverses;  // tap after tap, latest branch first
    const double* coefsDecimation;
    // The decimator regrouped by sub-sample: tap m x facteur + q at
    // [q x 2 sommes + m] for m < longueur / facteur, zeros after it up to
    // 2 sommes (sommes: longueur / facteur rounded up to a multiple of 4).
    const double* coefsDecimationTransposes;
    int sommes;
    int facteur;
    int prises;
    int longueur;
    double gainEntree;
    double fondamentale;
    double continu;
    double gainPair;
    double gainImpair;
};

// The generator's state in one channel.
struct CanalGenerateur
{
    double* historique;
    int* posHistorique;
    double* anneau;
    int* posAnneau;
};

// Runs n consecutive samples of one channel: reads the normalised band from
// xn[0], xn[pas], xn[2 pas] ... and writes the harmonics to hg likewise.
using FonctionGenerateur = void (*)(const ParametresGenerateur& p, const CanalGenerateur& canal, const double* xn,
                                    double* hg, int n, int pas);

// The whole chain's coefficients while they stay fixed.
struct Chaine
{
    CoefsSvf etagement, croisement, passeHautA, passeHautB, filtreTon;
    double coefContinu, attaque, relache;
    double m1, m2, gainFinal, mix, gainSortie;
    int fenetre;          // peak window, frames
    int retardEnveloppe;  // envelope delay, frames
    bool ecrire;          // false while the chain is an identity
    std::int64_t compteur;  // frame number of the first frame
    ParametresGenerateur generateur;
    double* travail;  // scratch: 4 x 2 x tailleTranche doubles, 16-byte aligned
};

// The state of one channel, by address.
struct CanalChaine
{
    EtatSvf *etage, *bas1, *bas2, *haut1, *haut2, *ton;
    double* etatContinu;
    double* enveloppe;
    double* maxValeurs;
    std::int64_t* maxInstants;
    int* maxTete;
    int* maxTaille;
    double* retard;
    int* posRetard;
    CanalGenerateur generateur;
};

constexpr int tailleTranche = 256;  // frames per call, at most

// Runs n frames (at most tailleTranche) of two channels in place, both at
// once; returns the sum of the squares of the harmonics as added to the output.
using FonctionStereo = double (*)(const Chaine& c, const CanalChaine* canaux, float* const* audio, int n);

void genererPortable(const ParametresGenerateur& p, const CanalGenerateur& canal, const double* xn, double* hg,
                     int n, int pas) noexcept;

#if defined(__x86_64__) || defined(_M_X64)
#define OMBRELLE_X86_64 1
void genererSse2(const ParametresGenerateur& p, const CanalGenerateur& canal, const double* xn, double* hg, int n,
                 int pas) noexcept;
void genererAvx2(const ParametresGenerateur& p, const CanalGenerateur& canal, const double* xn, double* hg, int n,
                 int pas) noexcept;
double stereoSse2(const Chaine& c, const CanalChaine* canaux, float* const* audio, int n) noexcept;
double stereoAvx2(const Chaine& c, const CanalChaine* canaux, float* const* audio, int n) noexcept;
bool processeurAvx2Fma() noexcept;
#endif
} // namespace corvide::traitement::detail
