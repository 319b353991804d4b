// ombrelle-hostcheck: loads a built plug-in module the way a host does and
// prints what the host sees.
//
//   ombrelle-hostcheck PATH [--rate HZ] [--block N] [--keep-alive SECONDS [--track NAME] [--play]]
//   ombrelle-hostcheck PATH --preset FILE
//   ombrelle-hostcheck PATH --window SECONDS
//
// --keep-alive keeps one instance loaded with the message loop running, for
// trying the instance network by hand; --track gives it the name of the track
// it sits on (cut to the 127 UTF-16 units that JUCE's hosting passes safely,
// and said so), and --play plays a bass note through it at real-time pace.
// --preset loads a VST3 preset file into an instance instead and prints the
// parameters' values that the host then sees.
// --window opens the instance's editor as a host does, for that long, reads
// it back from the screen (in silence, then under a note) and closes it.

#include "tools/hostcheck/AtomesDuBureau.h"
#include "tools/hostcheck/Fenetre.h"
#include "tools/hostcheck/Inspection.h"
#include "tools/hostcheck/Lecture.h"

#include "engine/Moteur.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace
{
constexpr int tailleMaximum = 65536;
constexpr double garderMaximum = 86400.0;
constexpr double fenetreMaximum = 600.0;
const char* const usage = "ombrelle-hostcheck PATH [--rate HZ] [--block N] [--keep-alive SECONDS [--track NAME] "
                          "[--play]] [--preset FILE] [--window SECONDS]";

// A whole decimal number, nothing before or after it, finite.
bool lireNombre(const juce::String& texte, double& valeur)
{
    const auto s = texte.trim().toStdString();
    if (s.empty())
        return false;
    char* fin = nullptr;
    errno = 0;
    valeur = std::strtod(s.c_str(), &fin);
    return errno == 0 && fin == s.c_str() + s.size() && std::isfinite(valeur);
}

juce::String nombre(double v)
{
    return v == std::floor(v) && std::abs(v) < 1e15 ? juce::String((juce::int64) v) : juce::String(v);
}

// Reads the arguments; on a mistake, one line in `erreur`.
bool lireOptions(const juce::StringArray& args, juce::String& chemin, double& frequenceEch, int& taille, double& garder,
                 juce::String& piste, bool& jouer, juce::String& preset, double& fenetre, juce::String& erreur)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--preset")
        {
            if (i + 1 >= args.size())
            {
                erreur = a + " needs a value";
                return false;
            }
            preset = juce::File::getCurrentWorkingDirectory().getChildFile(args[++i]).getFullPathName();
        }
        else if (a == "--track")
        {
            if (i + 1 >= args.size())
            {
                erreur = a + " needs a value";
                return false;
            }
            piste = args[++i];
        }
        else if (a == "--play")
            jouer = true;
        else if (a == "--rate" || a == "--block" || a == "--keep-alive" || a == "--window")
        {
            if (i + 1 >= args.size())
            {
                erreur = a + " needs a value";
                return false;
            }
            const auto texte = args[++i];
            double v = 0.0;
            if (!lireNombre(texte, v))
            {
                erreur = a + " " + texte + ": not a number";
                return false;
            }
            if (a == "--rate")
            {
                if (!corvide::traitement::Moteur::frequenceEchValide(v))
                {
                    erreur = "--rate " + texte + " is out of range: the rate goes from above 0 to "
                             + nombre(corvide::traitement::Moteur::frequenceEchMax) + " Hz";
                    return false;
                }
                frequenceEch = v;
            }
            else if (a == "--block")
            {
                if (v != std::floor(v))
                {
                    erreur = "--block " + texte + ": not a whole number";
                    return false;
                }
                if (v < 1 || v > tailleMaximum)
                {
                    erreur = "--block " + texte + " is out of range: the block size goes from 1 to "
                             + juce::String(tailleMaximum) + " samples";
                    return false;
                }
                taille = (int) v;
            }
            else if (a == "--window")
            {
                if (v <= 0.0 || v > fenetreMaximum)
                {
                    erreur = "--window " + texte + " is out of range: from above 0 to " + nombre(fenetreMaximum) + " s";
                    return false;
                }
                fenetre = v;
            }
            else
            {
                if (v < 0.0 || v > garderMaximum)
                {
                    erreur = "--keep-alive " + texte + " is out of range: from 0 to " + nombre(garderMaximum) + " s";
                    return false;
                }
                garder = v;
            }
        }
        else if (a.startsWith("--"))
        {
            erreur = "unknown option " + a + " (usage: " + usage + ")";
            return false;
        }
        else if (chemin.isNotEmpty())
        {
            erreur = "one plug-in at a time: " + a + " (usage: " + usage + ")";
            return false;
        }
        else
            chemin = juce::File::getCurrentWorkingDirectory().getChildFile(a).getFullPathName();
    }
    if (chemin.isEmpty())
    {
        erreur = juce::String("needs the path of a plug-in (usage: ") + usage + ")";
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    juce::String chemin, erreur;
    double frequenceEch = 48000.0;
    int taille = 512;
    double garder = 0.0;
    juce::String piste, preset;
    bool jouer = false;
    double fenetre = 0.0;
    if (!lireOptions(args, chemin, frequenceEch, taille, garder, piste, jouer, preset, fenetre, erreur))
    {
        std::cerr << "ombrelle-hostcheck: " << erreur << "\n";
        return 2;
    }
    // The window's atoms exist before the toolkit looks them up, and
    // outlive it.
    std::optional<corvide::hote::AtomesDuBureau> atomes;
    if (fenetre > 0.0)
        atomes.emplace();
    juce::ScopedJuceInitialiser_GUI juce;

    if (preset.isNotEmpty())
    {
        juce::StringArray lignes;
        if (!corvide::hote::appliquerPreset(chemin, juce::File(preset), frequenceEch, taille, lignes, erreur))
        {
            std::cerr << "ombrelle-hostcheck: " << erreur << "\n";
            return 1;
        }
        std::cout << "preset: " << juce::File(preset).getFileName() << "\n"
                  << lignes.joinIntoString("\n") << "\n"
                  << std::flush;
        return 0;
    }

    const auto rapport = corvide::hote::inspecter(chemin, frequenceEch, taille);
    std::cout << corvide::hote::enTexte(rapport).toStdString() << std::flush;
    if (!rapport.charge)
        return 1;

    if (garder > 0.0)
    {
        auto instance = corvide::hote::creerInstance(chemin, frequenceEch, taille, erreur);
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
            proprietes.name = corvide::hote::nomPisteAdmis(piste);
            if (proprietes.name != piste)
                std::cerr << "ombrelle-hostcheck: --track: the name takes " << corvide::hote::unitesUtf16(piste)
                          << " UTF-16 units; the plug-in gets its first " << corvide::hote::unitesUtf16(proprietes.name)
                          << ", the most that JUCE 7.0.5's "
                          << "VST3 hosting hands a plug-in safely" << std::endl;
            std::cout << "track: " << proprietes.name.toStdString() << std::endl;
            instance->updateTrackProperties(proprietes);
        }
        std::unique_ptr<corvide::hote::Lecture> lecture;
        if (jouer)
        {
            lecture = std::make_unique<corvide::hote::Lecture>(*instance, frequenceEch, taille);
            lecture->startThread(juce::Thread::Priority::high);
        }
        std::cout << "keeping one instance alive for " << garder << " s" << std::endl;
        juce::MessageManager::getInstance()->runDispatchLoopUntil((int) (garder * 1000.0));
        lecture.reset();
        instance->releaseResources();
    }

    bool fenetreBonne = true;
    if (fenetre > 0.0)
    {
        auto instance = corvide::hote::creerInstance(chemin, frequenceEch, taille, erreur);
        if (instance == nullptr)
        {
            std::cerr << erreur << "\n";
            return 1;
        }
        instance->enableAllBuses();
        instance->prepareToPlay(frequenceEch, taille);
        const auto r = corvide::hote::ouvrirFenetre(*instance, fenetre, frequenceEch, taille);
        instance->releaseResources();
        instance.reset();
        std::cout << corvide::hote::enTexte(r).toStdString() << std::flush;
        fenetreBonne = r.ouverte && r.peinte && r.rafraichie && r.fermee;
    }
    return rapport.etatRestaure && rapport.sortieFinie && fenetreBonne ? 0 : 1;
}
