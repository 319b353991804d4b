// ombrelle-snapshot: renders the window of a fresh plug-in instance to a PNG
// file with the software renderer, without a display.
//
//   ombrelle-snapshot --sortie fichier.png [--theme sombre|clair]
//                     [--reglage id=valeur]... [--entree dB] [--harmoniques dB]
//                     [--auto repos|ecoute:part|calcul|applique|echec] [--statut texte]
//
// --reglage sets a parameter in its own units (drive=60, ton=2500...).
// --entree and --harmoniques simulate the input peak and the level of the added
// harmonics as the audio thread would report them; the meters and the glow
// are then settled as after a second of playing. --auto puts the Auto engine
// in a state (ecoute:0.4 means listening with 40 % of the window gathered) and
// --statut sets the status text it shows.

#include "editor/OmbrelleEditor.h"
#include "processor/OmbrelleProcessor.h"

#include <cmath>
#include <iostream>

namespace
{
int usage(const juce::String& erreur)
{
    std::cerr << "ombrelle-snapshot: " << erreur << "\n"
              << "usage: ombrelle-snapshot --sortie fichier.png [--theme sombre|clair] [--reglage id=valeur]...\n"
              << "       [--entree dB] [--harmoniques dB] [--auto repos|ecoute:part|calcul|applique|echec]\n"
              << "       [--statut texte]\n";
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

struct Options
{
    juce::File sortie;
    bool sombre = true;
    juce::StringPairArray reglages;
    float entreeDb = -150.0f;
    float harmoniquesDb = -150.0f;
    juce::String etatAuto = "repos";
    float partEcoute = 0.0f;
    juce::String statut;
    bool statutDonne = false;
};

juce::String lireOptions(const juce::StringArray& args, Options& o)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& nom = args[i];
        if (i + 1 >= args.size())
            return "valeur manquante après " + nom;
        const auto valeur = args[++i];

        if (nom == "--sortie")
            o.sortie = juce::File::getCurrentWorkingDirectory().getChildFile(valeur);
        else if (nom == "--theme")
        {
            if (valeur != "sombre" && valeur != "clair")
                return "thème inconnu : " + valeur;
            o.sombre = valeur == "sombre";
        }
        else if (nom == "--reglage")
        {
            if (!valeur.containsChar('='))
                return "réglage attendu sous la forme id=valeur : " + valeur;
            o.reglages.set(valeur.upToFirstOccurrenceOf("=", false, false),
                           valeur.fromFirstOccurrenceOf("=", false, false));
        }
        else if (nom == "--entree" || nom == "--harmoniques")
        {
            float v = 0.0f;
            if (!lireNombre(valeur, v))
                return "niveau illisible : " + valeur;
            (nom == "--entree" ? o.entreeDb : o.harmoniquesDb) = v;
        }
        else if (nom == "--auto")
        {
            o.etatAuto = valeur.upToFirstOccurrenceOf(":", false, false);
            if (o.etatAuto == "ecoute" && valeur.containsChar(':')
                && !lireNombre(valeur.fromFirstOccurrenceOf(":", false, false), o.partEcoute))
                return "part d'écoute illisible : " + valeur;
            if (!juce::StringArray{"repos", "ecoute", "calcul", "applique", "echec"}.contains(o.etatAuto))
                return "état Auto inconnu : " + valeur;
        }
        else if (nom == "--statut")
        {
            o.statut = valeur;
            o.statutDonne = true;
        }
        else
            return "option inconnue : " + nom;
    }
    if (o.sortie == juce::File())
        return "--sortie manque";
    return {};
}

int rendre(const Options& o)
{
    using corvide::autoreglage::Auto;

    OmbrelleProcessor processeur;
    processeur.prepareToPlay(48000.0, 512);

    for (const auto& id : o.reglages.getAllKeys())
    {
        auto* p = processeur.parametres.getParameter(id);
        float v = 0.0f;
        if (p == nullptr || !lireNombre(o.reglages[id], v))
            return usage("réglage inconnu ou illisible : " + id + "=" + o.reglages[id]);
        const auto& plage = processeur.parametres.getParameterRange(id);
        p->setValueNotifyingHost(plage.convertTo0to1(plage.snapToLegalValue(juce::jlimit(plage.start, plage.end, v))));
    }

    // The levels the audio thread would report.
    processeur.creteBloc = o.entreeDb <= -150.0f ? 0.0f : std::pow(10.0f, o.entreeDb / 20.0f);
    processeur.moteur.niveauHarmoniquesDb = o.harmoniquesDb;

    auto& moteurAuto = processeur.reglageAuto;
    const juce::StringArray etats{"repos", "ecoute", "calcul", "applique", "echec"};
    moteurAuto.etat = etats.indexOf(o.etatAuto);
    if (o.etatAuto == "ecoute")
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

    const auto image = editeur.createComponentSnapshot(editeur.getLocalBounds(), true, 1.0f);
    o.sortie.deleteFile();
    juce::FileOutputStream flux(o.sortie);
    if (!flux.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, flux))
    {
        std::cerr << "ombrelle-snapshot: impossible d'écrire " << o.sortie.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
} // namespace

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
