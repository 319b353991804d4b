// The member against a real leader on 127.0.0.1: linking, the port scan,
// what it sends and when, the leader's orders, bad input and teardown.

#include "Banc.h"

#include "network/Membre.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <optional>
#include <ostream>
#include <set>

using namespace corvide::reseau;
using namespace ombrelle::essais;

namespace
{
juce::String utf8(const char* texte)
{
    return juce::String(juce::CharPointer_UTF8(texte));
}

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
    juce::String quoi; // "brut", "valeur", or "autre" with the message's type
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
        {objet({{"type", "regler"}, {"parametre", "drive"}, {"brut", 75}, {"valeur", 0.1}}), Appel{"brut", "drive", 75.0f}},
        {objet({{"type", "regler"}, {"parametre", "mix"}, {"valeur", 0.25}}), Appel{"valeur", "mix", 0.25f}},
        // Neither: normalised 0.
        {objet({{"type", "regler"}, {"parametre", "ton"}}), Appel{"valeur", "ton", 0.0f}},
        // A null "brut" is still a "brut", read as 0.
        {objet({{"type", "regler"}, {"parametre", "sub"}, {"valeur", 0.5}, {"brut", juce::var()}}), Appel{"brut", "sub", 0.0f}},
        // Beyond the float range: the largest float, not an overflow.
        {objet({{"type", "regler"}, {"parametre", "sortie"}, {"brut", -1.0e300}}), Appel{"brut", "sortie", -FLT_MAX}},
        {objet({{"type", "regler"}, {"brut", 3}}), Appel{"brut", "", 3.0f}},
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

TEST_F(MembreReseau, EntreesInvalidesDuPair)
{
    const auto repere = PairBrut::trame(R"({"type": "repere"})");
    struct Cas
    {
        const char* nom;
        juce::MemoryBlock octets;
        std::vector<Appel> attendus; // empty: reading stops, nothing is delivered
    };
    auto suite = [](std::initializer_list<juce::MemoryBlock> morceaux) {
        juce::MemoryBlock tout;
        for (const auto& m : morceaux)
            tout.append(m.getData(), m.getSize());
        return tout;
    };
    const Cas cas[] = {
        // Read as a message of type "".
        {"pas du JSON", suite({PairBrut::trame("pas du json"), repere}), {Appel{"autre", ""}, Journal::repere}},
        {"longueur nulle", suite({PairBrut::entete(nombreMagique, 0), repere}), {Journal::repere}},
        {"longueur negative", suite({PairBrut::entete(nombreMagique, -8), repere}), {Journal::repere}},
        {"mauvais nombre magique", suite({PairBrut::trame(R"({"type": "repere"})", 0x43525655), repere}), {}},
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
        ASSERT_TRUE(pair.lireTrame(delaiLien)); // the greeting
        ASSERT_TRUE(attendre([&] { return membre->estRelie(); }, delaiLien));
        ASSERT_TRUE(pair.ecrire(c.octets));

        if (!c.attendus.empty())
        {
            ASSERT_TRUE(journal.attendreRepere(delaiLien));
            EXPECT_EQ(journal.appels, c.attendus);
            continue;
        }

        // The member stops reading but keeps the connection: it stays linked
        // and its messages still go out.
        patienter(calme);
        EXPECT_TRUE(journal.appels.empty());
        EXPECT_TRUE(membre->estRelie());
        membre->changerPiste("encore");
        const auto trame = pair.lireTrame(delaiLien);
        ASSERT_TRUE(trame);
        EXPECT_EQ(trame->second.toString(), R"({"type": "piste", "piste": "encore"})");
    }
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
    EXPECT_TRUE(attendre([&] {
        return std::all_of(membres.begin(), membres.end(), [](const auto& m) { return m->estRelie(); });
    }, delaiLien));

    for (auto& membre : membres)
    {
        membre->signalThreadShouldExit();
        membre->notify();
        EXPECT_TRUE(membre->stopThread(3000));
        membre.reset();
    }
    EXPECT_TRUE(attendre([&] { return meneur.membres().empty(); }, delaiLien));
}
} // namespace
