// ombrelle-console: a leader of the instance network with a console in the
// browser.
//
//   ombrelle-console [--port N] [--web-port M] [--open]
//
// Listens for the network's members on 127.0.0.1 at the network's base port
// (47860, or the value of CORVIDE_PORT_ESSAI) or at N, and serves the console's
// page on http://127.0.0.1:M/ (47870 by default; 0 picks a free port). The page
// shows every linked instance and sets their parameters; --open opens it in the
// default browser once it is served (the Start-menu entry on Windows does
// that). Stops on Ctrl+C or
// SIGTERM (on Windows: Ctrl+C, Ctrl+Break or the closing of its window).

#include "tools/console/Arret.h"
#include "tools/console/Seance.h"
#include "tools/console/ServeurWeb.h"
#include "tools/leader/Meneur.h"

#include "network/Reseau.h"

#include <iostream>
#include <mutex>

namespace
{
constexpr int portWebParDefaut = 47870;

void usage()
{
    std::cerr << "usage: ombrelle-console [--port N] [--web-port M] [--open]\n";
}

bool lirePort(const juce::String& texte, int minimum, int& port)
{
    if (texte.isEmpty() || !texte.containsOnly("0123456789") || texte.length() > 5)
        return false;
    port = texte.getIntValue();
    return port >= minimum && port <= 65535;
}

// Whether something already listens on that loopback port.
bool portOccupe(int port)
{
    juce::StreamingSocket essai;
    return essai.connect("127.0.0.1", port, 250);
}
}  // namespace

int main(int argc, char** argv)
{
    using namespace corvide::reseau;

    const int base = portReseau();
    int port = base;
    int portWeb = portWebParDefaut;
    bool ouvrir = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument(argv[i]);
        const bool suivant = i + 1 < argc;
        if (argument == "--port" && suivant && lirePort(argv[i + 1], 1, port))
        {
            ++i;
        }
        else if (argument == "--web-port" && suivant && lirePort(argv[i + 1], 0, portWeb))
        {
            ++i;
        }
        else if (argument == "--open")
        {
            ouvrir = true;
        }
        else
        {
            usage();
            return argument == "--help" || argument == "-h" ? 0 : 2;
        }
    }

    corvide::console::preparerArret();

    corvide::console::Seance seance;
    seance.portReseau = port;

    corvide::meneur::Meneur meneur;
    corvide::console::ServeurWeb web(
        seance, [&](int membre, const juce::var& message) { return meneur.envoyer(membre, message); });

    // Instances measure their live speaker figure only while a page shows it:
    // the first page to open asks every instance, the last one to close lets
    // them go, and one that joins while a page is open is asked at once. Each
    // change reads what holds now, so two changes that cross still end right.
    std::mutex verrouEcoute;
    web.surPages = [&] {
        const std::lock_guard<std::mutex> garde(verrouEcoute);
        const auto message = messageEcouter(web.fluxOuverts() > 0);
        for (const int membre : meneur.membres())
            meneur.envoyer(membre, message);
    };
    meneur.surArrivee = [&](int membre) {
        seance.arrivee(membre);
        if (web.fluxOuverts() > 0)
            meneur.envoyer(membre, messageEcouter(true));
    };
    meneur.surMessage = [&](int membre, const juce::String&, const juce::var& message) {
        seance.message(membre, message);
    };
    meneur.surDepart = [&](int membre) { seance.depart(membre); };

    // Members join the lowest port of the range that answers.
    if (!meneur.ecouter(port))
    {
        if (port == base)
            std::cerr << "ombrelle-console: another leader already holds 127.0.0.1:" << port
                      << " and the instances join that one; close it, or start the console with --port N.\n";
        else
            std::cerr << "ombrelle-console: cannot listen on 127.0.0.1:" << port
                      << " (another program holds it); choose another with --port N.\n";
        return 1;
    }
    if (port < base || port >= base + nombreDePorts)
        std::cerr << "ombrelle-console: instances only look on ports " << base << " to " << base + nombreDePorts - 1
                  << "; none will find the console on " << port << ".\n";
    else if (port > base && portOccupe(base))
        std::cerr << "ombrelle-console: another leader holds 127.0.0.1:" << base
                  << ", a lower port, and the instances join that one before this console.\n";

    if (!web.ouvrir(portWeb))
    {
        std::cerr << "ombrelle-console: cannot serve the page on 127.0.0.1:" << portWeb
                  << " (another program holds it); choose another with --web-port M.\n";
        meneur.arreter();
        return 1;
    }

    std::cout << "Ombrelle console: " << web.adresse() << "  (instance network on 127.0.0.1:" << port << ")"
              << std::endl;
    if (ouvrir && !juce::URL(web.adresse()).launchInDefaultBrowser())
        std::cerr << "ombrelle-console: no browser could be started; open " << web.adresse() << " in one.\n";

    corvide::console::attendreArret();

    web.arreter();
    meneur.arreter();
    corvide::console::arretTermine();
    return 0;
}
