// What the command-line leader reads on its standard input and prints.

#include "network/Reseau.h"
#include "tools/leader/Commandes.h"

#include <gtest/gtest.h>

using namespace corvide::meneur;

namespace
{
TEST(CommandesDuMeneur, Lecture)
{
    struct Cas
    {
        const char* ligne;
        bool lue;
        bool erreur;
        const char* message;  // the message a "regler" sends
    };
    // Blank or whitespace-only lines give no command and no error; malformed lines give no command
    // but an error. Tabs and extra spaces between words are accepted, "1e3" is read as 1000, and
    // nan, inf, a trailing word or a mode other than brut or valeur are refused.
    const Cas cas[] = {
        {"regler 2 drive brut 75", true, false, R"({"type": "regler", "parametre": "drive", "brut": 75.0})"},
        {"  regler\t3f2a  mix valeur 0.25 ", true, false, R"({"type": "regler", "parametre": "mix", "valeur": 0.25})"},
        {"regler 1 sub brut -12.5", true, false, R"({"type": "regler", "parametre": "sub", "brut": -12.5})"},
        {"regler 1 ton brut 1e3", true, false, R"({"type": "regler", "parametre": "ton", "brut": 1000.0})"},
        {"", false, false, nullptr},
        {"   ", false, false, nullptr},
        {"regler 1 drive brut", false, true, nullptr},
        {"regler 1 drive brut 75 encore", false, true, nullptr},
        {"regler 1 drive normal 0.5", false, true, nullptr},
        {"regler 1 drive brut 7x", false, true, nullptr},
        {"regler 1 drive brut nan", false, true, nullptr},
        {"regler 1 drive brut inf", false, true, nullptr},
        {"reglez 1 drive brut 1", false, true, nullptr},
        {"quitter maintenant", false, true, nullptr},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.ligne);
        // Pre-filling the error proves that lireCommande empties it whenever there is no error,
        // rather than leaving it as it was.
        juce::String erreur = "reste";
        const auto commande = lireCommande(c.ligne, erreur);
        // ASSERT, not EXPECT, so that a line wrongly left unread stops here before the command is
        // dereferenced.
        ASSERT_EQ(commande.has_value(), c.lue);
        EXPECT_EQ(erreur.isNotEmpty(), c.erreur);
        if (commande)
        {
            EXPECT_EQ(commande->sorte, Commande::Sorte::regler);
            // The message is compared as JSON text, so a whole raw value must print as "75.0".
            EXPECT_EQ(corvide::reseau::versJson(messageDe(*commande)), c.message);
        }
    }

    juce::String erreur;
    // "quitter" alone is a command, while "quitter maintenant" above is an error.
    const auto quitter = lireCommande("quitter", erreur);
    ASSERT_TRUE(quitter);
    EXPECT_EQ(quitter->sorte, Commande::Sorte::quitter);
}

TEST(CommandesDuMeneur, DesignationDesMembres)
{
    // Maps member numbers to ids; an empty id stands for a member not yet identified.
    const std::map<int, juce::String> ids{
        {1, "3f2a0000000040008000000000000001"},
        {2, "3f2b0000000040008000000000000002"},
        {4, ""},  // connected, no greeting yet
    };
    struct Cas
    {
        const char* designation;
        int membre;
    };
    // A designation names a member by its number, its whole id or an unambiguous id prefix; no
    // match, a shared prefix or an empty designation gives 0.
    const Cas cas[] = {
        {"1", 1},
        {"4", 4},
        {"3", 0},                                 // no such number
        {"3f2b0000000040008000000000000002", 2},  // a whole id
        {"3f2a", 1},                              // the start of exactly one id
        {"3f2", 0},                               // the start of two
        {"ffff", 0},
        {"", 0},
    };
    for (const auto& c : cas)
        EXPECT_EQ(trouverMembre(c.designation, ids), c.membre) << c.designation;
}

TEST(CommandesDuMeneur, LignesDeSortie)
{
    // The var built from this pointer keeps the object alive through reference counting.
    auto* bonjour = new juce::DynamicObject();
    bonjour->setProperty("type", "piste");
    bonjour->setProperty("piste", juce::String(juce::CharPointer_UTF8("Basse \xc3\xa9")));
    // The accented character must come out as raw UTF-8 in the line, not escaped.
    EXPECT_EQ(ligneMessage(3, "abc", juce::var(bonjour)),
              juce::String(
                  juce::CharPointer_UTF8(R"({"membre": 3, "id": "abc", "message": {"type": "piste", "piste": "Basse )"
                                         "\xc3\xa9"
                                         R"("}})")));
    // An empty message prints as null, and an empty id is kept as "".
    EXPECT_EQ(ligneMessage(1, "", juce::var()), R"({"membre": 1, "id": "", "message": null})");
    EXPECT_EQ(ligneEvenement(2, "", "arrivee"), R"({"membre": 2, "id": "", "evenement": "arrivee"})");
}
}  // namespace
