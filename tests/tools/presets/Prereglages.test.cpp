// The factory presets as a producer meets them: each file loaded into the
// built VST3 through JUCE's own VST3 hosting (the host-side check), which must
// then show exactly the table's eight values; and a preset made from the
// state an instance saved, which must bring that instance's values back.

#include "processor/OmbrelleProcessor.h"
#include "tools/presets/Prereglages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace tp = corvide::prereglages;
namespace tt = corvide::traitement;

struct Resultat
{
    juce::String sortie;
    int code = -1;
};

Resultat appliquer(const juce::File& preset)
{
    juce::ChildProcess p;
    Resultat r;
    if (!p.start(juce::StringArray{OMBRELLE_HOSTCHECK, OMBRELLE_VST3, "--preset", preset.getFullPathName()}))
        return r;
    r.sortie = p.readAllProcessOutput();
    if (p.waitForProcessToFinish(120000))
        r.code = (int) p.getExitCode();
    return r;
}

// The normalised values the host sees, in the host's order, from
// "NAME = VALUE (TEXT)" lines.
std::vector<std::pair<juce::String, double>> valeursVues(const juce::String& sortie)
{
    std::vector<std::pair<juce::String, double>> v;
    for (const auto& ligne : juce::StringArray::fromLines(sortie))
        if (ligne.contains(" = "))
            v.emplace_back(ligne.upToFirstOccurrenceOf(" = ", false, false),
                           ligne.fromFirstOccurrenceOf(" = ", false, false)
                               .upToFirstOccurrenceOf(" ", false, false)
                               .getDoubleValue());
    return v;
}

// Every value the host sees must be the normalised value of `attendues` (the
// same range, steps and skew as the plug-in's), and read back to it in the
// parameter's units.
void verifier(const juce::String& sortie, const std::array<float, tt::nbParametres>& attendues)
{
    OmbrelleProcessor reference;
    const auto vues = valeursVues(sortie);
    ASSERT_EQ(vues.size(), tt::nbParametres) << sortie;
    for (std::size_t i = 0; i < tt::nbParametres; ++i)
    {
        const auto& d = tt::tableParametres[i];
        auto* parametre = reference.parametres.getParameter(d.identifiant);
        SCOPED_TRACE(d.identifiant);
        EXPECT_EQ(vues[i].first, parametre->getName(64));
        EXPECT_NEAR(vues[i].second, parametre->convertTo0to1(attendues[i]), 1e-6);
        EXPECT_NEAR(parametre->convertFrom0to1((float) vues[i].second), attendues[i], 1e-4 * (d.fin - d.debut));
    }
}

TEST(Prereglages, LeDossierTientUnFichierParLigneDeLaTable)
{
    const juce::File dossier(OMBRELLE_PRESETS);
    juce::StringArray noms;
    for (const auto& f : dossier.findChildFiles(juce::File::findFiles, false, "*.vstpreset"))
        noms.add(f.getFileNameWithoutExtension());
    noms.sort(false);
    juce::StringArray attendus;
    for (const auto& p : tp::usine)
        attendus.add(p.nom);
    attendus.sort(false);
    EXPECT_EQ(noms, attendus);
}

// Each preset's values, from one table, all inside their ranges and apart
// from the others.
TEST(Prereglages, LaTableEstDansLesPlagesEtSansDoublon)
{
    for (std::size_t a = 0; a < tp::usine.size(); ++a)
    {
        const auto v = tt::valeursDe(tp::usine[a].reglages);
        for (std::size_t i = 0; i < tt::nbParametres; ++i)
        {
            EXPECT_GE(v[i], tt::tableParametres[i].debut) << tp::usine[a].nom;
            EXPECT_LE(v[i], tt::tableParametres[i].fin) << tp::usine[a].nom;
        }
        for (std::size_t b = a + 1; b < tp::usine.size(); ++b)
            EXPECT_NE(v, tt::valeursDe(tp::usine[b].reglages)) << tp::usine[a].nom << ", " << tp::usine[b].nom;
    }
}

TEST(Prereglages, ChaqueFichierDonneSesHuitValeursDansUnHoteVst3)
{
    for (const auto& p : tp::usine)
    {
        SCOPED_TRACE(p.nom);
        const auto r = appliquer(juce::File(OMBRELLE_PRESETS).getChildFile(juce::String(p.nom) + tp::extension));
        ASSERT_EQ(r.code, 0) << r.sortie;
        verifier(r.sortie, tt::valeursDe(p.reglages));
    }
}

// An instance set away from the defaults (values on each parameter's grid),
// its saved state made into a preset: loaded into the built module, the
// preset brings back the instance's values.
TEST(Prereglages, UnPresetDeLEtatDUneInstanceLaRedonne)
{
    OmbrelleProcessor instance;
    std::array<float, tt::nbParametres> valeurs{};
    for (std::size_t i = 0; i < tt::nbParametres; ++i)
    {
        auto* parametre = instance.parametres.getParameter(tt::tableParametres[i].identifiant);
        parametre->setValueNotifyingHost(std::fmod(0.17f + 0.11f * (float) i, 1.0f));
        valeurs[i] = parametre->convertFrom0to1(parametre->getValue());
        ASSERT_NE(valeurs[i], tt::tableParametres[i].defaut());
    }
    juce::MemoryBlock etat;
    instance.getStateInformation(etat);

    juce::TemporaryFile fichier(tp::extension);
    const auto contenu = tp::fichierPreset(etat);
    ASSERT_TRUE(fichier.getFile().replaceWithData(contenu.getData(), contenu.getSize()));
    const auto r = appliquer(fichier.getFile());
    ASSERT_EQ(r.code, 0) << r.sortie;
    verifier(r.sortie, valeurs);
}

// The host keeps a preset to the class it was saved from: the same state
// under another class ID is refused, and the instance keeps its defaults.
TEST(Prereglages, UnPresetDUneAutreClasseEstRefuse)
{
    OmbrelleProcessor instance;
    instance.parametres.getParameter("drive")->setValueNotifyingHost(0.9f);
    juce::MemoryBlock etat;
    instance.getStateInformation(etat);

    auto autre = tp::identifiantClasse();
    autre = autre.substring(0, 31) + (autre.getLastCharacter() == '0' ? "1" : "0");
    juce::TemporaryFile fichier(tp::extension);
    const auto contenu = tp::fichierPreset(etat, autre);
    ASSERT_TRUE(fichier.getFile().replaceWithData(contenu.getData(), contenu.getSize()));
    const auto r = appliquer(fichier.getFile());
    EXPECT_NE(r.code, 0) << r.sortie;
    EXPECT_TRUE(r.sortie.contains("refused")) << r.sortie;
}
}  // namespace
