// ombrelle-snapshot: renders the window of a fresh plug-in instance to a PNG
// file with the software renderer, without a display.
//
//   ombrelle-snapshot OUT.png [--theme dark|light] [--drive 60 --frequency 90 ...]
//                     [--input-level dB] [--harmonics-level dB]
//                     [--auto-state idle|listening:part|analysing|applied|failed] [--status text]
//                     [--speaker phone|laptop|earbuds] [--speaker-figure dB]
//
// The parameters are set with the options ombrelle-render takes: the host's
// parameter names in lower case, values in the host's units (--drive 60,
// --tone 2500 ...). --input-level and --harmonics-level simulate the input
// peak and the level of the added harmonics as the audio thread would report
// them; the meters and the glow are then settled as after a second of
// playing. --auto-state puts the Auto engine in a state (listening:0.4 means
// listening with 40 % of the window gathered) and --status sets the status
// text it shows. --speaker picks the live speaker readout's speaker and
// --speaker-figure the figure it shows (none: "—").

#include "engine/TableParametres.h"
#include "editor/OmbrelleEditor.h"
#include "processor/OmbrelleProcessor.h"
#include "processor/Parametres.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <utility>
#include <vector>

namespace
{
int usage(const juce::String& erreur)
{
    std::cerr << "ombrelle-snapshot: " << erreur << "\n"
              << "usage: ombrelle-snapshot OUT.png [--theme dark|light] [--drive 60 --frequency 90 ...]\n"
              << "       [--input-level dB] [--harmonics-level dB]\n"
              << "       [--auto-state idle|listening:part|analysing|applied|failed] [--status text]\n"
              << "       [--speaker phone|laptop|earbuds] [--speaker-figure dB]\n";
    return 2;
}

bool lireNombre(const juce::String& texte, float& valeur)
{
    const auto t = texte.trim();
    if (!t.containsOnly("0123456789.-+eE") || t.isEmpty())
        return false;
    valeur = t.getFloatValue();
    return std::isfinite(valeur);
}

juce::String nombre(float v)
{
    return juce::String(v, v == std::round(v) ? 0 : 1);
}

// The Auto engine's states by their option names, in the order of its
// numbering (repos, ecoute, calcul, applique, echec).
const juce::StringArray etatsAuto{"idle", "listening", "analysing", "applied", "failed"};

struct Options
{
    juce::File fichier;
    bool sombre = true;
    // Each "--name value" that is no option of the snapshot's own: a parameter
    // as ombrelle-render names it, looked up once the processor exists.
    std::vector<std::pair<juce::String, juce::String>> reglages;
    float entreeDb = -150.0f;
    float harmoniquesDb = -150.0f;
    juce::String etatAuto = "idle";
    float partEcoute = 0.0f;
    juce::String statut;
    bool statutDonne = false;
    int hautParleur = 0;
    float figureEcoute = std::numeric_limits<float>::quiet_NaN();
};

juce::String lireOptions(const juce::StringArray& args, Options& o)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& nom = args[i];
        if (!nom.startsWith("--"))
        {
            if (o.fichier != juce::File())
                return "one output file only: " + nom;
            o.fichier = juce::File::getCurrentWorkingDirectory().getChildFile(nom);
            continue;
        }
        if (i + 1 >= args.size())
            return "missing value after " + nom;
        const auto valeur = args[++i];

        if (nom == "--theme")
        {
            if (valeur != "dark" && valeur != "light")
                return "unknown theme: " + valeur;
            o.sombre = valeur == "dark";
        }
        else if (nom == "--input-level" || nom == "--harmonics-level")
        {
            float v = 0.0f;
            if (!lireNombre(valeur, v))
                return "unreadable level: " + valeur;
            (nom == "--input-level" ? o.entreeDb : o.harmoniquesDb) = v;
        }
        else if (nom == "--auto-state")
        {
            o.etatAuto = valeur.upToFirstOccurrenceOf(":", false, false);
            if (o.etatAuto == "listening" && valeur.containsChar(':')
                && !lireNombre(valeur.fromFirstOccurrenceOf(":", false, false), o.partEcoute))
                return "unreadable listening part: " + valeur;
            if (!etatsAuto.contains(o.etatAuto))
                return "unknown Auto state: " + valeur;
        }
        else if (nom == "--status")
        {
            o.statut = valeur;
            o.statutDonne = true;
        }
        else if (nom == "--speaker")
        {
            const juce::StringArray noms{corvide::ecoute::PasserelleEcoute::nomsModeles[0],
                                         corvide::ecoute::PasserelleEcoute::nomsModeles[1],
                                         corvide::ecoute::PasserelleEcoute::nomsModeles[2]};
            o.hautParleur = noms.indexOf(valeur);
            if (o.hautParleur < 0)
                return "unknown speaker: " + valeur;
        }
        else if (nom == "--speaker-figure")
        {
            if (!lireNombre(valeur, o.figureEcoute))
                return "unreadable speaker figure: " + valeur;
        }
        else
            o.reglages.emplace_back(nom.substring(2), valeur);
    }
    if (o.fichier == juce::File())
        return "no output file";
    return {};
}

// The parameter an option names: its host name in lower case, as
// ombrelle-render takes it.
juce::RangedAudioParameter* parametreNomme(juce::AudioProcessorValueTreeState& parametres, const juce::String& option)
{
    for (const auto& d : corvide::traitement::tableParametres)
        if (auto* p = parametres.getParameter(d.identifiant); p != nullptr && p->getName(64).toLowerCase() == option)
            return p;
    return nullptr;
}

int rendre(const Options& o)
{
    using corvide::autoreglage::Auto;

    OmbrelleProcessor processeur;
    processeur.prepareToPlay(48000.0, 512);

    for (const auto& [option, texte] : o.reglages)
    {
        auto* p = parametreNomme(processeur.parametres, option);
        if (p == nullptr)
            return usage("unknown option --" + option);
        const auto& plage = p->getNormalisableRange();
        float v = 0.0f;
        if (p->getParameterID() == "harmoniques" && texte.trim().equalsIgnoreCase("off"))
            v = plage.start;
        else if (!lireNombre(texte, v))
            return usage("--" + option + " " + texte + ": not a number");
        if (v < plage.start || v > plage.end)
            return usage("--" + option + " " + texte + " is out of range: " + p->getName(64) + " goes from "
                         + nombre(plage.start) + " to " + nombre(plage.end));
        p->setValueNotifyingHost(plage.convertTo0to1(plage.snapToLegalValue(v)));
    }

    // The levels the audio thread would report.
    processeur.creteBloc = o.entreeDb <= -150.0f ? 0.0f : std::pow(10.0f, o.entreeDb / 20.0f);
    processeur.moteur.niveauHarmoniquesDb = o.harmoniquesDb;

    auto& moteurAuto = processeur.reglageAuto;
    moteurAuto.etat = etatsAuto.indexOf(o.etatAuto);
    if (o.etatAuto == "listening")
        moteurAuto.ecrits = juce::roundToInt(juce::jlimit(0.0f, 1.0f, o.partEcoute) * moteurAuto.capacite());
    if (o.statutDonne)
        moteurAuto.setStatut(o.statut);

    OmbrelleEditor editeur(processeur);
    editeur.stopTimer();
    editeur.appliquerTheme(o.sombre);

    // A second of 33 ms ticks, a block arriving before each, settles the
    // meters and the glow.
    double t = editeur.dernierTopMs;
    for (int i = 0; i < 30; ++i)
    {
        processeur.nbBlocs.fetch_add(1);
        editeur.lisserMesures(t += 33.0);
    }
    editeur.majDiagramme();
    editeur.boutonAuto->rafraichir();
    processeur.ecoute.choisirModele(o.hautParleur);
    editeur.lectureEcoute->lireFigure = [f = o.figureEcoute] { return f; };
    editeur.lectureEcoute->rafraichir();

    const auto image = editeur.createComponentSnapshot(editeur.getLocalBounds(), true, 1.0f);
    o.fichier.deleteFile();
    juce::FileOutputStream flux(o.fichier);
    if (!flux.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, flux))
    {
        std::cerr << "ombrelle-snapshot: cannot write " << o.fichier.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    Options o;
    const auto erreur = lireOptions(args, o);
    if (erreur.isNotEmpty())
        return usage(erreur);

    juce::ScopedJuceInitialiser_GUI juce;
    return rendre(o);
}
