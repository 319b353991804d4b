#pragma once

// A leader of the instance network: listens on one port of the loopback
// interface, greets every member that connects with "bienvenue", hands over
// what the members send and sends them messages. The command-line leader and
// the network's tests stand on it.
//
// Each member's connection has a thread of its own, which does all of that
// connection's reading and writing; nothing writes to a socket while holding
// the lock that accepting needs. A member that does not take a frame within
// the network's send delay is dropped, and a connection's memory is given back
// as soon as it ends.

#include "network/Reseau.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace corvide::meneur
{
// Members connected at once at most, since each has a thread of its own: far
// more instances than a session holds. One more is closed as soon as it
// connects, and tries again as any member does.
inline constexpr size_t membresMax = 128;

class Meneur
{
public:
    Meneur();
    virtual ~Meneur();

    // Listens on 127.0.0.1 at that port; false when the port cannot be bound.
    bool ecouter(int port);

    // Stops listening and closes every member's connection; returns once
    // every callback has returned. Not to be called from a callback.
    void arreter();

    // Hands a message to a member's connection, which sends it after those
    // handed before. False when that member is not connected, or when it has
    // not taken the messages already waiting for it.
    bool envoyer(int membre, const juce::var& message);

    // Shorthand for "regler" with a plain value (in the parameter's units) or
    // a normalised one (0 to 1).
    bool regler(int membre, const juce::String& parametre, double nombre, bool brut);

    // Closes one member's connection.
    void fermer(int membre);

    // The members whose connection is open, by number.
    std::vector<int> membres() const;

    // Connections still held, open or ended but not yet freed (an ended one
    // is freed within a tenth of a second).
    size_t liensRetenus() const;

    // Set before listening. They run on the connections' own threads; each
    // member is numbered from 1 in order of arrival, for the leader's life.
    // surArrivee comes first and surDepart last for each member; `texte` is
    // the payload's text ("" when it is not UTF-8) and `message` its value.
    std::function<void(int membre)> surArrivee;
    std::function<void(int membre, const juce::String& texte, const juce::var& message)> surMessage;
    std::function<void(int membre)> surDepart;

protected:
    // Starts a connection's thread; false when the system could not start
    // one.
    virtual bool demarrer(juce::Thread& fil);

private:
    class Lien;
    class Accueil;

    void accueillir(std::unique_ptr<juce::StreamingSocket> socket);
    void liberer(bool tous);

    std::unique_ptr<juce::StreamingSocket> ecoute;
    std::unique_ptr<Accueil> accueil;
    mutable std::mutex verrou;
    std::map<int, std::unique_ptr<Lien>> liens;
    int prochain = 1;
    bool ouvert = false;

    JUCE_DECLARE_NON_COPYABLE(Meneur)
};
}  // namespace corvide::meneur
