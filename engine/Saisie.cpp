#include "engine/Saisie.h"

#include <charconv>
#include <cmath>
#include <string>

namespace corvide::traitement
{
namespace
{
// The text in one plain form: the minus signs made '-', every space made ' '
// and the letters made small, without the spaces at either end. Other bytes
// are kept, and then match nothing.
std::string normaliser(std::string_view texte)
{
    struct Equivalence
    {
        std::string_view utf8;
        char simple;
    };
    constexpr Equivalence equivalences[] = {
        {"\xE2\x88\x92", '-'},  // U+2212, the minus sign of the window's numbers
        {"\xE2\x80\x93", '-'},  // U+2013, the dash some keyboards give for a minus
        {"\xC2\xA0", ' '},      // no-break space
        {"\xE2\x80\xAF", ' '},  // narrow no-break space, before "%" in French
        {"\xE2\x80\x89", ' '},  // thin space
    };

    std::string s;
    s.reserve(texte.size());
    for (std::size_t i = 0; i < texte.size();)
    {
        bool remplace = false;
        for (const auto& e : equivalences)
            if (texte.substr(i, e.utf8.size()) == e.utf8)
            {
                s += e.simple;
                i += e.utf8.size();
                remplace = true;
                break;
            }
        if (remplace)
            continue;
        const char c = texte[i++];
        if (c == '\t' || c == '\n' || c == '\r')
            s += ' ';
        else if (c >= 'A' && c <= 'Z')
            s += static_cast<char>(c - 'A' + 'a');
        else
            s += c;
    }
    const auto debut = s.find_first_not_of(' ');
    if (debut == std::string::npos)
        return {};
    return s.substr(debut, s.find_last_not_of(' ') + 1 - debut);
}

bool chiffre(char c)
{
    return c >= '0' && c <= '9';
}

// A normalised text cut in two: the number it begins with, if any, and the
// word that follows, its spaces taken out ("30 % odd" gives 30 and "%odd").
struct Decoupe
{
    std::optional<float> nombre;
    std::string mot;
};

// Nothing when a sign or a separator stands without a digit, or when the
// number is not finite in single precision.
std::optional<Decoupe> decouper(std::string_view texte)
{
    const std::string s = normaliser(texte);
    std::size_t i = 0;
    const bool signe = i < s.size() && (s[i] == '-' || s[i] == '+');
    const bool negatif = signe && s[i] == '-';
    if (signe)
        ++i;

    // Digits, then at most one separator and digits again; the number is
    // read in the classic form, whatever the process's locale.
    std::string classique;
    bool separateur = false;
    bool unChiffre = false;
    for (; i < s.size(); ++i)
    {
        const char c = s[i];
        if (chiffre(c))
        {
            classique += c;
            unChiffre = true;
        }
        else if ((c == '.' || c == ',') && !separateur)
        {
            classique += '.';
            separateur = true;
        }
        else
            break;
    }

    Decoupe d;
    for (; i < s.size(); ++i)
        if (s[i] != ' ')
            d.mot += s[i];

    if (!unChiffre)
    {
        if (signe || separateur)
            return std::nullopt;
        return d;
    }

    double v = 0.0;
    const auto fin = classique.data() + classique.size();
    const auto [p, erreur] = std::from_chars(classique.data(), fin, v);
    if (erreur != std::errc() || p != fin)
        return std::nullopt;
    const float f = static_cast<float>(negatif ? -v : v);
    if (!std::isfinite(f))
        return std::nullopt;
    d.nombre = f;
    return d;
}

std::optional<float> nombreSuiviDe(std::string_view texte, std::string_view unite)
{
    const auto d = decouper(texte);
    if (!d || !d->nombre || (!d->mot.empty() && d->mot != unite))
        return std::nullopt;
    return d->nombre;
}
}  // namespace

std::optional<float> lirePourcent(std::string_view texte, const DefinitionParametre&)
{
    return nombreSuiviDe(texte, "%");
}

std::optional<float> lireMelange(std::string_view texte, const DefinitionParametre& d)
{
    const auto mot = normaliser(texte);
    if (mot == "dry")
        return d.debut;
    if (mot == "wet")
        return d.fin;
    return lirePourcent(texte, d);
}

std::optional<float> lireFrequence(std::string_view texte, const DefinitionParametre& d)
{
    const auto morceaux = decouper(texte);
    if (!morceaux || !morceaux->nombre)
        return std::nullopt;
    const float n = *morceaux->nombre;
    const std::string& mot = morceaux->mot;
    if (mot == "hz")
        return n;
    if (mot == "khz" || mot == "k")
        return n * 1000.0f;
    if (!mot.empty())
        return std::nullopt;
    if (n < d.debut && n * 1000.0f >= d.debut && n * 1000.0f <= d.fin)
        return n * 1000.0f;
    return n;
}

std::optional<float> lireDecibels(std::string_view texte, const DefinitionParametre&)
{
    return nombreSuiviDe(texte, "db");
}

std::optional<float> lireHarmoniques(std::string_view texte, const DefinitionParametre& d)
{
    const auto morceaux = decouper(texte);
    if (morceaux && !morceaux->nombre && (morceaux->mot == "off" || morceaux->mot == "offdb"))
        return d.debut;
    return lireDecibels(texte, d);
}

std::optional<float> lireCaractere(std::string_view texte, const DefinitionParametre& d)
{
    const auto morceaux = decouper(texte);
    if (!morceaux)
        return std::nullopt;
    const std::string& mot = morceaux->mot;
    if (!morceaux->nombre)
    {
        if (mot == "even")
            return d.debut;
        if (mot == "odd")
            return d.fin;
        return std::nullopt;
    }
    const float n = *morceaux->nombre;
    if (mot.empty() || mot == "%" || mot == "odd" || mot == "%odd")
        return n;
    if (mot == "even" || mot == "%even")
        return d.fin - (n - d.debut);  // the share of even harmonics given: the rest is odd
    return std::nullopt;
}
}  // namespace corvide::traitement
