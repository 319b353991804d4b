#pragma once

// One instance's place in the local network: a thread that finds the leader
// on the loopback port range, keeps a connection to it, introduces the
// instance, reports its parameters, and applies the changes the leader orders.
//
// The member's thread does all of the connection's reading and writing. Other
// threads (the measurement thread, the host's message thread) only hand it
// their messages through a small queue, so none of them ever waits on a
// socket; and no send of that thread waits longer than delaiEnvoiMs, so the
// thread always ends by itself when asked.

#include "network/Canal.h"
#include "network/Reseau.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace corvide::reseau
{
class Membre : public juce::Thread
{
public:
    Membre(const juce::String& plugin, const juce::String& role, const juce::String& version);
    ~Membre() override;

    void run() override;

    // Queues a message for the leader while linked; does nothing otherwise.
    // Messages leave in the order they were queued. Any thread may call it;
    // it never waits on the network.
    void envoyer(const juce::var& message);

    bool estRelie() const noexcept { return relie.load(); }

    // The host reported the track's name: kept for the next "bonjour", and
    // queued at once when it differs from the one held.
    void changerPiste(const juce::String& nom);

    juce::var construireBonjour();

    // One message from the leader, on the message thread.
    void traiterMessage(const juce::var& message);

    // Installed by the owner before the thread starts; each may be empty.
    std::function<juce::var()> obtenirParametres;
    std::function<void(const juce::String&, float)> reglerNormalise;
    std::function<void(const juce::String&, float)> reglerBrut;
    std::function<void(const juce::var&)> surAutreMessage;
    // The leader asks for the live speaker figure ("ecouter" with "actif"
    // true) or no longer does (false, or the connection ends). Called on the
    // member's thread, once per change: it must only flip a flag.
    std::function<void(bool)> surEcoute;

    // Host description, set before the thread starts.
    juce::String logiciel;
    const juce::String plugin;
    const juce::String role;
    const juce::String version;
    // The leader's messages are handled on the message thread.
    const bool rappelsSurFilMessages = true;
    // The instance's identity: 32 lower-case hexadecimal digits of a random
    // version-4 UUID, the same on every connection.
    const juce::String id;

    // Messages waiting for the member's thread, at most; more are dropped
    // (only a stalled connection lets them pile up, and that one is dropped
    // within delaiEnvoiMs).
    static constexpr size_t fileMaximale = 32;
    // Messages from the leader waiting for the message thread, at most. A
    // "regler" replaces the waiting one for the same parameter, so that a
    // burst becomes one change; beyond that, more are dropped.
    static constexpr size_t boiteMaximale = 64;
    // Scan rounds that skip a port whose peer closed before sending anything,
    // sent a bad frame or did not take a frame in time.
    static constexpr int toursEvites = 3;

private:
    class Boite;

    // Tries the ports of the range; a connected channel, or none.
    std::unique_ptr<Canal> chercher(int& indice);
    // Serves a connection until it ends or the thread is asked to stop.
    void servir(std::unique_ptr<Canal> canal, int indice);
    void demanderEcoute(bool actif);

    std::mutex verrouConnexion;  // guards canal, piste and aEnvoyer
    Canal* canal = nullptr;      // owned by the member's thread while it serves it
    juce::String piste;
    std::deque<juce::String> aEnvoyer;
    juce::String dernierEnvoi;
    std::atomic<bool> relie{false};
    bool ecouteDemandee = false;  // member's thread only
    int evites[nombreDePorts] = {};
    std::shared_ptr<Boite> boite;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Membre)
};
}  // namespace corvide::reseau
