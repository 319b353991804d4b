#pragma once

// The settings a benchmark case hands the engine block after block: steady,
// one setting moved by the host before every block, or four settings switched
// back and forth every 4096 frames (the glide lasts most of that time).

#include "engine/Moteur.h"

namespace corvide::banc
{
enum class Cas
{
    stable,
    unGlissant,
    quatreGlissants
};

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

inline Cas casNomme(const char* nom)
{
    const auto egal = [nom](const char* s) {
        const char* a = nom;
        while (*a != 0 && *a == *s)
            ++a, ++s;
        return *a == *s;
    };
    return egal("un") ? Cas::unGlissant : egal("quatre") ? Cas::quatreGlissants : Cas::stable;
}
}  // namespace corvide::banc
