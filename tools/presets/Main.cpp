// ombrelle-presets: writes the factory presets into a folder, one VST3 preset
// file per row of the table, each holding the state an instance saves with
// those eight values.
//
//   ombrelle-presets FOLDER

#include "processor/OmbrelleProcessor.h"
#include "tools/presets/Prereglages.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: ombrelle-presets FOLDER\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const auto dossier = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (!dossier.createDirectory())
    {
        std::cerr << "ombrelle-presets: cannot create " << dossier.getFullPathName() << "\n";
        return 1;
    }
    // Files from an older table would otherwise stay beside the new ones.
    for (const auto& ancien :
         dossier.findChildFiles(juce::File::findFiles, false, juce::String("*") + corvide::prereglages::extension))
        ancien.deleteFile();

    for (const auto& p : corvide::prereglages::usine)
    {
        OmbrelleProcessor instance;
        for (std::size_t i = 0; i < corvide::traitement::nbParametres; ++i)
        {
            const auto& d = corvide::traitement::tableParametres[i];
            auto* parametre = instance.parametres.getParameter(d.identifiant);
            parametre->setValueNotifyingHost(parametre->convertTo0to1(p.reglages.*d.champ));
        }
        juce::MemoryBlock etat;
        instance.getStateInformation(etat);
        const auto fichier = dossier.getChildFile(juce::String(p.nom) + corvide::prereglages::extension);
        const auto contenu = corvide::prereglages::fichierPreset(etat);
        if (!fichier.replaceWithData(contenu.getData(), contenu.getSize()))
        {
            std::cerr << "ombrelle-presets: cannot write " << fichier.getFullPathName() << "\n";
            return 1;
        }
        std::cout << fichier.getFileName() << "\n";
    }
    return 0;
}
