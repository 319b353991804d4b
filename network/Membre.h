#pragma once

// One instance's place in the local network: a thread that finds the leader
// on the loopback port range, keeps a connection to it, introduces the
// instance, reports its parameters, and applies the changes the leader orders.

#include "Reseau.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace corvide::reseau
{
class Membre : public juce::Thread
{
public:
    // The member's end of the connection to the leader. Its callbacks run on
    // the message thread.
    class Connexion : public juce::InterprocessConnection
    {
    public:
        explicit Connexion(Membre& membre);
        ~Connexion() override;

        void connectionMade() override;
        void connectionLost() override;
        void messageReceived(const juce::MemoryBlock& message) override;

        // Set once the connection has reported its loss.
        std::atomic<bool> perdue{false};

    private:
        Membre* membre;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Connexion)
    };

    Membre(const juce::String& plugin, const juce::String& role, const juce::String& version);
    ~Membre() override;

    void run() override;

    // Sends a message to the leader while linked; does nothing otherwise.
    // Any thread may call it.
    void envoyer(const juce::var& message);

    bool estRelie() const noexcept { return relie.load(); }

    // The host reported the track's name: kept for the next "bonjour", and
    // sent at once when it differs from the one held.
    void changerPiste(const juce::String& nom);

    juce::var construireBonjour();

    // One message from the leader, on the message thread.
    void traiterMessage(const juce::var& message);

    // Installed by the owner before the thread starts; each may be empty.
    std::function<juce::var()> obtenirParametres;
    std::function<void(const juce::String&, float)> reglerNormalise;
    std::function<void(const juce::String&, float)> reglerBrut;
    std::function<void(const juce::var&)> surAutreMessage;

    // Host description, set before the thread starts.
    juce::String logiciel;
    const juce::String plugin;
    const juce::String role;
    const juce::String version;
    const bool rappelsSurFilMessages = true;
    // The instance's identity: 32 lower-case hexadecimal digits of a random
    // version-4 UUID, the same on every connection.
    const juce::String id;

private:
    // Installs a new connection in place of the previous one and marks the
    // member linked, unless that connection has already been lost.
    void installer(std::unique_ptr<Connexion> nouvelle);
    void envoyerTexte(const juce::String& json);

    std::unique_ptr<Connexion> connexion;
    std::mutex verrouConnexion;
    juce::String piste;
    juce::String dernierEnvoi;
    std::atomic<bool> relie{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Membre)
};
} // namespace corvide::reseau
