/*
 * Reads one HTTP request incrementally as a connection's bytes arrive. ajouter takes at most
 * aPrendre() bytes. Until the headers end, it keeps them in tampon and scans each byte only once,
 * judging the line limits as early as it can. When the blank line comes, lireEntetes parses the
 * request line and the headers and fixes the body's length; from then on, bytes go straight into
 * the body until corpsAttendu is reached. Once complete or refused, the reader takes nothing more.
 */
#include "tools/console/Requete.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace corvide::console
{
namespace
{
std::string minuscules(std::string texte)
{
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (auto& c : texte)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return texte;
}

std::string sansEspaces(const std::string& texte)
{
    // Trims only spaces and tabs; a value made only of them becomes empty.
    const auto debut = texte.find_first_not_of(" \t");
    if (debut == std::string::npos)
        return {};
    const auto fin = texte.find_last_not_of(" \t");
    return texte.substr(debut, fin - debut + 1);
}

// A token as HTTP defines it: the characters of a method or a header's name.
bool estJeton(const std::string& texte)
{
    if (texte.empty())
        return false;
    for (const char c : texte)
    {
        const auto octet = static_cast<unsigned char>(c);
        // Refuses control bytes, space, DEL, any byte above 127, and HTTP's separator characters.
        if (octet <= 32 || octet >= 127 || std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

// A line without its end ("\n" or "\r\n").
std::string sansFinDeLigne(const std::string& texte, size_t debut, size_t fin)
{
    // fin is the index of the '\n'; a '\r' just before it is dropped too.
    if (fin > debut && texte[fin - 1] == '\r')
        --fin;
    return texte.substr(debut, fin - debut);
}
}  // namespace

size_t Requete::nombre(const std::string& nom) const
{
    return static_cast<size_t>(
        std::count_if(entetes.begin(), entetes.end(), [&](const auto& entete) { return entete.first == nom; }));
}

std::string Requete::valeur(const std::string& nom) const
{
    for (const auto& [n, v] : entetes)
        if (n == nom)
            return v;
    // An absent header and an empty one both give ""; nombre() tells them apart.
    return {};
}

LecteurRequete::Etat LecteurRequete::refuser(int statut, const char* raison)
{
    statutRefus = statut;
    raisonRefus = raison;
    // Frees the buffer at once. Because the state becomes refusee, later ajouter calls return
    // straight away and aPrendre() gives 0.
    tampon.clear();
    tampon.shrink_to_fit();
    return etatActuel = Etat::refusee;
}

size_t LecteurRequete::aPrendre() const
{
    if (etatActuel != Etat::incomplete)
        return 0;
    if (!entetesLus)
        return enteteOctetsMax - tampon.size();
    return corpsAttendu - lue.corps.size();
}

LecteurRequete::Etat LecteurRequete::ajouter(const char* octets, size_t taille)
{
    if (etatActuel != Etat::incomplete)
        return etatActuel;
    // Bytes past that cap are not taken, so the caller must hand over no more than aPrendre()
    // returned.
    taille = std::min(taille, aPrendre());

    if (entetesLus)
    {
        lue.corps.append(octets, taille);
        if (lue.corps.size() == corpsAttendu)
            etatActuel = Etat::complete;
        return etatActuel;
    }

    tampon.append(octets, taille);

    // Each byte is looked at once, however the request is cut into reads:
    // where the request line ends, how many lines have come, and where the
    // blank line after the headers ends.
    size_t finTout = std::string::npos;
    // vus outlives each call, so every byte is looked at once. The blank line is a '\n' right
    // after "\n" or after "\n\r". In "GET / HTTP/1.1\r\nHost: a\r\n\r\n", the last '\n' is
    // preceded by "\n\r", so finTout lands just past it.
    for (; vus < tampon.size(); ++vus)
    {
        if (tampon[vus] != '\n')
            continue;
        if (finPremiereLigne == std::string::npos)
            finPremiereLigne = vus;
        ++lignes;
        if ((vus >= 1 && tampon[vus - 1] == '\n') || (vus >= 2 && tampon[vus - 1] == '\r' && tampon[vus - 2] == '\n'))
        {
            finTout = vus + 1;
            break;
        }
    }

    // What can be judged before the headers end: the request line's length,
    // and how many lines have come (the request line and the blank line are
    // not headers).
    if ((finPremiereLigne == std::string::npos ? tampon.size() : finPremiereLigne) > adresseMax + 32)
        return refuser(414, "Adresse trop longue.");
    // lignes counts every '\n', so up to 66 lines pass here (64 headers, the request line and the
    // blank line).
    if (lignes > entetesMax + 2)
        return refuser(431, "Trop d'en-têtes.");
    if (finTout == std::string::npos)
    {
        // The buffer reached 8192 bytes with no blank line, and no more can be taken.
        if (tampon.size() >= enteteOctetsMax)
            return refuser(431, "En-têtes trop longs.");
        return etatActuel;
    }
    return lireEntetes(finTout);
}

// fin is the index just past the blank line's '\n'.
LecteurRequete::Etat LecteurRequete::lireEntetes(size_t fin)
{
    size_t debut = 0;
    auto suivante = tampon.find('\n');
    // A blank line or two before the request are allowed.
    while (suivante != std::string::npos && sansFinDeLigne(tampon, debut, suivante).empty() && suivante + 1 < fin)
    {
        debut = suivante + 1;
        suivante = tampon.find('\n', debut);
    }

    const auto ligne = sansFinDeLigne(tampon, debut, suivante);
    const auto espace1 = ligne.find(' ');
    const auto espace2 = espace1 == std::string::npos ? std::string::npos : ligne.find(' ', espace1 + 1);
    // Exactly two spaces: "GET /a HTTP/1.1" passes, while "GET /a b HTTP/1.1" is refused.
    if (espace2 == std::string::npos || ligne.find(' ', espace2 + 1) != std::string::npos)
        return refuser(400, "Requête illisible.");
    lue.methode = ligne.substr(0, espace1);
    lue.cible = ligne.substr(espace1 + 1, espace2 - espace1 - 1);
    lue.version = ligne.substr(espace2 + 1);
    // The line passed the 1056-byte check in ajouter, yet its target alone may still be over 1024.
    if (lue.cible.size() > adresseMax)
        return refuser(414, "Adresse trop longue.");
    if (!estJeton(lue.methode) || lue.cible.empty() || lue.cible[0] != '/'
        || (lue.version != "HTTP/1.1" && lue.version != "HTTP/1.0"))
        return refuser(400, "Requête illisible.");
    // The query is dropped: "/x?y=1" gives chemin "/x".
    lue.chemin = lue.cible.substr(0, lue.cible.find('?'));

    for (debut = suivante + 1; debut < fin;)
    {
        suivante = tampon.find('\n', debut);
        const auto entete = sansFinDeLigne(tampon, debut, suivante);
        debut = suivante + 1;
        if (entete.empty())
            break;
        const auto deuxPoints = entete.find(':');
        // A header folded over lines is obsolete and refused.
        if (deuxPoints == std::string::npos || !estJeton(entete.substr(0, deuxPoints)))
            return refuser(400, "En-tête illisible.");
        // "Host : a" is refused, since the name "Host " contains a space and is no token.
        lue.entetes.emplace_back(minuscules(entete.substr(0, deuxPoints)), sansEspaces(entete.substr(deuxPoints + 1)));
    }
    if (lue.entetes.size() > entetesMax)
        return refuser(431, "Trop d'en-têtes.");

    // The body: only of a stated length, and small.
    if (lue.nombre("transfer-encoding") > 0)
        return refuser(411, "La console ne prend qu'un corps de longueur annoncée.");
    // Content-Length must come once, as 1 to 9 digits. At most 999999999, std::stoul cannot
    // overflow, and a value of 2048 is then refused with 413. Two copies are refused even when
    // they agree.
    const auto longueurs = lue.nombre("content-length");
    const auto longueur = lue.valeur("content-length");
    if (longueurs > 1
        || (longueurs == 1
            && (longueur.empty() || longueur.size() > 9
                || longueur.find_first_not_of("0123456789") != std::string::npos)))
        return refuser(400, "Longueur illisible.");
    corpsAttendu = longueurs == 1 ? static_cast<size_t>(std::stoul(longueur)) : 0;
    if (corpsAttendu > corpsMax)
        return refuser(413, "Corps trop long.");
    // Only POST must state a length; other methods without one get an empty body.
    if (lue.methode == "POST" && longueurs == 0)
        return refuser(411, "La console ne prend qu'un corps de longueur annoncée.");

    entetesLus = true;
    // Bytes that arrived after the headers start the body, at most corpsAttendu of them; bytes
    // beyond that are not kept.
    lue.corps = tampon.substr(fin, corpsAttendu);
    tampon.clear();
    tampon.shrink_to_fit();
    // A request with no body, or whose whole body came with its headers, is complete at once.
    return etatActuel = lue.corps.size() == corpsAttendu ? Etat::complete : Etat::incomplete;
}
}  // namespace corvide::console
