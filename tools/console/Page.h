#pragma once

// The page's files, compiled into the program from the files beside it.

#include <cstddef>

namespace corvide::console
{
struct FichierPage
{
    const char* adresse;  // "/" for the page itself, "/console.js" ...
    const char* type;     // media type
    const unsigned char* octets;
    size_t taille;
};

extern const FichierPage fichiersPage[];
extern const size_t nombreFichiersPage;
}  // namespace corvide::console
