#pragma once

// The network tests' rig: a free port range for this test process, bounded
// waits that keep the message loop turning, a recording leader and a raw
// socket peer for byte-level checks.

#include "network/Reseau.h"
#include "tools/leader/Meneur.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace corvide::essais
{
// The base of a range of six loopback ports that were free when this process
// chose them. Sets CORVIDE_PORT_ESSAI before anything reads it.
int basePorts();

// Turns the message loop until the condition holds or the time is up.
bool attendre(const std::function<bool()>& condition, int ms);

// Turns the message loop for that long.
void patienter(int ms);

// The process's resident memory and its peak so far, in kibibytes, from
// /proc/self/statm and getrusage(); where they cannot be read, the calling
// test fails.
long memoireResidenteKo();
long memoireCreteKo();
// Brings the peak back to the resident memory now, so that what an earlier
// test of the same process reached does not count.
void oublierCrete();

// Makes a connected socket's kernel buffers small (receive and send), so that
// a peer that stops reading fills them after a few kilobytes.
void reduireTampons(juce::StreamingSocket& socket, int octets);

// The bytes waiting unread in a connected socket's receive buffer.
int octetsEnAttente(juce::StreamingSocket& socket);

// A JSON object with its members in the given order.
juce::var objet(std::initializer_list<std::pair<const char*, juce::var>> membres);

// One message a leader received.
struct Recu
{
    int membre = 0;
    juce::String texte;
    juce::var message;
};

// A real leader that records everything its members send.
class Ecoute
{
public:
    Ecoute();
    ~Ecoute();

    bool ecouter(int port) { return meneur.ecouter(port); }
    void arreter() { meneur.arreter(); }
    bool envoyer(int membre, const juce::var& message) { return meneur.envoyer(membre, message); }
    void fermer(int membre) { meneur.fermer(membre); }
    std::vector<int> membres() const { return meneur.membres(); }
    size_t liensRetenus() const { return meneur.liensRetenus(); }

    // Received messages of that type ("" for all), in order of arrival.
    std::vector<Recu> recus(const juce::String& type = {}) const;
    int compter(const juce::String& type) const { return static_cast<int>(recus(type).size()); }

    // Waits for the n-th message of that type (counting from 1).
    std::optional<Recu> attendreMessage(const juce::String& type, int ms, int n = 1) const;

private:
    corvide::meneur::Meneur meneur;
    mutable std::mutex verrou;
    std::vector<Recu> liste;
};

// A peer on raw sockets: listens without the network's framing, to read and
// write exact bytes.
class PairBrut
{
public:
    bool ecouter(int port);

    // Accepts the next connection.
    bool accepter(int ms);

    // Reads exactly n bytes from the accepted connection.
    std::optional<juce::MemoryBlock> lire(size_t n, int ms);

    // Reads one frame: the 8 header bytes and the payload they announce.
    std::optional<std::pair<juce::MemoryBlock, juce::MemoryBlock>> lireTrame(int ms);

    bool ecrire(const juce::MemoryBlock& octets);

    // A frame as the network writes it, with the given magic number and length.
    static juce::MemoryBlock trame(const juce::String& texte, juce::uint32 magique = corvide::reseau::nombreMagique);
    static juce::MemoryBlock entete(juce::uint32 magique, juce::int32 longueur);
    // Frames one after the other, as one block.
    static juce::MemoryBlock suite(std::initializer_list<juce::MemoryBlock> morceaux);

    juce::StreamingSocket ecoute;
    std::unique_ptr<juce::StreamingSocket> client;
};
}  // namespace corvide::essais
