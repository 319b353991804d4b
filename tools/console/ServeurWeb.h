#pragma once

// The console's HTTP server, on 127.0.0.1 only: the page, its style sheets
// and script, the live data as Server-Sent Events, and "regler" orders from
// the page.
//
// The page can change parameters inside the producer's host program, so the
// server answers only requests addressed to its own address (a page of another
// site that renamed itself 127.0.0.1 through its DNS is refused), takes orders
// and gives its live data only to its own page, and keeps every request small
// and short.
//
// One thread reads every request and writes every short reply, never waiting
// on any one connection: a client that sends its request a byte at a time
// holds no thread, and the page and the orders are answered meanwhile. Each
// open event stream has a thread of its own among fluxMax.

#include "tools/console/Requete.h"
#include "tools/console/Seance.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvide::console
{
// Open event streams at most: each holds one of the server's threads for as
// long as its page stays open.
inline constexpr int fluxMax = 4;
// Connections being read or answered at once; when one more comes, the one
// that has been reading its request the longest is let go.
inline constexpr int connexionsMax = 64;
// A request arrives whole within this, milliseconds, from its connection on.
inline constexpr int delaiRequeteMs = 3000;
// A reply, or one update of a stream, is taken by the page within this.
inline constexpr int delaiEcritureMs = 2000;
// A page is sent at most this often, milliseconds; what arrives in between
// waits for the next update.
inline constexpr int intervalleMiseAJourMs = 50;

class ServeurWeb
{
public:
    // `envoyer` sends a message to a member; false when it is gone.
    ServeurWeb(Seance& seance, std::function<bool(int membre, const juce::var& message)> envoyer);
    ~ServeurWeb();

    // Binds 127.0.0.1 at that port (0: any free port) and starts serving on
    // threads of its own. False when the port cannot be bound or the threads
    // cannot start.
    bool ouvrir(int port);

    // Stops serving and closes every connection and event stream.
    void arreter();

    // The port it serves on, and the page's address.
    int port() const { return portOuvert; }
    std::string adresse() const;

    // Open event streams now.
    int fluxOuverts() const { return flux.load(); }

    // Set before ouvrir: called when the first page opens its stream and when
    // the last one closes it, on the server's threads; it reads
    // fluxOuverts() for what holds now.
    std::function<void()> surPages;

private:
    struct Connexion;
    struct Reponse;

    void boucle();
    void avancer(Connexion& connexion);
    void repondre(Connexion& connexion);
    Reponse traiter(const Requete& requete);
    Reponse regler(const Requete& requete);
    void servirFlux();
    void diffuser(juce::StreamingSocket& socket);
    bool ecrireTout(juce::StreamingSocket& socket, const std::string& texte);

    Seance& seance;
    std::function<bool(int, const juce::var&)> envoyer;
    std::unique_ptr<juce::StreamingSocket> ecoute;
    std::thread fil;
    std::vector<std::thread> filsFlux;
    std::mutex verrouFlux;
    std::condition_variable fluxEnAttente;
    std::deque<std::unique_ptr<juce::StreamingSocket>> fluxARemettre;
    std::atomic<bool> arret{false};
    std::atomic<int> flux{0};
    int portOuvert = 0;
};
}  // namespace corvide::console
