// The network's shared rules: the base port, the JSON text of the messages
// and how payloads are read.

#include "Banc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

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
        {nullptr, 47860},         // unset
        {"", 47860},              // empty
        {"abc", 47860},           // no digits
        {"-5", 47860},            // negative
        {"1024", 47860},          // not above 1024
        {"1025", 1025},           // the first value that replaces the default
        {"  48000abc", 48000},    // leading blanks, digits, then letters
        {"\t+48001", 48001},      // a tab and a plus sign
        {"- 48000", 47860},       // a sign must touch the digits
        {"65530", 65530},         // the last base whose six ports all exist
        {"65531", 47860},         // P + 5 would not be a port
        {"99999999999999999999", 47860},
    };
    for (const auto& c : cas)
        EXPECT_EQ(lirePortEssai(c.texte), c.port) << (c.texte == nullptr ? "(unset)" : c.texte);
}

TEST(ReseauPort, LuUneFoisParProcessus)
{
    const int base = ombrelle::essais::basePorts();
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
    using ombrelle::essais::objet;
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
        bool vide; // read as an empty value
        const char* type;
    };
    const Cas cas[] = {
        {R"({"type": "regler", "parametre": "drive"})", false, "regler"},
        {" \n{\"type\":\"bienvenue\"}", false, "bienvenue"},
        {"pas du json", true, ""},
        {R"({"type": "regler")", true, ""},    // cut short
        {"42", true, ""},                       // a bare value
        {"[1, 2]", false, ""},                  // an array has no type
        {R"({"type": 5})", false, "5"},         // read as text
        {R"({"genre": "regler"})", false, ""},
        {std::string("{\"type\": \"x\xff\"}"), true, ""}, // not UTF-8
        {std::string("{\"type\": \"piste\", \"piste\": \"\xc3\xa9\"}"), false, "piste"},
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
} // namespace
