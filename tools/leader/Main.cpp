// ombrelle-leader: a leader of the instance network for trying it by hand.
//
//   ombrelle-leader [--port N]
//
// Listens on 127.0.0.1 at the network's base port (47860, or the value of
// CORVIDE_PORT_ESSAI) or at N, and prints one JSON line per member event and
// per message received. Reads commands on its standard input:
//
//   regler <membre> <parametre> brut <nombre>     plain value, in the parameter's units
//   regler <membre> <parametre> valeur <nombre>   normalised value, 0 to 1
//   quitter
//
// <membre> is the number printed with the member's lines, or its instance id
// (or the start of it). When the standard input ends, it goes on listening
// until it is interrupted.

#include "tools/leader/Commandes.h"
#include "tools/leader/Meneur.h"

#include <iostream>
#include <map>
#include <mutex>
#include <string>

namespace
{
void usage()
{
    std::cerr << "usage: ombrelle-leader [--port N]\n"
                 "commands: regler <membre> <parametre> brut|valeur <nombre> | quitter\n";
}
}  // namespace

int main(int argc, char** argv)
{
    using namespace corvide::reseau;
    using namespace corvide::meneur;

    int port = portReseau();
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument(argv[i]);
        if (argument == "--port" && i + 1 < argc && juce::String(argv[i + 1]).containsOnly("0123456789"))
        {
            port = juce::String(argv[++i]).getIntValue();
        }
        else
        {
            usage();
            return argument == "--help" || argument == "-h" ? 0 : 2;
        }
    }
    if (port < 1 || port > 65535)
    {
        usage();
        return 2;
    }

    std::mutex verrou;
    std::map<int, juce::String> ids;
    auto ecrire = [](const juce::String& ligne) { std::cout << ligne.toStdString() << std::endl; };

    Meneur meneur;
    meneur.surArrivee = [&](int membre) {
        const std::lock_guard<std::mutex> garde(verrou);
        ids[membre] = {};
        ecrire(ligneEvenement(membre, {}, "arrivee"));
    };
    meneur.surMessage = [&](int membre, const juce::String&, const juce::var& message) {
        const std::lock_guard<std::mutex> garde(verrou);
        if (typeDe(message) == "bonjour")
            ids[membre] = message["id"].toString();
        ecrire(ligneMessage(membre, ids[membre], message));
    };
    meneur.surDepart = [&](int membre) {
        const std::lock_guard<std::mutex> garde(verrou);
        ecrire(ligneEvenement(membre, ids[membre], "depart"));
    };

    if (!meneur.ecouter(port))
    {
        std::cerr << "ombrelle-leader: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::cerr << "ombrelle-leader: listening on 127.0.0.1:" << port << "\n";

    std::string ligne;
    while (std::getline(std::cin, ligne))
    {
        juce::String erreur;
        const auto commande = lireCommande(juce::String::fromUTF8(ligne.c_str()), erreur);
        if (!commande)
        {
            if (erreur.isNotEmpty())
                std::cerr << erreur.toStdString() << "\n";
            continue;
        }
        if (commande->sorte == Commande::Sorte::quitter)
        {
            meneur.arreter();
            return 0;
        }

        int membre = 0;
        {
            const std::lock_guard<std::mutex> garde(verrou);
            membre = trouverMembre(commande->membre, ids);
        }
        if (membre == 0 || !meneur.envoyer(membre, messageDe(*commande)))
            std::cerr << "ombrelle-leader: no connected member " << commande->membre.toStdString() << "\n";
    }

    for (;;)
        juce::Thread::sleep(1000);
}
