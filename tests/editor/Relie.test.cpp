// The status line while the instance is linked to the analyser: a leader
// listens on this process's own port range and the member connects to it.

#include "tests/editor/Montage.h"

#include "network/Reseau.h"
#include "processor/Texte.h"

#include <cstdlib>
#include <mutex>

namespace
{
using corvide::essais::Montage;

using corvide::textes::utf8;

// The base of six free loopback ports, set as the network's test port before
// any member reads it, so that no instance of these tests meets a leader
// running on the machine.
const int basePorts = [] {
    juce::Random aleatoire;
    for (int essai = 0; essai < 200; ++essai)
    {
        const int base = 20000 + aleatoire.nextInt(40000);
        bool libre = true;
        for (int port = base; port < base + 6 && libre; ++port)
        {
            juce::StreamingSocket s;
            libre = s.createListener(port, "127.0.0.1");
        }
        if (libre)
        {
            setenv("CORVIDE_PORT_ESSAI", juce::String(base).toRawUTF8(), 1);
            return base;
        }
    }
    return 0;
}();

// Just enough of a leader for a member to count itself linked: it accepts
// connections with the network's framing and ignores what they say.
class Meneur : public juce::InterprocessConnectionServer
{
public:
    ~Meneur() override
    {
        stop();
        const std::lock_guard<std::mutex> garde(verrou);
        liens.clear();
    }

private:
    struct Lien : juce::InterprocessConnection
    {
        Lien() : juce::InterprocessConnection(false, corvide::reseau::nombreMagique) {}
        ~Lien() override { disconnect(); }
        void connectionMade() override {}
        void connectionLost() override {}
        void messageReceived(const juce::MemoryBlock&) override {}
    };

    juce::InterprocessConnection* createConnectionObject() override
    {
        const std::lock_guard<std::mutex> garde(verrou);
        liens.push_back(std::make_unique<Lien>());
        return liens.back().get();
    }

    std::mutex verrou;
    std::vector<std::unique_ptr<Lien>> liens;
};

bool attendre(const std::function<bool()>& condition, int ms)
{
    const double fin = juce::Time::getMillisecondCounterHiRes() + ms;
    while (!condition() && juce::Time::getMillisecondCounterHiRes() < fin)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return condition();
}

TEST(Relie, StatutAvecVeilleur)
{
    ASSERT_NE(basePorts, 0);
    ASSERT_EQ(corvide::reseau::portReseau(), basePorts);

    auto meneur = std::make_unique<Meneur>();
    ASSERT_TRUE(meneur->beginWaitingForSocket(basePorts, "127.0.0.1"));
    Montage b;
    ASSERT_TRUE(attendre([&] { return b.processeur.membre.estRelie(); }, 10000));

    auto l = b.editeur->ligneStatut();
    EXPECT_EQ(l.niveaux, utf8("Harmoniques ajoutées — · suréchantillonnage ×8 · aucune latence · relié à Veilleur"));

    b.processeur.reglageAuto.setStatut(utf8("Auto arrêté."));
    l = b.editeur->ligneStatut();
    EXPECT_EQ(l.niveaux, utf8("Harmoniques ajoutées — · relié à Veilleur"));
    EXPECT_EQ(l.textAuto, utf8("Auto arrêté."));

    // The leader goes away: the link and the mention go with it.
    meneur.reset();
    ASSERT_TRUE(attendre([&] { return !b.processeur.membre.estRelie(); }, 10000));
    EXPECT_FALSE(b.editeur->ligneStatut().niveaux.contains(utf8("Veilleur")));
}
}  // namespace
