#include "processor/Etat.h"

#include "network/Utf8.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace corvide::etat
{
namespace
{
constexpr std::uint32_t nombreMagique = 0x21324356;  // "VC2!" read little-endian

// A saved state nests two levels (the root and its PARAM children). Deeper
// documents are refused: the tree is freed recursively, and a block of
// nested elements should not exhaust the host's stack.
constexpr std::size_t profondeurMax = 32;

std::uint32_t lireEntier(const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
           | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The toolkit's binary text is "<size>.<characters>", and its decoder first
// allocates whatever size the text announces: "2000000000.A" would make the
// host allocate 2 GB. Only a size of 1 or more that the characters after the
// dot can actually fill is decoded; any other value stays text under its
// full name, as an undecodable one does. (Empty blocks are kept out too: the
// toolkit compares two of them with a null pointer.)
bool base64Plausible(const char* texte) noexcept
{
    std::uint64_t taille = 0;
    std::size_t chiffres = 0;
    const char* c = texte;
    for (; *c >= '0' && *c <= '9'; ++c)
    {
        if (++chiffres > 10)
            return false;
        taille = taille * 10 + static_cast<std::uint64_t>(*c - '0');
    }
    if (chiffres == 0 || *c != '.' || taille == 0)
        return false;
    const std::uint64_t caracteres = std::strlen(c + 1);
    return taille <= (caracteres * 6 + 7) / 8;
}

// The toolkit reads a number's exponent into an int without a bound, so
// "1e4000000000" overflows it (undefined behaviour, found by fuzzing). An
// exponent with more than five significant digits is written as 99999 with
// its sign before the toolkit sees it: the number reads the same (infinite or
// zero, or as good as) and the overflow cannot happen. The syntax followed is
// the toolkit's: blanks, a sign, digits with one point, then e or E, a sign
// and digits.
std::string exposantBorne(const char* texte)
{
    std::string t(texte);
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r')))
        ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    bool point = false, chiffres = false;
    for (; i < t.size(); ++i)
    {
        if (t[i] >= '0' && t[i] <= '9')
            chiffres = true;
        else if (t[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (!chiffres || i >= t.size() || (t[i] != 'e' && t[i] != 'E'))
        return t;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    const std::size_t debut = i;
    std::size_t significatif = i;
    while (significatif < t.size() && t[significatif] == '0')
        ++significatif;
    std::size_t fin = significatif;
    while (fin < t.size() && t[fin] >= '0' && t[fin] <= '9')
        ++fin;
    if (fin - significatif > 5)
        t.replace(debut, fin - debut, "99999");
    return t;
}

// Builds the tree from expat's events, as the toolkit turns an XML element
// into a value tree: the tag is the type, each attribute a property (an
// attribute "base64:x" whose value decodes becomes the binary property "x"),
// child elements children in order, text ignored.
class Constructeur
{
public:
    explicit Constructeur(XML_Parser p) : analyseur(p) {}

    static void XMLCALL debut(void* moi, const XML_Char* nom, const XML_Char** attributs)
    {
        static_cast<Constructeur*>(moi)->ouvrir(nom, attributs);
    }

    static void XMLCALL fin(void* moi, const XML_Char*)
    {
        auto* c = static_cast<Constructeur*>(moi);
        if (!c->pile.empty())
            c->pile.pop_back();
    }

    // A saved state holds no comment, processing instruction, CDATA section
    // or document type: a block with one is not a state this plug-in wrote.
    // Refusing the document type also keeps entity declarations out.
    static void XMLCALL refusCommentaire(void* moi, const XML_Char*) { static_cast<Constructeur*>(moi)->refuser(); }
    static void XMLCALL refusInstruction(void* moi, const XML_Char*, const XML_Char*)
    {
        static_cast<Constructeur*>(moi)->refuser();
    }
    static void XMLCALL refusCdata(void* moi) { static_cast<Constructeur*>(moi)->refuser(); }
    static void XMLCALL refusDoctype(void* moi, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<Constructeur*>(moi)->refuser();
    }

    juce::ValueTree racine;
    bool refuse = false;

private:
    void refuser() noexcept
    {
        refuse = true;
        XML_StopParser(analyseur, XML_FALSE);
    }

    void ouvrir(const XML_Char* nom, const XML_Char** attributs) noexcept
    {
        if (refuse)
            return;
        if (pile.size() >= profondeurMax)
        {
            refuser();
            return;
        }
        // The toolkit may throw (an allocation); nothing may cross expat's C
        // frames, so a failure refuses the block.
        try
        {
            juce::ValueTree element{juce::Identifier(juce::String::fromUTF8(nom))};
            for (auto** a = attributs; a[0] != nullptr; a += 2)
            {
                auto propriete = juce::String::fromUTF8(a[0]);
                juce::var valeur(propriete == "value" ? juce::String::fromUTF8(exposantBorne(a[1]).c_str())
                                                      : juce::String::fromUTF8(a[1]));
                if (propriete.startsWith("base64:") && base64Plausible(a[1]))
                {
                    juce::MemoryBlock binaire;
                    if (binaire.fromBase64Encoding(valeur.toString()))
                    {
                        propriete = propriete.substring(7);
                        valeur = juce::var(std::move(binaire));
                    }
                }
                // expat refuses two attributes of one name, but "base64:x"
                // and "x" would give two values to one property: the
                // parameters would load from one and save from the other.
                // A property without a name could not be written back.
                const auto brut = juce::String::fromUTF8(a[0]);
                const auto sansPrefixe = brut.startsWith("base64:") ? brut.substring(7) : brut;
                if (sansPrefixe.isEmpty() || dejaVu(attributs, a, sansPrefixe))
                {
                    refuser();
                    return;
                }
                element.setProperty(juce::Identifier(propriete), valeur, nullptr);
            }
            if (pile.empty())
                racine = element;
            else
                pile.back().appendChild(element, nullptr);
            pile.push_back(element);
        }
        catch (...)
        {
            refuser();
        }
    }

    // True if an attribute before `courant` has the same name once a
    // "base64:" prefix is set aside.
    static bool dejaVu(const XML_Char** attributs, const XML_Char** courant, const juce::String& nom)
    {
        for (auto** a = attributs; a != courant; a += 2)
        {
            auto autre = juce::String::fromUTF8(a[0]);
            if (autre.startsWith("base64:"))
                autre = autre.substring(7);
            if (autre == nom)
                return true;
        }
        return false;
    }

    XML_Parser analyseur;
    std::vector<juce::ValueTree> pile;
};

struct LibererAnalyseur
{
    void operator()(XML_Parser p) const noexcept { XML_ParserFree(p); }
};

// Whether a saved value stays finite as the float a parameter holds. The
// narrowing rounds to nearest (IEEE), so a value just past the float's largest
// rounds back to it and only a value beyond that becomes infinite.
bool finiEnFloat(double valeur) noexcept
{
    return std::isfinite(valeur) && std::isfinite(static_cast<float>(valeur));
}
}  // namespace

juce::ValueTree lire(const void* donnees, std::size_t taille, const juce::String& racine)
{
    // The header: the magic number, then the text's length L, read as a
    // signed value. A block shorter than L is read up to its end.
    if (donnees == nullptr || taille <= 8)
        return {};
    const auto* octets = static_cast<const unsigned char*>(donnees);
    if (lireEntier(octets) != nombreMagique)
        return {};
    const auto longueur = static_cast<std::int32_t>(lireEntier(octets + 4));
    if (longueur <= 0)
        return {};
    const auto* texte = reinterpret_cast<const char*>(octets + 8);
    const std::size_t disponible = std::min(static_cast<std::size_t>(longueur), taille - 8);

    // The text ends at its first zero byte, if any: what follows one was
    // never part of a state.
    const auto* zero = static_cast<const char*>(std::memchr(texte, 0, disponible));
    const std::size_t n = zero != nullptr ? static_cast<std::size_t>(zero - texte) : disponible;

    // Strict UTF-8 before anything turns the bytes into text: the toolkit's
    // string code miscounts overlong forms and writes past its buffers.
    if (!corvide::reseau::utf8Valide(texte, n))
        return {};

    // UTF-8 whatever the declaration says: the block is always UTF-8.
    std::unique_ptr<XML_ParserStruct, LibererAnalyseur> analyseur(XML_ParserCreate("UTF-8"));
    if (analyseur == nullptr)
        return {};
    Constructeur constructeur(analyseur.get());
    XML_SetUserData(analyseur.get(), &constructeur);
    XML_SetElementHandler(analyseur.get(), &Constructeur::debut, &Constructeur::fin);
    XML_SetCommentHandler(analyseur.get(), &Constructeur::refusCommentaire);
    XML_SetProcessingInstructionHandler(analyseur.get(), &Constructeur::refusInstruction);
    XML_SetStartCdataSectionHandler(analyseur.get(), &Constructeur::refusCdata);
    XML_SetStartDoctypeDeclHandler(analyseur.get(), &Constructeur::refusDoctype);

    if (XML_Parse(analyseur.get(), texte, static_cast<int>(n), XML_TRUE) != XML_STATUS_OK || constructeur.refuse)
        return {};

    auto arbre = constructeur.racine;
    if (!arbre.isValid() || !arbre.getType().toString().equalsIgnoreCase(racine))
        return {};

    // A value that reads as NaN or infinite ("nan", "inf", "1e999") would put
    // its parameter out of its range: such a value counts as absent, so that
    // parameter takes its default like one without a PARAM. A parameter holds
    // a float, so the value is judged once narrowed to one: "1e39" is finite
    // as a double and infinite as the float it becomes.
    for (auto enfant : arbre)
        if (enfant.hasProperty("value") && !finiEnFloat(static_cast<double>(enfant.getProperty("value"))))
            enfant.removeProperty("value", nullptr);
    return arbre;
}

void ecrire(const juce::ValueTree& arbre, juce::MemoryBlock& bloc)
{
    if (const auto xml = arbre.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, bloc);
}

juce::ValueTree copieComplete(juce::AudioProcessorValueTreeState& parametres)
{
    auto copie = parametres.copyState();
    for (auto* p : parametres.processor.getParameters())
    {
        const auto* r = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (r == nullptr)
            continue;
        const auto* valeur = parametres.getRawParameterValue(r->paramID);
        if (valeur == nullptr)
            continue;
        auto enfant = copie.getChildWithProperty("id", r->paramID);
        if (!enfant.isValid())
        {
            enfant = juce::ValueTree("PARAM");
            enfant.setProperty("id", r->paramID, nullptr);
            copie.appendChild(enfant, nullptr);
        }
        enfant.setProperty("value", valeur->load(), nullptr);
    }
    return copie;
}
}  // namespace corvide::etat
