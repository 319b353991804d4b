// The leader's own robustness: what a member that misbehaves may and may not
// do to it, and that it gives back what each connection held.

#include "tests/network/Montage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace corvide::reseau;
using namespace corvide::essais;

namespace
{
constexpr int delai = 3000;

// A member on raw sockets.
std::unique_ptr<juce::StreamingSocket> connecter(int port)
{
    auto socket = std::make_unique<juce::StreamingSocket>();
    if (!socket->connect("127.0.0.1", port, 1000))
        return nullptr;
    return socket;
}

// Reads one frame's payload from a raw member.
std::optional<juce::String> lireCharge(juce::StreamingSocket& socket, int ms)
{
    PairBrut lecteur;
    lecteur.client.reset(&socket);
    const auto trame = lecteur.lireTrame(ms);
    lecteur.client.release();
    if (!trame)
        return std::nullopt;
    return trame->second.toString();
}

// Whether the peer closed the connection without sending anything.
bool fermeSansRien(juce::StreamingSocket& socket, int ms)
{
    char octet;
    return socket.waitUntilReady(true, ms) == 1 && socket.read(&octet, 1, false) <= 0;
}

// A leader whose system refuses the first threads it asks for.
class MeneurSansFils : public corvide::meneur::Meneur
{
public:
    explicit MeneurSansFils(int r) : refus(r) {}
    ~MeneurSansFils() override { arreter(); }

protected:
    bool demarrer(juce::Thread& fil) override
    {
        if (refus.fetch_sub(1) > 0)
            return false;
        return Meneur::demarrer(fil);
    }

private:
    std::atomic<int> refus;
};

class MeneurReseau : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = basePorts();
        ASSERT_GT(base, 1024);
        ASSERT_TRUE(meneur.ecouter(base));
    }

    int base = 0;
    Ecoute meneur;
};

TEST_F(MeneurReseau, RendCeQueChaqueConnexionTenait)
{
    for (int i = 0; i < 300; ++i)
    {
        auto membre = connecter(base);
        ASSERT_NE(membre, nullptr);
        if (i % 2 == 0)
        {
            ASSERT_TRUE(lireCharge(*membre, delai));  // the greeting
        }
    }
    EXPECT_TRUE(attendre([&] { return meneur.membres().empty(); }, delai));
    EXPECT_TRUE(attendre([&] { return meneur.liensRetenus() == 0; }, delai));
}

TEST_F(MeneurReseau, RefuseLesMembresAuDelaDuPlafond)
{
    using corvide::meneur::membresMax;
    std::vector<std::unique_ptr<juce::StreamingSocket>> admis;
    for (size_t i = 0; i < membresMax; ++i)
    {
        admis.push_back(connecter(base));
        ASSERT_NE(admis.back(), nullptr);
        ASSERT_TRUE(lireCharge(*admis.back(), delai)) << i;  // the greeting
    }
    ASSERT_TRUE(attendre([&] { return meneur.membres().size() == membresMax; }, delai));

    // Beyond the cap a member is closed at once, greeted by nothing.
    for (int i = 0; i < 3; ++i)
    {
        auto deTrop = connecter(base);
        ASSERT_NE(deTrop, nullptr);
        EXPECT_TRUE(fermeSansRien(*deTrop, delai));
    }
    EXPECT_EQ(meneur.membres().size(), membresMax);
    EXPECT_EQ(meneur.liensRetenus(), membresMax);

    // A member that leaves makes room for the next.
    admis.pop_back();
    ASSERT_TRUE(attendre([&] { return meneur.membres().size() == membresMax - 1; }, delai));
    auto suivant = connecter(base);
    ASSERT_NE(suivant, nullptr);
    EXPECT_TRUE(lireCharge(*suivant, delai));
    EXPECT_TRUE(attendre([&] { return meneur.membres().size() == membresMax; }, delai));
}

TEST(MeneurFils, UneConnexionSansFilEstFermeeEtRendue)
{
    const int base = basePorts();
    ASSERT_GT(base, 1024);
    MeneurSansFils meneur(2);
    std::atomic<int> arrivees{0}, departs{0};
    meneur.surArrivee = [&](int) { ++arrivees; };
    meneur.surDepart = [&](int) { ++departs; };
    ASSERT_TRUE(meneur.ecouter(base));

    for (int i = 0; i < 2; ++i)
    {
        auto membre = connecter(base);
        ASSERT_NE(membre, nullptr);
        EXPECT_TRUE(fermeSansRien(*membre, delai));
        EXPECT_TRUE(attendre([&] { return meneur.liensRetenus() == 0; }, delai));
    }

    // Once threads start again, members are welcome.
    auto membre = connecter(base);
    ASSERT_NE(membre, nullptr);
    EXPECT_TRUE(lireCharge(*membre, delai));
    EXPECT_TRUE(attendre([&] { return meneur.membres().size() == 1; }, delai));
    // The greeting goes out before the arrival is told: only the member that
    // got a thread arrives, and none has left.
    EXPECT_TRUE(attendre([&] { return arrivees.load() == 1; }, delai));
    EXPECT_EQ(arrivees.load(), 1);
    EXPECT_EQ(departs.load(), 0);
}

TEST_F(MeneurReseau, UnMembreQuiNeLitPasNeBloquePersonne)
{
    auto sourd = connecter(base);
    ASSERT_NE(sourd, nullptr);
    reduireTampons(*sourd, 4096);
    ASSERT_TRUE(attendre([&] { return meneur.membres().size() == 1; }, delai));
    const int numero = meneur.membres()[0];

    // Orders until the leader lets go of it: each hand-over returns at once,
    // and the member that does not read is dropped after the send delay.
    const double debut = juce::Time::getMillisecondCounterHiRes();
    int envoyes = 0;
    const bool lache = attendre(
        [&] {
            for (int i = 0; i < 200; ++i)
                if (meneur.envoyer(numero, messageReglerBrut("drive", envoyes)))
                    ++envoyes;
            return meneur.membres().empty();
        },
        30000);
    EXPECT_TRUE(lache);
    std::cout << "[ mesure ] the leader dropped a member that did not read after " << envoyes << " orders, "
              << juce::roundToInt(juce::Time::getMillisecondCounterHiRes() - debut) << " ms\n";

    // Meanwhile and after, others are greeted and heard.
    auto autre = connecter(base);
    ASSERT_NE(autre, nullptr);
    const auto bienvenue = lireCharge(*autre, delai);
    ASSERT_TRUE(bienvenue);
    EXPECT_EQ(*bienvenue, R"({"type": "bienvenue"})");
    const auto trame = PairBrut::trame(R"({"type": "piste", "piste": "Kick"})");
    ASSERT_EQ(autre->write(trame.getData(), static_cast<int>(trame.getSize())), static_cast<int>(trame.getSize()));
    EXPECT_TRUE(meneur.attendreMessage("piste", delai));

    meneur.arreter();
    EXPECT_TRUE(meneur.membres().empty());
}

TEST_F(MeneurReseau, TramesRefusees)
{
    struct Cas
    {
        const char* nom;
        juce::MemoryBlock octets;
    };
    const Cas cas[] = {
        {"mauvais nombre magique", PairBrut::trame(R"({"type": "piste"})", 0x43525655)},
        {"2^31-1 octets annonces",
         PairBrut::suite({PairBrut::entete(nombreMagique, 0x7FFFFFFF), juce::MemoryBlock(1)})},
        {"cent mille crochets", PairBrut::trame(juce::String::repeatedString("[", 100000))},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        oublierCrete();
        [[maybe_unused]] const long avant = memoireResidenteKo();  // unread under ThreadSanitizer
        auto membre = connecter(base);
        ASSERT_NE(membre, nullptr);
        ASSERT_TRUE(lireCharge(*membre, delai));
        ASSERT_TRUE(attendre([&] { return meneur.membres().size() == 1; }, delai));
        ASSERT_EQ(membre->write(c.octets.getData(), static_cast<int>(c.octets.getSize())),
                  static_cast<int>(c.octets.getSize()));

        // The leader drops that member and allocates nothing of the size
        // announced.
        EXPECT_TRUE(attendre([&] { return meneur.membres().empty(); }, delai));
#ifndef __SANITIZE_THREAD__
        EXPECT_LT(memoireCreteKo() - avant, 64 * 1024);
#endif
    }

    // Just under the depth limit, and with brackets inside a string, a
    // message is read.
    auto membre = connecter(base);
    ASSERT_NE(membre, nullptr);
    const auto profond = R"({"type": "profond", "piste": "[[808]]", "x": )"
                         + juce::String::repeatedString("[", profondeurMaximale - 1)
                         + juce::String::repeatedString("]", profondeurMaximale - 1) + "}";
    const auto trame = PairBrut::trame(profond);
    ASSERT_EQ(membre->write(trame.getData(), static_cast<int>(trame.getSize())), static_cast<int>(trame.getSize()));
    const auto recu = meneur.attendreMessage("profond", delai);
    ASSERT_TRUE(recu);
    EXPECT_EQ(recu->message["piste"].toString(), "[[808]]");
    EXPECT_EQ(recu->texte, profond);
}
}  // namespace
