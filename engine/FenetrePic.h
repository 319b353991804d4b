#pragma once

#include <cstdint>

// Included by translation units compiled for different instruction sets:
// internal linkage, so that no unit ever calls another's copy.
namespace corvide::traitement::detail
{
namespace
{
// The running maximum of the window for one channel: appends a, drops what
// can no longer be the maximum and what has left the window, returns the head.
inline double picFenetre(double a, double* valeurs, std::int64_t* instants, int& tete, int& taille, int capacite,
                         std::int64_t instant, std::int64_t duree)
{
    while (taille > 0)
    {
        int dernier = tete + taille - 1;
        if (dernier >= capacite)
            dernier -= capacite;
        if (!(a >= valeurs[dernier]))
            break;
        --taille;
    }
    int fin = tete + taille;
    if (fin >= capacite)
        fin -= capacite;
    valeurs[fin] = a;
    instants[fin] = instant;
    ++taille;
    if (instants[tete] <= instant - duree)
    {
        if (++tete == capacite)
            tete = 0;
        --taille;
    }
    return valeurs[tete];
}
}  // namespace
}  // namespace corvide::traitement::detail
