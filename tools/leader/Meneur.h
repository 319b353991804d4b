#pragma once

// A leader of the instance network: listens on one port of the loopback
// interface, greets every member that connects with "bienvenue", hands over
// what the members send and sends them messages. The command-line leader and
// the network's tests stand on it.

#include "network/Reseau.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace corvide::reseau
{
class Meneur
{
public:
    Meneur();
    ~Meneur();

    // Listens on 127.0.0.1 at that port; false when the port cannot be bound.
    bool ecouter(int port);

    // Stops listening and closes every member's connection.
    void arreter();

    // Sends a message to a member; false when that member is not connected.
    bool envoyer(int membre, const juce::var& message);

    // Closes one member's connection.
    void fermer(int membre);

    // The members whose connection is open, by number.
    std::vector<int> membres() const;

    // Set before listening. They run on the connections' own threads; each
    // member is numbered from 1 in order of arrival, for the leader's life.
    std::function<void(int membre)> surArrivee;
    std::function<void(int membre, const juce::String& texte, const juce::var& message)> surMessage;
    std::function<void(int membre)> surDepart;

private:
    class Lien;
    class Serveur;

    Lien* nouveauLien();

    std::unique_ptr<Serveur> serveur;
    mutable std::mutex verrou;
    std::map<int, std::unique_ptr<Lien>> liens;
    int prochain = 1;
    bool ouvert = false;

    JUCE_DECLARE_NON_COPYABLE(Meneur)
};
} // namespace corvide::reseau
