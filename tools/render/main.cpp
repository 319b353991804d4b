// ombrelle-render: an audio file through Ombrelle's signal engine.
//
//   ombrelle-render IN OUT [--drive 40 --frequency 120 ... --auto --report F.png]
//
// Exit status: 0 done, 1 the render failed, 2 the command line is wrong.

#include "tools/render/Rendu.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
#include <io.h>
#define estTerminal(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define estTerminal(f) isatty(fileno(f))
#endif

namespace
{
std::atomic<bool> arret{false};

extern "C" void surSignal(int)
{
    arret.store(true);
}

// One line on standard error, redrawn in place.
class BarreProgression
{
public:
    void afficher(const char* etape, double fraction)
    {
        const int pourcent = (int) (100.0 * juce::jlimit(0.0, 1.0, fraction));
        if (pourcent == dernier && juce::String(etape) == derniereEtape)
            return;
        dernier = pourcent;
        derniereEtape = etape;
        constexpr int largeur = 32;
        const int pleins = pourcent * largeur / 100;
        std::string barre(largeur, ' ');
        for (int i = 0; i < pleins; ++i)
            barre[(size_t) i] = '#';
        std::fprintf(stderr, "\r%-10s [%s] %3d %%", etape, barre.c_str(), pourcent);
        std::fflush(stderr);
        visible = true;
    }

    void effacer()
    {
        if (visible)
            std::fprintf(stderr, "\r%*s\r", 60, "");
        visible = false;
    }

private:
    int dernier = -1;
    juce::String derniereEtape;
    bool visible = false;
};

}  // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    using namespace corvide::rendu;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    Parametres parametres;
    Commande commande;
    juce::String erreur;
    if (!lireCommande(arguments, parametres, commande, erreur))
    {
        std::cerr << "ombrelle-render: " << erreur << "\n";
        return 2;
    }
    if (commande.aide)
    {
        std::cout << aide(parametres);
        return 0;
    }

    // Every signal that ends a program by default in a terminal or a batch
    // stops the render cleanly, so that no temporary file stays behind.
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
        std::signal(s, surSignal);

    BarreProgression barre;
    Suivi suivi;
    suivi.arret = &arret;
    if (!commande.silencieux && estTerminal(stderr))
        suivi.progression = [&](const char* etape, double fraction) { barre.afficher(etape, fraction); };
    if (!commande.silencieux)
        suivi.note = [&](const juce::String& texte) {
            barre.effacer();
            std::cout << "note: " << texte << std::endl;
        };

    Bilan bilan;
    const bool reussi = rendre(commande, parametres, bilan, erreur, suivi);
    barre.effacer();
    if (!reussi)
    {
        std::cerr << "ombrelle-render: " << erreur << "\n";
        return 1;
    }
    if (commande.silencieux)
        return 0;

    std::cout << resume(commande, bilan);
    return 0;
}
