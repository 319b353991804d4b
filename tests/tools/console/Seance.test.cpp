// The console's view of the session: what it keeps of the members' messages.

#include "tests/tools/console/Essais.h"
#include "tools/console/Seance.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvide::console;
using namespace corvide::essais;

TEST(Seance, KeepsOnlyCheckedParameterEntries)
{
    juce::Array<juce::var> liste{
        parametre("drive", "Drive", 0.4, "40 %"),
        juce::var(3),
        juce::var("drive"),
        objet({{"nom", "Sans id"}, {"valeur", 0.5}}),
        objet({{"id", 12}, {"nom", "Id numerique"}}),
        objet({{"id", "haut"},
               {"nom", juce::String::repeatedString("n", 300)},
               {"valeur", 1.7},
               {"texte", juce::String::repeatedString("t", 300)},
               {"pas", -4}}),
        objet({{"id", "bas"}, {"valeur", -0.5}, {"texte", 42}}),
        objet({{"id", "texte"}, {"valeur", "0.5"}}),
        objet({{"id", "infini"}, {"valeur", std::numeric_limits<double>::infinity()}}),
    };
    // Only entries that are objects with a string id are kept: drive, haut, bas, texte and infini,
    // in that order; the number, the bare string, the entry without id and the one with a numeric
    // id are dropped.
    const auto lus = lireParametres(liste);
    ASSERT_EQ(lus.size(), 5u);

    EXPECT_EQ(lus[0].id, "drive");
    EXPECT_EQ(lus[0].nom, "Drive");
    EXPECT_DOUBLE_EQ(lus[0].valeur, 0.4);
    EXPECT_EQ(lus[0].texte, "40 %");

    // Name and text are cut to their limits, the value 1.7 is brought down to 1.0, and the
    // negative step becomes 0.
    EXPECT_EQ(lus[1].id, "haut");
    EXPECT_EQ(lus[1].nom.length(), longueurNomMax);
    EXPECT_EQ(lus[1].texte.length(), longueurCourteMax);
    EXPECT_DOUBLE_EQ(lus[1].valeur, 1.0);
    EXPECT_EQ(lus[1].pas, 0);

    // bas: the value -0.5 is raised to 0.0, and the numeric text 42 becomes empty.
    EXPECT_DOUBLE_EQ(lus[2].valeur, 0.0);
    EXPECT_EQ(lus[2].texte, "");
    // The string "0.5" is not read as a number, and infinity becomes 0.0 as well.
    EXPECT_DOUBLE_EQ(lus[3].valeur, 0.0);
    EXPECT_DOUBLE_EQ(lus[4].valeur, 0.0);

    // A string, even one that reads as an array, and an object that is not an array both yield no
    // entries.
    EXPECT_TRUE(lireParametres(juce::var("[]")).empty());
    EXPECT_TRUE(lireParametres(objet({{"id", "drive"}})).empty());

    juce::Array<juce::var> longue;
    for (int i = 0; i < 100; ++i)
        longue.add(parametre("p", "P", 0.5, "50 %"));
    // A hundred entries are cut to parametresMax.
    EXPECT_EQ(lireParametres(longue).size(), static_cast<size_t>(parametresMax));
}

TEST(Seance, FollowsMembersFromArrivalToDeparture)
{
    Seance seance;
    // A message from a member the leader never announced changes nothing.
    seance.message(5, bonjour("Fantome"));
    EXPECT_TRUE(seance.instances().empty());

    seance.arrivee(1);
    Seance::Curseur curseur;
    // Each call returns the events since the cursor and moves it on, so a second call with nothing
    // new returns an empty string.
    auto flux = seance.evenements(curseur);
    // Before its "bonjour" a member is not shown.
    EXPECT_EQ(flux.find("event: instance"), std::string::npos);
    EXPECT_FALSE(seance.connait(1, "drive"));

    // Measurements that come before the bonjour are kept: once it arrives, entree shows 500
    // brought down to 60 and the text harmoniques read as -150.
    seance.message(1, objet({{"type", "mesures"}, {"entree", 500.0}, {"harmoniques", "fort"}}));
    // A 500-character track name is cut to longueurTexteMax.
    seance.message(1, bonjour(juce::String::repeatedString("p", 500)));
    // connait() answers from the parameter ids of the bonjour: drive is among them, ton is not.
    EXPECT_TRUE(seance.connait(1, "drive"));
    EXPECT_FALSE(seance.connait(1, "ton"));
    auto instances = seance.instances();
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(instances[0].piste.length(), longueurTexteMax);
    EXPECT_DOUBLE_EQ(instances[0].entree, 60.0);
    EXPECT_DOUBLE_EQ(instances[0].harmoniques, -150.0);

    // The instance event and the earlier measurements arrive together in this one call.
    flux = seance.evenements(curseur);
    EXPECT_NE(flux.find("event: instance"), std::string::npos);
    EXPECT_NE(flux.find("event: mesures"), std::string::npos);
    // Nothing new, nothing sent.
    EXPECT_EQ(seance.evenements(curseur), "");

    // A message of unknown type is dropped without an event.
    seance.message(1, objet({{"type", "inconnu"}}));
    EXPECT_EQ(seance.evenements(curseur), "");

    // Departure forgets the member's parameters, sends a depart event naming its number in JSON,
    // and removes the instance.
    seance.depart(1);
    EXPECT_FALSE(seance.connait(1, "drive"));
    flux = seance.evenements(curseur);
    EXPECT_NE(flux.find("event: depart\ndata: {\"membre\": 1}"), std::string::npos);
    EXPECT_TRUE(seance.instances().empty());
}

// The live speaker figure rides in "mesures" when an instance has one: kept
// when it is a number within reach, left out otherwise, and passed on to the
// page with its speaker's name, or as null.
TEST(Seance, KeepsTheLiveSpeakerFigureOnlyWhenItIsOne)
{
    // garde says whether the instance keeps a finite figure; flux is the text the mesures event
    // must contain.
    struct Cas
    {
        const char* quoi;
        juce::var ecoute;
        const char* modele;
        bool garde;
        const char* flux;  // part of the "mesures" event
    };
    const Cas cas[] = {
        {"a figure", 5.5, "phone", true, "\"ecoute\": 5.5, \"modeleEcoute\": \"phone\""},
        {"none (an older instance)", juce::var(), "", false, "\"ecoute\": null, \"modeleEcoute\": \"\""},
        {"text", "fort", "phone", false, "\"ecoute\": null, \"modeleEcoute\": \"\""},
        {"beyond reach", 1.0e9, "phone", false, "\"ecoute\": null"},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.quoi);
        Seance seance;
        seance.arrivee(1);
        seance.message(1, bonjour("Basse"));
        auto message = objet({{"type", "mesures"}, {"entree", -6.0}, {"harmoniques", -20.0}});
        // With no figure the message carries neither ecoute nor modeleEcoute, as an instance
        // without them sends.
        if (!c.ecoute.isVoid())
        {
            message.getDynamicObject()->setProperty("ecoute", c.ecoute);
            message.getDynamicObject()->setProperty("modeleEcoute", c.modele);
        }
        seance.message(1, message);
        const auto instances = seance.instances();
        ASSERT_EQ(instances.size(), 1u);
        // A figure that is not kept is stored as a non-finite value, which the event writes as
        // null.
        EXPECT_EQ(std::isfinite(instances[0].ecoute), c.garde);
        EXPECT_DOUBLE_EQ(instances[0].entree, -6.0);
        Seance::Curseur curseur;
        const auto flux = seance.evenements(curseur);
        EXPECT_NE(flux.find(c.flux), std::string::npos) << flux;
    }
}
