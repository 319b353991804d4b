// ombrelle-hostcheck: loads a built plug-in module the way a host does and
// prints what the host sees.
//
//   ombrelle-hostcheck PATH [--rate HZ] [--block N] [--keep-alive SECONDS [--track NAME] [--play]]
//
// --keep-alive keeps one instance loaded with the message loop running, for
// trying the instance network by hand; --track gives it the name of the track
// it sits on, and --play plays a bass note through it at real-time pace.

#include "Inspection.h"
#include "Lecture.h"

#include <iostream>

namespace
{
constexpr const char* usage =
    "usage: ombrelle-hostcheck PATH [--rate HZ] [--block N] [--keep-alive SECONDS [--track NAME] [--play]]\n";
} // namespace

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
    juce::String piste;
    bool jouer = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--rate" && i + 1 < args.size())
            frequenceEch = args[++i].getDoubleValue();
        else if (a == "--block" && i + 1 < args.size())
            taille = args[++i].getIntValue();
        else if (a == "--keep-alive" && i + 1 < args.size())
            garder = args[++i].getDoubleValue();
        else if (a == "--track" && i + 1 < args.size())
            piste = args[++i];
        else if (a == "--play")
            jouer = true;
        else if (a.startsWith("--") || chemin.isNotEmpty())
        {
            std::cerr << usage;
            return 2;
        }
        else
            chemin = juce::File::getCurrentWorkingDirectory().getChildFile(a).getFullPathName();
    }
    if (chemin.isEmpty() || frequenceEch <= 0.0 || taille <= 0)
    {
        std::cerr << usage;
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
        if (piste.isNotEmpty())
        {
            juce::AudioProcessor::TrackProperties proprietes;
            proprietes.name = piste;
            instance->updateTrackProperties(proprietes);
        }
        std::unique_ptr<ombrelle::hote::Lecture> lecture;
        if (jouer)
        {
            lecture = std::make_unique<ombrelle::hote::Lecture>(*instance, frequenceEch, taille);
            lecture->startThread(juce::Thread::Priority::high);
        }
        std::cout << "keeping one instance alive for " << garder << " s" << std::endl;
        juce::MessageManager::getInstance()->runDispatchLoopUntil((int) (garder * 1000.0));
        lecture.reset();
        instance->releaseResources();
    }
    return rapport.etatRestaure && rapport.sortieFinie ? 0 : 1;
}
