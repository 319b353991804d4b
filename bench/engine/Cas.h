#pragma once

// The engine's benchmark grid: the cases, the rates and block sizes, and the
// generators by name. A case is the settings a benchmark hands the engine
// block after block: steady, one setting moved by the host before every
// block, or four settings switched back and forth every 4096 frames (the
// glide lasts most of that time).

#include "engine/Moteur.h"

#include <cstring>

namespace corvide::banc
{
enum class Cas
{
    stable,
    unGlissant,
    quatreGlissants
};

// The name a command line gives, and the words a table prints.
struct NomCas
{
    Cas cas;
    const char* nom;
    const char* libelle;
};
inline constexpr NomCas nomsCas[] = {{Cas::stable, "stable", "steady"},
                                     {Cas::unGlissant, "un", "Drive moved every block"},
                                     {Cas::quatreGlissants, "quatre", "four settings gliding"}};

struct NomNoyau
{
    corvide::traitement::Noyau noyau;
    const char* nom;
    const char* libelle;
};
inline constexpr NomNoyau nomsNoyaux[] = {{corvide::traitement::Noyau::portable, "portable", "portable"},
                                          {corvide::traitement::Noyau::sse2, "sse2", "SSE2"},
                                          {corvide::traitement::Noyau::avx2, "avx2", "AVX2"},
                                          {corvide::traitement::Noyau::avx512, "avx512", "AVX-512"}};

inline constexpr double frequencesGrille[] = {44100.0, 48000.0, 96000.0};
inline constexpr int blocsGrille[] = {32, 64, 256, 1024};

// nullptr for a name the grid does not know.
inline const NomCas* chercherCas(const char* nom)
{
    for (const NomCas& c : nomsCas)
        if (std::strcmp(c.nom, nom) == 0)
            return &c;
    return nullptr;
}

inline const NomNoyau* chercherNoyau(const char* nom)
{
    for (const NomNoyau& n : nomsNoyaux)
        if (std::strcmp(n.nom, nom) == 0)
            return &n;
    return nullptr;
}

class Automation
{
public:
    explicit Automation(Cas cas) : cas(cas)
    {
        change.drive = 70.0f;
        change.frequence = 200.0f;
        change.ton = 1500.0f;
        change.caractere = 80.0f;
    }

    // The settings for the next block of n frames.
    const corvide::traitement::Reglages& suivants(int n)
    {
        switch (cas)
        {
            case Cas::unGlissant:
                // Drive goes up and down between 30 and 70 % by 0.25 % a block.
                pas += 1;
                courant.drive = 30.0f + 0.25f * static_cast<float>(pas % 320 < 160 ? pas % 160 : 160 - pas % 160);
                return courant;
            case Cas::quatreGlissants:
                trames += n;
                if (trames >= 4096)
                {
                    trames -= 4096;
                    bascule = !bascule;
                }
                return bascule ? change : courant;
            default:
                return courant;
        }
    }

private:
    Cas cas;
    corvide::traitement::Reglages courant, change;
    long pas = 0;
    long trames = 0;
    bool bascule = false;
};
}  // namespace corvide::banc
