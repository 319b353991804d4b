#pragma once

// Reads one HTTP/1.1 request from the bytes of a connection, with every limit
// checked before the memory is spent: the request line and headers together
// fit in enteteOctetsMax bytes, at most entetesMax headers, an address of at
// most adresseMax bytes, and a body only of a stated length of at most
// corpsMax bytes. A body sent in chunks is refused, since nothing the console
// takes needs one. It never asks for more bytes than it may keep.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace corvide::console
{
// Largest body of an order, bytes.
inline constexpr size_t corpsMax = 1024;
// Most headers a request may carry, and the longest address it may name.
inline constexpr size_t entetesMax = 64;
inline constexpr size_t adresseMax = 1024;
// The request line and the headers, bytes.
inline constexpr size_t enteteOctetsMax = 8192;

struct Requete
{
    std::string methode, cible, chemin, version;
    // Names in lower case, values without the spaces around them; in the
    // order they came.
    std::vector<std::pair<std::string, std::string>> entetes;
    std::string corps;

    // How many times that header (lower-case name) came, and its first value.
    size_t nombre(const std::string& nom) const;
    std::string valeur(const std::string& nom) const;
};

class LecteurRequete
{
public:
    enum class Etat
    {
        incomplete,
        complete,
        refusee
    };

    // Takes the bytes that arrived, at most aPrendre() of them.
    Etat ajouter(const char* octets, size_t taille);

    // How many more bytes it may take now.
    size_t aPrendre() const;

    Etat etat() const { return etatActuel; }
    const Requete& requete() const { return lue; }

    // Why it was refused: the status and the text for the reply.
    int statut() const { return statutRefus; }
    const char* raison() const { return raisonRefus; }

private:
    Etat refuser(int statut, const char* raison);
    Etat lireEntetes(size_t fin);

    Etat etatActuel = Etat::incomplete;
    std::string tampon;
    size_t vus = 0;  // bytes of tampon already looked at
    size_t finPremiereLigne = std::string::npos;
    size_t lignes = 0;
    bool entetesLus = false;
    size_t corpsAttendu = 0;
    Requete lue;
    int statutRefus = 0;
    const char* raisonRefus = "";
};
}  // namespace corvide::console
