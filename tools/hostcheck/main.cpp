// ombrelle-hostcheck: loads a built plug-in module the way a host does and
// prints what the host sees.
//
//   ombrelle-hostcheck PATH [--rate HZ] [--block N] [--keep-alive SECONDS]
//
// --keep-alive keeps one instance loaded with the message loop running, for
// trying the instance network by hand.

#include "Inspection.h"

#include <iostream>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    juce::String chemin;
    double frequenceEch = 48000.0;
    int taille = 512;
    double garder = 0.0;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--rate" && i + 1 < args.size())
            frequenceEch = args[++i].getDoubleValue();
        else if (a == "--block" && i + 1 < args.size())
            taille = args[++i].getIntValue();
        else if (a == "--keep-alive" && i + 1 < args.size())
            garder = args[++i].getDoubleValue();
        else if (a.startsWith("--") || chemin.isNotEmpty())
        {
            std::cerr << "usage: ombrelle-hostcheck PATH [--rate HZ] [--block N] [--keep-alive SECONDS]\n";
            return 2;
        }
        else
            chemin = juce::File::getCurrentWorkingDirectory().getChildFile(a).getFullPathName();
    }
    if (chemin.isEmpty() || frequenceEch <= 0.0 || taille <= 0)
    {
        std::cerr << "usage: ombrelle-hostcheck PATH [--rate HZ] [--block N] [--keep-alive SECONDS]\n";
        return 2;
    }

    const auto rapport = ombrelle::hote::inspecter(chemin, frequenceEch, taille);
    std::cout << ombrelle::hote::enTexte(rapport).toStdString() << std::flush;
    if (!rapport.charge)
        return 1;

    if (garder > 0.0)
    {
        juce::String erreur;
        auto instance = ombrelle::hote::creerInstance(chemin, frequenceEch, taille, erreur);
        if (instance == nullptr)
        {
            std::cerr << erreur << "\n";
            return 1;
        }
        instance->enableAllBuses();
        instance->prepareToPlay(frequenceEch, taille);
        std::cout << "keeping one instance alive for " << garder << " s" << std::endl;
        juce::MessageManager::getInstance()->runDispatchLoopUntil((int) (garder * 1000.0));
        instance->releaseResources();
    }
    return rapport.etatRestaure && rapport.sortieFinie ? 0 : 1;
}
