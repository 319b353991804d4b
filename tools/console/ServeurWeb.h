#pragma once

// The console's HTTP server, on 127.0.0.1 only: the page, its style sheets
// and script, the live data as Server-Sent Events, and "regler" orders from
// the page.
//
// The page can change parameters inside the producer's host program, so the
// server answers only requests addressed to its own address (a page of another
// site that renamed itself 127.0.0.1 through its DNS is refused), takes orders
// only from its own page (Origin), and keeps every request small.

#include "tools/console/Seance.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib
{
class Server;
}

namespace corvide::console
{
// Open event streams at most: each holds one of the server's threads for as
// long as its page stays open.
inline constexpr int fluxMax = 4;
// Threads beyond the streams' own, so that orders, files and refusals always
// find one free.
inline constexpr int threadsLibres = 4;
// Largest body of an order, bytes.
inline constexpr size_t corpsMax = 1024;
// Most headers a request may carry, and the longest address it may name.
inline constexpr size_t entetesMax = 64;
inline constexpr size_t adresseMax = 1024;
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
    // a thread of its own. False when the port cannot be bound.
    bool ouvrir(int port);

    // Stops serving and closes every event stream.
    void arreter();

    // The port it serves on, and the page's address.
    int port() const { return portOuvert; }
    std::string adresse() const;

    // Open event streams now.
    int fluxOuverts() const { return flux.load(); }

private:
    void installerRoutes();

    Seance& seance;
    std::function<bool(int, const juce::var&)> envoyer;
    std::unique_ptr<httplib::Server> serveur;
    std::thread fil;
    std::atomic<bool> arret{false};
    std::atomic<int> flux{0};
    int portOuvert = 0;
};
}  // namespace corvide::console
