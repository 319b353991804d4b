/*
 * Shared helpers for the instance network: the base port read from the environment, a one-line
 * JSON writer, a guarded JSON reader, strict number reading, and one builder per message. Outgoing
 * messages start from creerMessage, which sets "type" first, and are turned into text by versJson.
 * Incoming payloads go through lireJson, which checks UTF-8 and nesting depth before the toolkit's
 * parser sees them; typeDe and lireNombre then read their members.
 */
#include "network/Reseau.h"

#include "network/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace corvide::reseau
{
int lirePortEssai(const char* texte) noexcept
{
    if (texte == nullptr)
        return portParDefaut;

    const char* c = texte;
    // Leading whitespace is skipped as strtol would skip it, so " 50000" reads as 50000.
    while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\f' || *c == '\v')
        ++c;

    bool negatif = false;
    if (*c == '+' || *c == '-')
        negatif = *c++ == '-';

    // Saturates well above any port, so that a long run of digits stays a
    // large number instead of wrapping round.
    long long valeur = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        valeur = std::min(valeur * 10 + (*c - '0'), 1000000LL);
    if (negatif)
        valeur = -valeur;

    // With six ports, 65530 is the largest base accepted (65530 + 5 = 65535). Values of 65531 and
    // up, 1024 and below, any negative value, and text with no digits (which reads as 0) all give
    // the default.
    if (valeur <= 1024 || valeur + nombreDePorts - 1 > 65535)
        return portParDefaut;
    return static_cast<int>(valeur);
}

int portReseau()
{
    // A function-local static is initialised once, even when the first calls race, so a later
    // change to the variable is never seen.
    static const int port = lirePortEssai(std::getenv("CORVIDE_PORT_ESSAI"));
    return port;
}

namespace
{
// Trailing zeros of a fixed-point text go, keeping one digit after the point.
juce::String raccourcir(const juce::String& texte)
{
    if (!texte.containsChar('.'))
        return texte;
    // "0.500000000000000" becomes "0.5"; "3.000" becomes "3.", and the zero put back gives "3.0".
    auto court = texte.trimCharactersAtEnd("0");
    return court.endsWithChar('.') ? court + "0" : court;
}

juce::String nombreJson(double d)
{
    if (!std::isfinite(d))
        return "null";

    // The framework writes integers as "40.0", large and tiny magnitudes in
    // scientific form with 15 decimals and the rest with up to 15 decimals,
    // except below 1 where it would write up to 20: those are cut to 15.
    const double a = std::abs(d);
    // The bounds are exclusive: 0.7 goes through the fixed-point path ("0.700000000000000",
    // shortened to "0.7"), while 1.0 and 0.00001 go to the framework's own text.
    if (a > 1.0e-5 && a < 1.0)
        return raccourcir(juce::String(d, 15));
    return juce::var(d).toString();
}

void ecrireTexte(juce::MemoryOutputStream& sortie, const juce::String& texte)
{
    sortie << '"';
    for (auto p = texte.getCharPointer(); !p.isEmpty();)
    {
        // getAndAdvance decodes one whole code point, so the switch sees characters rather than
        // single UTF-8 bytes.
        const juce::juce_wchar c = p.getAndAdvance();
        switch (c)
        {
            case '"':
                sortie << "\\\"";
                break;
            case '\\':
                sortie << "\\\\";
                break;
            case '\b':
                sortie << "\\b";
                break;
            case '\f':
                sortie << "\\f";
                break;
            case '\n':
                sortie << "\\n";
                break;
            case '\r':
                sortie << "\\r";
                break;
            case '\t':
                sortie << "\\t";
                break;
            default:
                if (c < 32)
                {
                    sortie << "\\u" << juce::String::toHexString(static_cast<int>(c)).paddedLeft('0', 4);
                }
                else
                {
                    // Four bytes hold any code point's UTF-8 form; only the bytes that code point
                    // needs are written, with no terminator.
                    char octets[4];
                    juce::CharPointer_UTF8 ecriture(octets);
                    ecriture.write(c);
                    sortie.write(octets, juce::CharPointer_UTF8::getBytesRequiredFor(c));
                }
                break;
        }
    }
    sortie << '"';
}

void ecrire(juce::MemoryOutputStream& sortie, const juce::var& v)
{
    if (v.isString())
    {
        ecrireTexte(sortie, v.toString());
    }
    else if (v.isBool())
    {
        sortie << (static_cast<bool>(v) ? "true" : "false");
    }
    else if (v.isInt() || v.isInt64())
    {
        // Integers are written by the value's own text, with no decimal point, unlike doubles.
        sortie << v.toString();
    }
    else if (v.isDouble())
    {
        sortie << nombreJson(static_cast<double>(v));
    }
    else if (const auto* tableau = v.getArray())
    {
        sortie << '[';
        for (int i = 0; i < tableau->size(); ++i)
        {
            if (i > 0)
                sortie << ", ";
            ecrire(sortie, tableau->getReference(i));
        }
        sortie << ']';
    }
    else if (auto* objet = v.getDynamicObject())
    {
        sortie << '{';
        // Properties come out in insertion order, which is why every message's "type" appears
        // first.
        const auto& proprietes = objet->getProperties();
        for (int i = 0; i < proprietes.size(); ++i)
        {
            if (i > 0)
                sortie << ", ";
            ecrireTexte(sortie, proprietes.getName(i).toString());
            sortie << ": ";
            ecrire(sortie, proprietes.getValueAt(i));
        }
        sortie << '}';
    }
    else
    {
        // Empty values, and the kinds JSON cannot carry (methods, binary data).
        sortie << "null";
    }
}
}  // namespace

int profondeurJson(const char* texte, size_t taille, int plafond) noexcept
{
    if (texte == nullptr)
        return 0;
    int profondeur = 0, plusProfond = 0;
    bool dansTexte = false;
    for (size_t i = 0; i < taille; ++i)
    {
        const char c = texte[i];
        if (dansTexte)
        {
            // Skipping the escaped character keeps "\"" from ending the string, so "[" inside a
            // string is never counted. An unterminated string makes the rest of the text count as
            // string.
            if (c == '\\')
                ++i;  // the escaped character, a quote included, is text
            else if (c == '"')
                dansTexte = false;
        }
        else if (c == '"')
        {
            dansTexte = true;
        }
        else if (c == '[' || c == '{')
        {
            plusProfond = std::max(plusProfond, ++profondeur);
            // An early return gives a value already above plafond, so a caller comparing with the
            // limit refuses the text without scanning the rest.
            if (plusProfond > plafond)
                return plusProfond;
        }
        else if ((c == ']' || c == '}') && profondeur > 0)
        {
            // Closers at depth 0 are ignored rather than driving the depth negative: "]]][[" still
            // reaches a depth of 2.
            --profondeur;
        }
    }
    return plusProfond;
}

juce::String versJson(const juce::var& valeur)
{
    juce::MemoryOutputStream sortie(256);
    ecrire(sortie, valeur);
    return sortie.toUTF8();
}

juce::var lireJson(const void* donnees, size_t taille)
{
    // Lengths are capped at the int maximum because the later conversion to text takes an int
    // length.
    if (donnees == nullptr || taille == 0 || taille > static_cast<size_t>(std::numeric_limits<int>::max()))
        return {};
    const auto* octets = static_cast<const char*>(donnees);
    // The toolkit's own UTF-8 check lets overlong forms through, which its
    // string code then miscounts.
    if (!utf8Valide(octets, taille) || profondeurJson(octets, taille) > profondeurMaximale)
        return {};
    return juce::JSON::parse(juce::String::fromUTF8(octets, static_cast<int>(taille)));
}

juce::String typeDe(const juce::var& message)
{
    // A message without "type", or a value that is not an object, yields a void whose text is "".
    return message["type"].toString();
}

std::optional<double> lireNombre(const juce::var& valeur)
{
    // An absent member reads as void, and so does a JSON null once parsed: both give 0.
    if (valeur.isVoid())
        return 0.0;
    // A JSON number too large for a double ("1e999") reads as infinite: it is
    // refused like the same text in a string, never taken as a range's end.
    if (valeur.isInt() || valeur.isInt64() || valeur.isDouble())
    {
        // A 64-bit integer above 2^53 loses precision as a double, but stays finite.
        const auto nombre = static_cast<double>(valeur);
        if (!std::isfinite(nombre))
            return std::nullopt;
        return nombre;
    }
    if (!valeur.isString())
        return std::nullopt;

    // Optional blanks, a sign, digits with at most one point, an exponent.
    const auto texte = valeur.toString().trim().toStdString();
    size_t i = 0;
    // Accepted: "-.5", "5.", "1e-3". Refused: ".", "1e", "0x10" (stopped at the x, so i != size)
    // and "" (no digits).
    if (i < texte.size() && (texte[i] == '+' || texte[i] == '-'))
        ++i;
    size_t chiffres = 0;
    for (; i < texte.size() && texte[i] >= '0' && texte[i] <= '9'; ++i)
        ++chiffres;
    if (i < texte.size() && texte[i] == '.')
        for (++i; i < texte.size() && texte[i] >= '0' && texte[i] <= '9'; ++i)
            ++chiffres;
    if (chiffres == 0)
        return std::nullopt;
    if (i < texte.size() && (texte[i] == 'e' || texte[i] == 'E'))
    {
        ++i;
        if (i < texte.size() && (texte[i] == '+' || texte[i] == '-'))
            ++i;
        size_t exposant = 0;
        for (; i < texte.size() && texte[i] >= '0' && texte[i] <= '9'; ++i)
            ++exposant;
        if (exposant == 0)
            return std::nullopt;
    }
    if (i != texte.size())
        return std::nullopt;
    // The toolkit's reading ignores the C locale's decimal separator.
    const double nombre = juce::String(texte).getDoubleValue();
    // A string such as "1e999" passes the syntax check but reads as infinite, and is refused here.
    if (!std::isfinite(nombre))
        return std::nullopt;
    return nombre;
}

juce::var creerMessage(const char* type)
{
    auto* objet = new juce::DynamicObject();
    objet->setProperty("type", type);
    return juce::var(objet);
}

juce::var messageBienvenue()
{
    return creerMessage("bienvenue");
}

juce::var messagePiste(const juce::String& piste)
{
    auto message = creerMessage("piste");
    message.getDynamicObject()->setProperty("piste", piste);
    return message;
}

juce::var messageParametres(const juce::var& liste)
{
    auto message = creerMessage("parametres");
    message.getDynamicObject()->setProperty("parametres", liste);
    return message;
}

juce::var messageMesures(float entreeDb, float harmoniquesDb, float ecouteDb, const char* modeleEcoute)
{
    auto message = creerMessage("mesures");
    auto* objet = message.getDynamicObject();
    objet->setProperty("entree", static_cast<double>(entreeDb));
    objet->setProperty("harmoniques", static_cast<double>(harmoniquesDb));
    // Both conditions are needed: with the default NaN and no model name, the two members are left
    // out entirely.
    if (std::isfinite(ecouteDb) && modeleEcoute != nullptr)
    {
        objet->setProperty("ecoute", static_cast<double>(ecouteDb));
        objet->setProperty("modeleEcoute", juce::String(modeleEcoute));
    }
    return message;
}

juce::var messageEcouter(bool actif)
{
    auto message = creerMessage("ecouter");
    message.getDynamicObject()->setProperty("actif", actif);
    return message;
}

juce::var messageReglerBrut(const juce::String& parametre, double brut)
{
    auto message = creerMessage("regler");
    auto* objet = message.getDynamicObject();
    objet->setProperty("parametre", parametre);
    objet->setProperty("brut", brut);
    return message;
}

// Both setters send type "regler"; the receiver tells them apart by whether the message carries
// "brut" or "valeur".
juce::var messageReglerValeur(const juce::String& parametre, double valeur)
{
    auto message = creerMessage("regler");
    auto* objet = message.getDynamicObject();
    objet->setProperty("parametre", parametre);
    objet->setProperty("valeur", valeur);
    return message;
}
}  // namespace corvide::reseau
