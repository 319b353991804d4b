// The member against a real leader on 127.0.0.1: linking, the port scan,
// what it sends and when, the leader's orders, bad input and teardown.

#include "tests/network/Montage.h"

#include "network/Membre.h"
#include "processor/Texte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <ostream>
#include <set>

using namespace corvide::reseau;
using namespace corvide::essais;
using corvide::textes::utf8;

namespace
{
// Linking to a leader that listens takes one pass of the scan; a member that
// found nobody scans again after 2 s plus up to six 250 ms attempts.
constexpr int delaiLien = 3000;
constexpr int delaiScan = 6000;
// Long enough for a few passes of the member's 250 ms loop.
constexpr int calme = 700;

class MembreReseau : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = basePorts();
        ASSERT_GT(base, 1024);
        ASSERT_EQ(portReseau(), base);
    }

    // A member whose parameter list is two entries, the first one following
    // `drive`.
    std::unique_ptr<Membre> nouveauMembre(bool demarrer = true)
    {
        auto membre = std::make_unique<Membre>("Ombrelle", "plugin", "1.0.0");
        membre->obtenirParametres = [this] { return liste(); };
        if (demarrer)
            membre->startThread(juce::Thread::Priority::low);
        return membre;
    }

    juce::var liste() const
    {
        return juce::Array<juce::var>{objet({{"id", "drive"}, {"brut", static_cast<double>(drive.load())}}),
                                      objet({{"id", "mix"}, {"brut", 100.0}})};
    }

    int base = 0;
    std::atomic<float> drive{40.0f};
};

TEST_F(MembreReseau, BonjourOctetPourOctet)
{
    PairBrut pair;
    ASSERT_TRUE(pair.ecouter(base));

    auto membre = nouveauMembre(false);
    membre->logiciel = utf8("H\xc3\xb4te d'essai 2.1");
    membre->obtenirParametres = [] { return juce::Array<juce::var>{objet({{"id", "drive"}, {"valeur", 0.25}})}; };
    membre->changerPiste(utf8("Basse \xc3\xa9t\xc3\xa9"));
    membre->startThread(juce::Thread::Priority::low);

    ASSERT_TRUE(pair.accepter(delaiLien));
    const auto trame = pair.lireTrame(delaiLien);
    ASSERT_TRUE(trame);
    const auto& [tete, charge] = *trame;

    const auto* octets = static_cast<const juce::uint8*>(tete.getData());
    EXPECT_EQ(octets[0], 0x56);
    EXPECT_EQ(octets[1], 0x52);
    EXPECT_EQ(octets[2], 0x4F);
    EXPECT_EQ(octets[3], 0x43);

    const auto attendu = "{\"type\": \"bonjour\", \"id\": \"" + membre->id
                         + utf8("\", \"plugin\": \"Ombrelle\", \"role\": \"plugin\", \"version\": \"1.0.0\", "
                                "\"piste\": \"Basse \xc3\xa9t\xc3\xa9\", \"logiciel\": \"H\xc3\xb4te d'essai 2.1\", "
                                "\"parametres\": [{\"id\": \"drive\", \"valeur\": 0.25}]}");
    EXPECT_EQ(charge.getSize(), attendu.getNumBytesAsUTF8());
    EXPECT_EQ(charge.toString(), attendu);
    EXPECT_TRUE(attendre([&] { return membre->estRelie(); }, delaiLien));
}

TEST_F(MembreReseau, IdentitesVersion4Distinctes)
{
    std::set<juce::String> vues;
    for (int i = 0; i < 20; ++i)
    {
        const auto membre = nouveauMembre(false);
        const auto& id = membre->id;
        ASSERT_EQ(id.length(), 32);
        EXPECT_TRUE(id.containsOnly("0123456789abcdef")) << id;
        EXPECT_EQ(id[12], '4') << id;
        EXPECT_TRUE(juce::String("89ab").containsChar(id[16])) << id;
        vues.insert(id);
    }
    EXPECT_EQ(vues.size(), 20u);
}

TEST_F(MembreReseau, BienvenueDuMeneurOctetPourOctet)
{
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));

    PairBrut pair;
    pair.client = std::make_unique<juce::StreamingSocket>();
    ASSERT_TRUE(pair.client->connect("127.0.0.1", base, 1000));

    const auto octets = pair.lire(29, delaiLien);
    ASSERT_TRUE(octets);
    const juce::uint8 tete[] = {0x56, 0x52, 0x4F, 0x43, 0x15, 0x00, 0x00, 0x00};
    EXPECT_EQ(juce::MemoryBlock(octets->getData(), 8), juce::MemoryBlock(tete, 8));
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(octets->getData()) + 8, 21), R"({"type": "bienvenue"})");
}

TEST_F(MembreReseau, RejointLePlusBasDeDeuxPortsALEcoute)
{
    Ecoute bas, haut;
    ASSERT_TRUE(bas.ecouter(base + 2));
    ASSERT_TRUE(haut.ecouter(base + 4));

    const auto membre = nouveauMembre();
    const auto bonjour = bas.attendreMessage("bonjour", delaiLien);
    ASSERT_TRUE(bonjour);
    EXPECT_EQ(bonjour->message["id"].toString(), membre->id);
    EXPECT_TRUE(attendre([&] { return membre->estRelie(); }, delaiLien));

    patienter(calme);
    EXPECT_TRUE(haut.recus().empty());
    EXPECT_TRUE(haut.membres().empty());
}

TEST_F(MembreReseau, SansMeneurResteNonRelieEtContinueDeChercher)
{
    const auto membre = nouveauMembre();
    EXPECT_FALSE(attendre([&] { return membre->estRelie(); }, 2500));

    // A leader that appears on the last port of the range is found by a
    // later scan.
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base + 5));
    EXPECT_TRUE(meneur.attendreMessage("bonjour", delaiScan));
    EXPECT_TRUE(attendre([&] { return membre->estRelie(); }, delaiLien));
}

TEST_F(MembreReseau, ParametresSeulementQuandLaListeChange)
{
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));
    const auto membre = nouveauMembre();

    const auto bonjour = meneur.attendreMessage("bonjour", delaiLien);
    ASSERT_TRUE(bonjour);
    EXPECT_EQ(versJson(bonjour->message["parametres"]), versJson(liste()));

    patienter(calme);
    EXPECT_EQ(meneur.compter("parametres"), 0);

    drive = 55.0f;
    const auto premier = meneur.attendreMessage("parametres", 1500);
    ASSERT_TRUE(premier);
    // The whole list, not only the entry that changed.
    EXPECT_EQ(premier->texte, versJson(messageParametres(liste())));

    patienter(calme);
    EXPECT_EQ(meneur.compter("parametres"), 1);

    // After a reconnection the greeting carries the current list, and the
    // next "parametres" waits for a change.
    meneur.fermer(bonjour->membre);
    const auto retour = meneur.attendreMessage("bonjour", delaiScan, 2);
    ASSERT_TRUE(retour);
    EXPECT_NE(retour->membre, bonjour->membre);
    EXPECT_EQ(retour->message["id"].toString(), membre->id);
    EXPECT_EQ(versJson(retour->message["parametres"]), versJson(liste()));

    patienter(calme);
    EXPECT_EQ(meneur.compter("parametres"), 1);

    drive = 60.0f;
    const auto second = meneur.attendreMessage("parametres", 1500, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->membre, retour->membre);
    EXPECT_EQ(second->texte, versJson(messageParametres(liste())));
}

TEST_F(MembreReseau, PisteUneFoisEtDansLeBonjourSuivant)
{
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));
    const auto membre = nouveauMembre();

    const auto bonjour = meneur.attendreMessage("bonjour", delaiLien);
    ASSERT_TRUE(bonjour);
    EXPECT_EQ(bonjour->message["piste"].toString(), "");

    membre->changerPiste("Basse 808");
    membre->changerPiste("Basse 808");
    const auto piste = meneur.attendreMessage("piste", 1500);
    ASSERT_TRUE(piste);
    EXPECT_EQ(piste->texte, R"({"type": "piste", "piste": "Basse 808"})");
    patienter(calme);
    EXPECT_EQ(meneur.compter("piste"), 1);

    // While unlinked, a new name is only kept, and the next greeting has it.
    meneur.arreter();
    ASSERT_TRUE(attendre([&] { return !membre->estRelie(); }, delaiLien));
    membre->changerPiste(utf8("Sub \xc3\xa9"));
    ASSERT_TRUE(meneur.ecouter(base));

    const auto retour = meneur.attendreMessage("bonjour", delaiScan, 2);
    ASSERT_TRUE(retour);
    EXPECT_EQ(retour->message["piste"].toString(), utf8("Sub \xc3\xa9"));
    // Plain UTF-8 on the wire, not an escape.
    EXPECT_TRUE(retour->texte.contains(utf8("\"piste\": \"Sub \xc3\xa9\"")));
    patienter(calme);
    EXPECT_EQ(meneur.compter("piste"), 1);
}

// One call of the member's callables.
struct Appel
{
    juce::String quoi;  // "brut", "valeur", or "autre" with the message's type
    juce::String sujet;
    float x = 0.0f;

    bool operator==(const Appel& a) const { return quoi == a.quoi && sujet == a.sujet && x == a.x; }
};

void PrintTo(const Appel& a, std::ostream* sortie)
{
    *sortie << a.quoi << " '" << a.sujet << "' " << a.x;
}

// What the member's callables received, in order. Each case ends with a
// marker message from the peer, so that everything before it has been handled.
struct Journal
{
    void brancher(Membre& membre)
    {
        membre.reglerBrut = [this](const juce::String& id, float v) { appels.push_back({"brut", id, v}); };
        membre.reglerNormalise = [this](const juce::String& id, float x) { appels.push_back({"valeur", id, x}); };
        membre.surAutreMessage = [this](const juce::var& message) { appels.push_back({"autre", typeDe(message)}); };
    }

    bool attendreRepere(int ms)
    {
        return attendre([this] { return !appels.empty() && appels.back() == repere; }, ms);
    }

    inline static const Appel repere{"autre", "repere"};
    // The callbacks run on the message thread, which is the test's thread.
    std::vector<Appel> appels;
};

TEST_F(MembreReseau, OrdresDuMeneur)
{
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));
    auto membre = nouveauMembre(false);
    Journal journal;
    journal.brancher(*membre);
    membre->startThread(juce::Thread::Priority::low);

    const auto bonjour = meneur.attendreMessage("bonjour", delaiLien);
    ASSERT_TRUE(bonjour);

    struct Cas
    {
        juce::var message;
        std::optional<Appel> attendu;
    };
    const Cas cas[] = {
        // "brut" wins over "valeur".
        {objet({{"type", "regler"}, {"parametre", "drive"}, {"brut", 75}, {"valeur", 0.1}}),
         Appel{"brut", "drive", 75.0f}},
        {objet({{"type", "regler"}, {"parametre", "mix"}, {"valeur", 0.25}}), Appel{"valeur", "mix", 0.25f}},
        // Neither: normalised 0.
        {objet({{"type", "regler"}, {"parametre", "ton"}}), Appel{"valeur", "ton", 0.0f}},
        // A null "brut" is still a "brut", read as 0.
        {objet({{"type", "regler"}, {"parametre", "sub"}, {"valeur", 0.5}, {"brut", juce::var()}}),
         Appel{"brut", "sub", 0.0f}},
        // Beyond the float range: the largest float, not an overflow.
        {objet({{"type", "regler"}, {"parametre", "sortie"}, {"brut", -1.0e300}}), Appel{"brut", "sortie", -FLT_MAX}},
        {objet({{"type", "regler"}, {"brut", 3}}), Appel{"brut", "", 3.0f}},
        // Numbers written as text still read; anything else that is not a
        // number changes nothing, and a "brut" that cannot be read does not
        // fall back to "valeur".
        {objet({{"type", "regler"}, {"parametre", "mix"}, {"valeur", "0.7"}}), Appel{"valeur", "mix", 0.7f}},
        {objet({{"type", "regler"}, {"parametre", "drive"}, {"brut", "75"}}), Appel{"brut", "drive", 75.0f}},
        {objet({{"type", "regler"}, {"parametre", "mix"}, {"valeur", juce::var()}}), Appel{"valeur", "mix", 0.0f}},
        {objet({{"type", "regler"}, {"parametre", "drive"}, {"brut", "abc"}, {"valeur", 0.5}}), std::nullopt},
        {objet({{"type", "regler"}, {"parametre", "drive"}, {"brut", true}}), std::nullopt},
        {objet({{"type", "regler"}, {"parametre", "drive"}, {"brut", juce::Array<juce::var>{1}}}), std::nullopt},
        {objet({{"type", "regler"}, {"parametre", "drive"}, {"brut", objet({{"x", 1}})}}), std::nullopt},
        {objet({{"type", "regler"}, {"parametre", "mix"}, {"valeur", "abc"}}), std::nullopt},
        {objet({{"type", "regler"}, {"parametre", "mix"}, {"valeur", ""}}), std::nullopt},
        {objet({{"type", "regler"}, {"parametre", "mix"}, {"valeur", false}}), std::nullopt},
        {objet({{"type", "regler"}, {"parametre", "mix"}, {"valeur", juce::Array<juce::var>{0.5}}}), std::nullopt},
        {objet({{"type", "regler"}, {"parametre", "mix"}, {"valeur", objet({{"x", 1}})}}), std::nullopt},
        {objet({{"type", "bienvenue"}}), std::nullopt},
        // Types compare case-sensitively.
        {objet({{"type", "Regler"}, {"parametre", "drive"}, {"brut", 1}}), Appel{"autre", "Regler"}},
        {objet({{"type", "inconnu"}, {"x", 1}}), Appel{"autre", "inconnu"}},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(versJson(c.message));
        journal.appels.clear();
        ASSERT_TRUE(meneur.envoyer(bonjour->membre, c.message));
        ASSERT_TRUE(meneur.envoyer(bonjour->membre, objet({{"type", "repere"}})));
        ASSERT_TRUE(journal.attendreRepere(delaiLien));

        std::vector<Appel> attendus;
        if (c.attendu)
            attendus.push_back(*c.attendu);
        attendus.push_back(Journal::repere);
        EXPECT_EQ(journal.appels, attendus);
    }
}

std::string imbrique(int profondeur)
{
    return std::string(static_cast<size_t>(profondeur), '[') + std::string(static_cast<size_t>(profondeur), ']');
}

TEST_F(MembreReseau, EntreesInvalidesDuPair)
{
    const auto repere = PairBrut::trame(R"({"type": "repere"})");
    // A message nested as deep as allowed, with brackets in its strings.
    const auto profond = R"({"type": "profond", "piste": "[[808]] {{", "x": )" + imbrique(profondeurMaximale - 1) + "}";
    struct Cas
    {
        const char* nom;
        juce::MemoryBlock octets;
        std::vector<Appel> attendus;  // empty: a bad frame, the connection is lost
    };
    const Cas cas[] = {
        // Read as a message of type "".
        {"pas du JSON",
         PairBrut::suite({PairBrut::trame("pas du json"), repere}),
         {Appel{"autre", ""}, Journal::repere}},
        {"longueur nulle", PairBrut::suite({PairBrut::entete(nombreMagique, 0), repere}), {Journal::repere}},
        {"longueur negative", PairBrut::suite({PairBrut::entete(nombreMagique, -8), repere}), {Journal::repere}},
        {"profondeur permise",
         PairBrut::suite({PairBrut::trame(profond), repere}),
         {Appel{"autre", "profond"}, Journal::repere}},
        {"mauvais nombre magique", PairBrut::suite({PairBrut::trame(R"({"type": "repere"})", 0x43525655), repere}), {}},
        // 2^31-1 bytes announced, one sent: nothing of that size is taken.
        {"longueur demesuree",
         PairBrut::suite({PairBrut::entete(nombreMagique, 0x7FFFFFFF), juce::MemoryBlock(1), repere}),
         {}},
        {"un crochet de trop",
         PairBrut::suite({PairBrut::trame("[" + imbrique(profondeurMaximale) + "]"), repere}),
         {}},
        // Deep enough to run the JSON parser's recursion off the stack.
        {"cent mille crochets",
         PairBrut::suite({PairBrut::trame(juce::String::repeatedString("[", 100000)), repere}),
         {}},
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        PairBrut pair;
        ASSERT_TRUE(pair.ecouter(base));
        auto membre = nouveauMembre(false);
        Journal journal;
        journal.brancher(*membre);
        membre->startThread(juce::Thread::Priority::low);

        ASSERT_TRUE(pair.accepter(delaiLien));
        ASSERT_TRUE(pair.lireTrame(delaiLien));  // the greeting
        ASSERT_TRUE(attendre([&] { return membre->estRelie(); }, delaiLien));
        ASSERT_TRUE(pair.ecrire(c.octets));

        if (!c.attendus.empty())
        {
            ASSERT_TRUE(journal.attendreRepere(delaiLien));
            EXPECT_EQ(journal.appels, c.attendus);
            EXPECT_TRUE(membre->estRelie());
            continue;
        }

        // A connection that can no longer carry messages is lost, as if the
        // leader had closed it: nothing after the bad frame is delivered.
        EXPECT_TRUE(attendre([&] { return !membre->estRelie(); }, delaiLien));
        patienter(calme);
        EXPECT_TRUE(journal.appels.empty());
        EXPECT_FALSE(membre->estRelie());
    }
}

// A program on a port of the range that is not a leader.
class Importun : public juce::Thread
{
public:
    enum class Sorte
    {
        fermeAussitot,  // accepts and closes at once
        mauvaisNombre,  // answers with a wrong magic number
        tropLong,       // announces 2^31-1 bytes
        tropProfond,    // sends JSON nested far too deep
        muet            // accepts and says nothing
    };

    Importun(Sorte s) : juce::Thread("Importun"), sorte(s) {}
    ~Importun() override { stopThread(-1); }

    bool ecouter(int port) { return ecoute.createListener(port, "127.0.0.1"); }

    void run() override
    {
        while (!threadShouldExit())
        {
            if (ecoute.waitUntilReady(true, 20) != 1)
                continue;
            std::unique_ptr<juce::StreamingSocket> client(ecoute.waitForNextConnection());
            if (client == nullptr)
                continue;
            ++acceptes;
            juce::MemoryBlock octets;
            switch (sorte)
            {
                case Sorte::fermeAussitot:
                    continue;
                case Sorte::mauvaisNombre:
                    octets = PairBrut::trame(R"({"type": "bienvenue"})", 0x43525655);
                    break;
                case Sorte::tropLong:
                    octets = PairBrut::entete(nombreMagique, 0x7FFFFFFF);
                    break;
                case Sorte::tropProfond:
                    octets = PairBrut::trame(juce::String::repeatedString("[", 100000));
                    break;
                case Sorte::muet:
                    break;
            }
            if (!octets.isEmpty())
                client->write(octets.getData(), static_cast<int>(octets.getSize()));
            // Kept open: the member is the one that must let go.
            gardes.push_back(std::move(client));
        }
    }

    std::atomic<int> acceptes{0};

private:
    const Sorte sorte;
    juce::StreamingSocket ecoute;
    std::vector<std::unique_ptr<juce::StreamingSocket>> gardes;
};

TEST_F(MembreReseau, UnPortBasQuiNEstPasUnMeneurNeRetientPas)
{
    for (const auto sorte : {Importun::Sorte::fermeAussitot, Importun::Sorte::mauvaisNombre, Importun::Sorte::tropLong,
                             Importun::Sorte::tropProfond})
    {
        SCOPED_TRACE(static_cast<int>(sorte));
        Importun importun(sorte);
        ASSERT_TRUE(importun.ecouter(base));
        importun.startThread();
        Ecoute meneur;
        ASSERT_TRUE(meneur.ecouter(base + 1));

        const auto membre = nouveauMembre();
        const auto bonjour = meneur.attendreMessage("bonjour", delaiScan);
        ASSERT_TRUE(bonjour);
        EXPECT_EQ(bonjour->message["id"].toString(), membre->id);
        EXPECT_TRUE(attendre([&] { return membre->estRelie(); }, delaiLien));

        // It stays with the leader; the program below it saw it once.
        patienter(calme);
        EXPECT_TRUE(membre->estRelie());
        EXPECT_EQ(meneur.compter("bonjour"), 1);
        EXPECT_EQ(importun.acceptes.load(), 1);
    }
}

TEST_F(MembreReseau, ApresUnMauvaisNombreLeMemePortEstRejointPlusTard)
{
    // A wrong magic number ends the connection. Once that program has gone, a
    // leader that starts on the same port is joined when the skipped rounds
    // have run out.
    const auto membre = nouveauMembre();
    {
        Importun importun(Importun::Sorte::mauvaisNombre);
        ASSERT_TRUE(importun.ecouter(base));
        importun.startThread();
        ASSERT_TRUE(attendre([&] { return importun.acceptes.load() == 1; }, delaiLien));
        ASSERT_TRUE(attendre([&] { return !membre->estRelie(); }, delaiLien));
    }

    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));
    const auto bonjour = meneur.attendreMessage("bonjour", (Membre::toursEvites + 1) * delaiScan);
    ASSERT_TRUE(bonjour);
    EXPECT_EQ(bonjour->message["id"].toString(), membre->id);
    EXPECT_TRUE(attendre([&] { return membre->estRelie(); }, delaiLien));
}

TEST_F(MembreReseau, UnMeneurQuiNeLitPlusEstLache)
{
    // A program that accepts and then never reads, with small buffers, and a
    // reading leader one port up.
    PairBrut sourd;
    ASSERT_TRUE(sourd.ecouter(base));
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base + 1));

    // Parameters that change on every look, in a long list, fill the socket
    // buffers within seconds.
    auto membre = nouveauMembre(false);
    std::atomic<int> tour{0};
    const auto long_ = juce::String::repeatedString("x", 16000);
    membre->obtenirParametres = [&] {
        return juce::Array<juce::var>{objet({{"id", "drive"}, {"brut", ++tour}, {"texte", long_}})};
    };
    membre->startThread(juce::Thread::Priority::low);

    ASSERT_TRUE(sourd.accepter(delaiLien));
    reduireTampons(*sourd.client, 4096);
    const double debut = juce::Time::getMillisecondCounterHiRes();

    // Track renames meanwhile, from another thread: each call returns at once.
    std::atomic<bool> arret{false};
    std::atomic<int> renommages{0};
    auto renommer = std::async(std::launch::async, [&] {
        while (!arret.load())
        {
            membre->changerPiste("Basse " + juce::String(renommages.load()));
            ++renommages;
            juce::Thread::sleep(5);
        }
    });

    const auto bonjour = meneur.attendreMessage("bonjour", 30000);
    const double lache = juce::Time::getMillisecondCounterHiRes();
    const int enAttente = octetsEnAttente(*sourd.client);
    arret = true;
    const bool renommagesFinis = renommer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(renommagesFinis);
    ASSERT_TRUE(bonjour);
    EXPECT_EQ(bonjour->message["id"].toString(), membre->id);
    EXPECT_GT(renommages.load(), 10);
    std::cout << "[ mesure ] dropped the leader that stopped reading " << juce::roundToInt(lache - debut)
              << " ms after it accepted; " << enAttente << " bytes unread in its buffer, " << tour.load()
              << " looks at the parameters\n";

    // It stays with the reading leader, and the one that does not read is
    // skipped meanwhile.
    patienter(calme);
    EXPECT_TRUE(membre->estRelie());
    EXPECT_EQ(meneur.compter("bonjour"), 1);

    membre->signalThreadShouldExit();
    membre->notify();
    EXPECT_TRUE(membre->stopThread(3000));
    if (!renommagesFinis)
        std::abort();  // the renaming thread is stuck in the member for good
}

TEST_F(MembreReseau, DelugeDeReglerUnSeulGeste)
{
    PairBrut pair;
    ASSERT_TRUE(pair.ecouter(base));
    auto membre = nouveauMembre(false);
    Journal journal;
    journal.brancher(*membre);
    membre->startThread(juce::Thread::Priority::low);
    ASSERT_TRUE(pair.accepter(delaiLien));
    ASSERT_TRUE(pair.lireTrame(delaiLien));
    ASSERT_TRUE(attendre([&] { return membre->estRelie(); }, delaiLien));

    // A hundred thousand orders for one parameter and a few for another,
    // while the message thread is busy (this test's thread does not turn the
    // message loop while it writes).
    constexpr int n = 100000;
    juce::MemoryOutputStream flot;
    for (int i = 1; i <= n; ++i)
        flot << PairBrut::trame(versJson(messageReglerBrut(i % 1000 == 0 ? "mix" : "drive", i)));
    flot << PairBrut::trame(R"({"type": "repere"})");
    const auto deluge = flot.getMemoryBlock();

    const long avant = memoireResidenteKo();
    ASSERT_TRUE(pair.ecrire(deluge));
    const long apres = memoireResidenteKo();
    // The message thread stays busy: it turns for a moment every tenth of a
    // second, as a host's does while it draws, however slowly the member's
    // thread reads and merges (under a sanitizer, beside other tests).
    const double fin = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (!(!journal.appels.empty() && journal.appels.back() == Journal::repere)
           && juce::Time::getMillisecondCounterHiRes() < fin)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    ASSERT_TRUE(!journal.appels.empty() && journal.appels.back() == Journal::repere);

    // The latest order for each parameter wins, and the burst becomes a
    // handful of changes, not a hundred thousand.
    std::vector<Appel> appelsDrive, mix;
    for (const auto& appel : journal.appels)
        if (appel.quoi == "brut")
            (appel.sujet == "mix" ? mix : appelsDrive).push_back(appel);
    ASSERT_FALSE(appelsDrive.empty());
    ASSERT_FALSE(mix.empty());
    EXPECT_EQ(appelsDrive.back(), (Appel{"brut", "drive", static_cast<float>(n - 1)}));
    EXPECT_EQ(mix.back(), (Appel{"brut", "mix", static_cast<float>(n)}));
    EXPECT_LT(journal.appels.size(), 1000u);
    std::cout << "[ mesure ] " << journal.appels.size() << " calls for " << n << " orders; resident memory " << avant
              << " kB before, " << apres << " kB after\n";
#ifndef __SANITIZE_THREAD__
    EXPECT_LT(apres - avant, 8 * 1024);
#endif
}

TEST_F(MembreReseau, LeMeneurPartEtRevient)
{
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));
    const auto membre = nouveauMembre();
    ASSERT_TRUE(meneur.attendreMessage("bonjour", delaiLien));

    meneur.arreter();
    ASSERT_TRUE(attendre([&] { return !membre->estRelie(); }, delaiLien));

    ASSERT_TRUE(meneur.ecouter(base));
    const auto retour = meneur.attendreMessage("bonjour", delaiScan, 2);
    ASSERT_TRUE(retour);
    EXPECT_EQ(retour->message["id"].toString(), membre->id);
    EXPECT_TRUE(attendre([&] { return membre->estRelie(); }, delaiLien));
}

TEST_F(MembreReseau, DestructionDansLeDelai)
{
    // Linked to a leader, linked to a program that accepted nothing and never
    // answers, and scanning with nobody there.
    for (const int situation : {0, 1, 2})
    {
        SCOPED_TRACE(situation);
        Ecoute meneur;
        PairBrut muet;
        std::unique_ptr<Membre> membre;
        switch (situation)
        {
            case 0:
                ASSERT_TRUE(meneur.ecouter(base));
                membre = nouveauMembre();
                ASSERT_TRUE(meneur.attendreMessage("bonjour", delaiLien));
                break;
            case 1:
                ASSERT_TRUE(muet.ecouter(base));
                membre = nouveauMembre();
                ASSERT_TRUE(attendre([&] { return membre->estRelie(); }, delaiLien));
                break;
            default:
                membre = nouveauMembre();
                patienter(500);
                break;
        }

        // The destructor's own stop: the thread must end by itself within its
        // 3000 ms, not be killed when that runs out.
        membre->signalThreadShouldExit();
        membre->notify();
        EXPECT_TRUE(membre->stopThread(3000));
        membre.reset();

        EXPECT_TRUE(attendre([&] { return meneur.membres().empty(); }, delaiLien));
    }
}

TEST_F(MembreReseau, VingtMembresUnMeneur)
{
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));

    std::vector<std::unique_ptr<Membre>> membres;
    std::set<juce::String> ids;
    for (int i = 0; i < 20; ++i)
    {
        membres.push_back(nouveauMembre());
        ids.insert(membres.back()->id);
    }

    ASSERT_TRUE(attendre([&] { return meneur.compter("bonjour") == 20; }, 15000));
    std::set<juce::String> presentes;
    for (const auto& recu : meneur.recus("bonjour"))
        presentes.insert(recu.message["id"].toString());
    EXPECT_EQ(presentes, ids);
    EXPECT_TRUE(attendre(
        [&] { return std::all_of(membres.begin(), membres.end(), [](const auto& m) { return m->estRelie(); }); },
        delaiLien));

    for (auto& membre : membres)
    {
        membre->signalThreadShouldExit();
        membre->notify();
        EXPECT_TRUE(membre->stopThread(3000));
        membre.reset();
    }
    EXPECT_TRUE(attendre([&] { return meneur.membres().empty(); }, delaiLien));
}
}  // namespace

// The leader asks for the live speaker figure and stops asking; when it goes
// away, the member stops looking on its own. Each change is told once.
TEST_F(MembreReseau, LeMeneurDemandeLEcoute)
{
    std::mutex m;
    std::vector<bool> demandes;
    auto membre = nouveauMembre(false);
    membre->surEcoute = [&](bool actif) {
        const std::lock_guard<std::mutex> l(m);
        demandes.push_back(actif);
    };
    const auto vues = [&] {
        const std::lock_guard<std::mutex> l(m);
        return demandes;
    };
    membre->startThread(juce::Thread::Priority::low);

    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));
    const auto bonjour = meneur.attendreMessage("bonjour", delaiScan);
    ASSERT_TRUE(bonjour);
    const int numero = bonjour->membre;
    const auto ecouter = [&](const juce::var& actif) {
        return meneur.envoyer(numero, objet({{"type", "ecouter"}, {"actif", actif}}));
    };
    ASSERT_TRUE(ecouter(true));
    ASSERT_TRUE(ecouter(true));
    ASSERT_TRUE(attendre([&] { return vues().size() == 1; }, delaiLien));
    // Anything but true is a no.
    ASSERT_TRUE(ecouter("oui"));
    ASSERT_TRUE(attendre([&] { return vues().size() == 2; }, delaiLien));
    ASSERT_TRUE(ecouter(true));
    ASSERT_TRUE(attendre([&] { return vues().size() == 3; }, delaiLien));

    meneur.arreter();
    ASSERT_TRUE(attendre([&] { return vues().size() == 4; }, delaiLien));
    EXPECT_EQ(vues(), (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(membre->estRelie());
}
