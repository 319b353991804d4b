// The network's shared rules: the base port, the JSON text of the messages
// and how payloads are read.

#include "tests/network/Montage.h"

#include "network/Canal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdlib>
#include <limits>
#include <optional>

using namespace corvide::reseau;

namespace
{
TEST(ReseauPort, ReglesDeLaVariable)
{
    struct Cas
    {
        const char* texte;
        int port;
    };
    const Cas cas[] = {
        {nullptr, 47860},       // unset
        {"", 47860},            // empty
        {"abc", 47860},         // no digits
        {"-5", 47860},          // negative
        {"1024", 47860},        // not above 1024
        {"1025", 1025},         // the first value that replaces the default
        {"  48000abc", 48000},  // leading blanks, digits, then letters
        {"\t+48001", 48001},    // a tab and a plus sign
        {"- 48000", 47860},     // a sign must touch the digits
        {"65530", 65530},       // the last base whose six ports all exist
        {"65531", 47860},       // P + 5 would not be a port
        {"99999999999999999999", 47860},
    };
    for (const auto& c : cas)
        EXPECT_EQ(lirePortEssai(c.texte), c.port) << (c.texte == nullptr ? "(unset)" : c.texte);
}

TEST(ReseauPort, LuUneFoisParProcessus)
{
    const int base = corvide::essais::basePorts();
    ASSERT_GT(base, 1024);
    EXPECT_EQ(portReseau(), base);

    // A later change of the environment has no effect.
#ifdef _WIN32
    _putenv_s("CORVIDE_PORT_ESSAI", "1025");
#else
    setenv("CORVIDE_PORT_ESSAI", "1025", 1);
#endif
    EXPECT_EQ(portReseau(), base);
}

TEST(ReseauJson, FormesDesValeurs)
{
    using corvide::essais::objet;
    struct Cas
    {
        juce::var valeur;
        const char* texte;
    };
    const Cas cas[] = {
        {40.0, "40.0"},
        {-150.0, "-150.0"},
        {0.0, "0.0"},
        {120.5, "120.5"},
        {0.5, "0.5"},
        // A float widened to double, below 1: cut to 15 decimals.
        {static_cast<double>(0.4f), "0.400000005960464"},
        {static_cast<double>(0.39f), "0.389999985694885"},
        {0.00006, "0.00006"},
        {1.0e-7, "1.0e-7"},
        {1234567.0, "1.234567e6"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {7, "7"},
        {2147483647, "2147483647"},
        {true, "true"},
        {juce::var(), "null"},
        {juce::String(juce::CharPointer_UTF8("Basse \xc3\xa9t\xc3\xa9 \xe2\x80\x94 808")),
         "\"Basse \xc3\xa9t\xc3\xa9 \xe2\x80\x94 808\""},
        {juce::String("a\"b\\c\nd\te\rf\bg\fh") + juce::String::charToString(1) + juce::String::charToString(0x1f),
         "\"a\\\"b\\\\c\\nd\\te\\rf\\bg\\fh\\u0001\\u001f\""},
        {juce::Array<juce::var>{1, "x", juce::Array<juce::var>{}}, "[1, \"x\", []]"},
        {objet({{"b", 1}, {"a", juce::Array<juce::var>{2.5, 3}}, {"c", objet({})}}),
         "{\"b\": 1, \"a\": [2.5, 3], \"c\": {}}"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(versJson(c.valeur), juce::String(juce::CharPointer_UTF8(c.texte)));
}

TEST(ReseauJson, MessagesEtOrdreDeLeursMembres)
{
    struct Cas
    {
        juce::var message;
        const char* texte;
    };
    const Cas cas[] = {
        {messageBienvenue(), R"({"type": "bienvenue"})"},
        {messagePiste("Basse"), R"({"type": "piste", "piste": "Basse"})"},
        {messageMesures(0.0f, -150.0f), R"({"type": "mesures", "entree": 0.0, "harmoniques": -150.0})"},
        {messageEcouter(true), R"({"type": "ecouter", "actif": true})"},
        {messageMesures(-6.0f, -20.0f, 5.5f, "phone"),
         R"({"type": "mesures", "entree": -6.0, "harmoniques": -20.0, "ecoute": 5.5, "modeleEcoute": "phone"})"},
        {messageMesures(-6.0f, -20.0f, std::numeric_limits<float>::quiet_NaN(), "phone"),
         R"({"type": "mesures", "entree": -6.0, "harmoniques": -20.0})"},
        {messageParametres(juce::Array<juce::var>{}), R"({"type": "parametres", "parametres": []})"},
        {messageReglerBrut("drive", 75.0), R"({"type": "regler", "parametre": "drive", "brut": 75.0})"},
        {messageReglerValeur("mix", 0.25), R"({"type": "regler", "parametre": "mix", "valeur": 0.25})"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(versJson(c.message), c.texte);

    EXPECT_EQ(versJson(messageBienvenue()).getNumBytesAsUTF8(), 21u);
}

TEST(ReseauJson, LectureDesCharges)
{
    struct Cas
    {
        std::string octets;
        bool vide;  // read as an empty value
        const char* type;
    };
    const Cas cas[] = {
        {R"({"type": "regler", "parametre": "drive"})", false, "regler"},
        {" \n{\"type\":\"bienvenue\"}", false, "bienvenue"},
        {"pas du json", true, ""},
        {R"({"type": "regler")", true, ""},  // cut short
        {"42", true, ""},                    // a bare value
        {"[1, 2]", false, ""},               // an array has no type
        {R"({"type": 5})", false, "5"},      // read as text
        {R"({"genre": "regler"})", false, ""},
        {std::string("{\"type\": \"x\xff\"}"), true, ""},  // not UTF-8
        {std::string("{\"type\": \"piste\", \"piste\": \"\xc3\xa9\"}"), false, "piste"},
        // An overlong form of "/" (C1 AF) is not UTF-8, though the toolkit's
        // own check lets it through.
        {std::string("{\"type\": \"piste\", \"piste\": \"\xc1\xaf\"}"), true, ""},
        // A surrogate written in UTF-8 (ED A0 80).
        {std::string("{\"type\": \"piste\", \"piste\": \"\xed\xa0\x80\"}"), true, ""},
    };
    for (const auto& c : cas)
    {
        const auto message = lireJson(c.octets.data(), c.octets.size());
        EXPECT_EQ(message.isVoid(), c.vide) << c.octets;
        EXPECT_EQ(typeDe(message), c.type) << c.octets;
    }
    EXPECT_EQ(typeDe(lireJson(nullptr, 0)), "");
    EXPECT_EQ(static_cast<double>(lireJson("x", 1)["brut"]), 0.0);
}

std::string imbrique(int profondeur, const std::string& coeur = "1")
{
    return std::string(static_cast<size_t>(profondeur), '[') + coeur
           + std::string(static_cast<size_t>(profondeur), ']');
}

TEST(ReseauJson, ProfondeurLimiteeAvantLAnalyse)
{
    struct Cas
    {
        std::string texte;
        int profondeur;
    };
    const Cas cas[] = {
        {"", 0},
        {R"({"type": "bienvenue"})", 1},
        {R"({"parametres": [{"id": "drive"}]})", 3},
        // Brackets inside strings count for nothing, escaped quotes included.
        {R"({"piste": "[[808]]"})", 1},
        {R"({"piste": "a\"[[{{", "x": [1]})", 2},
        {R"({"piste": "\\", "x": [[1]]})", 3},
        {R"(["]]]]", "{{{"])", 1},
        // A closing bracket too many does not go below 0.
        {"]]][[1]]", 2},
        {imbrique(profondeurMaximale), profondeurMaximale},
    };
    for (const auto& c : cas)
        EXPECT_EQ(profondeurJson(c.texte.data(), c.texte.size()), c.profondeur) << c.texte;

    // Counting stops once past the limit: a hundred thousand brackets cost one
    // step past it.
    const auto abime = std::string(100000, '[');
    EXPECT_EQ(profondeurJson(abime.data(), abime.size()), profondeurMaximale + 1);

    // Just under the limit the payload is read; past it, and far past it
    // (enough to run the parser's recursion off the stack), it is not.
    const auto permis = imbrique(profondeurMaximale);
    EXPECT_FALSE(lireJson(permis.data(), permis.size()).isVoid());
    for (const auto& refuse : {imbrique(profondeurMaximale + 1), imbrique(100000), abime})
        EXPECT_TRUE(lireJson(refuse.data(), refuse.size()).isVoid()) << refuse.size();

    const std::string piste = R"({"type": "piste", "piste": "[[808]]"})";
    EXPECT_EQ(lireJson(piste.data(), piste.size())["piste"].toString(), "[[808]]");
}

TEST(ReseauJson, NombresDesMessages)
{
    struct Cas
    {
        juce::var valeur;
        std::optional<double> nombre;
    };
    auto tableau = juce::var(juce::Array<juce::var>{1.0});
    const Cas cas[] = {
        {0.25, 0.25},
        {7, 7.0},
        {juce::var(static_cast<juce::int64>(1) << 40), 1099511627776.0},
        {-1.0e300, -1.0e300},
        // Null reads as an absent member: 0.
        {juce::var(), 0.0},
        {"0.7", 0.7},
        {" -12.5 ", -12.5},
        {"1e3", 1000.0},
        {"+.5", 0.5},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"0.7abc", std::nullopt},
        {"1e", std::nullopt},
        {".", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        // A number that is not finite is refused in either form.
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"0x10", std::nullopt},
        {true, std::nullopt},
        {false, std::nullopt},
        {tableau, std::nullopt},
        {corvide::essais::objet({{"x", 1}}), std::nullopt},
    };
    for (const auto& c : cas)
        EXPECT_EQ(lireNombre(c.valeur), c.nombre) << versJson(c.valeur);

    // As a leader sends them: a JSON number that overflows a double reads as
    // infinite and is refused, as the same text in a string is.
    const std::pair<const char*, std::optional<double>> textes[] = {
        {R"({"valeur": 1e999})", std::nullopt},
        {R"({"valeur": -1e999})", std::nullopt},
        {R"({"valeur": "1e999"})", std::nullopt},
        {R"({"valeur": 1e300})", 1e300},
    };
    for (const auto& [texte, nombre] : textes)
    {
        const std::string json = texte;
        EXPECT_EQ(lireNombre(lireJson(json.data(), json.size())["valeur"]), nombre) << texte;
    }
}

TEST(ReseauTrames, DecoupageEtTramesRefusees)
{
    using corvide::essais::PairBrut;
    const auto a = PairBrut::trame(R"({"type": "a"})");
    const auto b = PairBrut::trame(R"({"type": "bb"})");
    const auto flux = PairBrut::suite({a, PairBrut::entete(nombreMagique, 0), PairBrut::entete(nombreMagique, -8), b});

    // Whatever the cuts, the same payloads come out.
    for (const size_t morceau : {size_t{1}, size_t{3}, size_t{8}, size_t{9}, flux.getSize()})
    {
        SCOPED_TRACE(morceau);
        LecteurTrames lecteur;
        std::vector<std::string> charges;
        const auto* octets = static_cast<const char*>(flux.getData());
        for (size_t i = 0; i < flux.getSize(); i += morceau)
            ASSERT_TRUE(lecteur.ajouter(octets + i, std::min(morceau, flux.getSize() - i), charges));
        EXPECT_EQ(charges, (std::vector<std::string>{R"({"type": "a"})", R"({"type": "bb"})"}));
    }

    struct Cas
    {
        const char* nom;
        juce::MemoryBlock octets;
        size_t avant;  // payloads delivered before the bad frame
    };
    const Cas cas[] = {
        {"mauvais nombre magique", PairBrut::suite({a, PairBrut::trame("{}", 0x43525655), b}), 1},
        {"2^31-1 octets annonces", PairBrut::suite({a, PairBrut::entete(nombreMagique, 0x7FFFFFFF), b}), 1},
        {"juste au-dela du plafond", PairBrut::entete(nombreMagique, longueurMaximale + 1), 0},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        LecteurTrames lecteur;
        std::vector<std::string> charges;
        EXPECT_FALSE(lecteur.ajouter(static_cast<const char*>(c.octets.getData()), c.octets.getSize(), charges));
        EXPECT_TRUE(lecteur.estMauvais());
        EXPECT_EQ(charges.size(), c.avant);
        // Bad for good: nothing more is read.
        EXPECT_FALSE(lecteur.ajouter(static_cast<const char*>(a.getData()), a.getSize(), charges));
        EXPECT_EQ(charges.size(), c.avant);
    }

    // A frame at the cap itself is a frame.
    LecteurTrames lecteur;
    std::vector<std::string> charges;
    const auto tete = PairBrut::entete(nombreMagique, longueurMaximale);
    ASSERT_TRUE(lecteur.ajouter(static_cast<const char*>(tete.getData()), tete.getSize(), charges));
    const std::string charge(static_cast<size_t>(longueurMaximale), ' ');
    ASSERT_TRUE(lecteur.ajouter(charge.data(), charge.size(), charges));
    ASSERT_EQ(charges.size(), 1u);
    EXPECT_EQ(charges[0].size(), static_cast<size_t>(longueurMaximale));
}
}  // namespace
