// What Auto's settings do on the demo's 808 pattern, measured. Auto aims at a
// balanced sound for every speaker, not at the phone alone; on this pattern
// its settings still make the bass heard on a phone: brought to the dry
// signal's peak, the processed pattern plays at least 3 dB louder through the
// phone model, while through the flat control it changes by less than 3 dB:
// the gain is the harmonics that the phone can play, not level.

#include "engine/HautParleurs.h"
#include "tools/demo/Motif808.h"
#include "tools/render/Parametres.h"
#include "tools/loudspeakers/Sonie.h"

#include "autoadjust/Analyse.h"
#include "autoadjust/Auto.h"
#include "engine/Moteur.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace corvide::ecoute;

namespace
{
constexpr int bloc = 512;  // as a host's buffer

// What the plug-in's Auto button does: listen to the first six seconds of
// sound through the Auto engine's own capture, then analyse them.
corvide::autoreglage::Resultat ecouterEtAnalyser(const juce::AudioBuffer<float>& son, double fs)
{
    corvide::autoreglage::Auto capteur;
    capteur.preparer(fs, son.getNumChannels());
    capteur.ecrits.store(0);
    capteur.enEcoute.store(true);
    for (int debut = 0; debut < son.getNumSamples() && capteur.enEcoute.load(); debut += bloc)
    {
        const int n = std::min(bloc, son.getNumSamples() - debut);
        juce::AudioBuffer<float> vue(son.getNumChannels(), n);
        for (int c = 0; c < son.getNumChannels(); ++c)
            vue.copyFrom(c, 0, son, c, debut, n);
        capteur.capturer(vue);
    }
    const int n = capteur.ecrits.load();
    juce::AudioBuffer<float> copie(capteur.capture.getNumChannels(), n);
    for (int c = 0; c < copie.getNumChannels(); ++c)
        copie.copyFrom(c, 0, capteur.capture, c, 0, n);
    return corvide::autoreglage::analyser(copie, fs);
}

juce::AudioBuffer<float> rendre(const juce::AudioBuffer<float>& son, double fs,
                                const corvide::traitement::Reglages& reglages)
{
    juce::AudioBuffer<float> sortie(son);
    corvide::traitement::Moteur moteur;
    moteur.preparer(fs);
    for (int debut = 0; debut < sortie.getNumSamples(); debut += bloc)
    {
        const int n = std::min(bloc, sortie.getNumSamples() - debut);
        float* p[2] = {};
        for (int c = 0; c < sortie.getNumChannels(); ++c)
            p[c] = sortie.getWritePointer(c, debut);
        moteur.traiter(p, sortie.getNumChannels(), n, reglages);
    }
    return sortie;
}
}  // namespace

namespace
{
struct Ecarts
{
    double telephone = 0.0;
    double plat = 0.0;
};

// Auto listens to the demo's 808 as the plug-in would, its settings render the
// pattern, and both signals are compared at the same peak through the phone
// model and the flat control.
Ecarts mesurerAvecAuto(double fs)
{
    const auto motif = corvide::demo::generer(fs);
    const auto resultat = ecouterEtAnalyser(motif, fs);
    EXPECT_TRUE(resultat.erreur.isEmpty()) << resultat.erreur;

    corvide::rendu::Parametres parametres;
    for (const auto& [id, valeur] : resultat.reglages)
        parametres.regler(id, valeur);
    const auto sortie = rendre(motif, fs, parametres.pourMoteur());

    auto mesurer = [&](const char* nom) {
        const auto r = comparer(*chercherModele(nom), fs, motif.getArrayOfReadPointers(),
                                sortie.getArrayOfReadPointers(), motif.getNumChannels(), motif.getNumSamples());
        EXPECT_TRUE(r.mesurable()) << nom;
        std::cout << fs << " Hz, " << nom << ": dry " << r.sonieSec << " LUFS, processed " << r.sonieTraite
                  << " LUFS at the same peak (gain " << r.gainTraite << "): " << r.ecartDb() << " dB\n";
        return r.ecartDb();
    };
    std::cout << "Auto: " << resultat.texte << ", " << parametres.texte() << "\n";
    return {mesurer("phone"), mesurer("flat")};
}
}  // namespace

// The phone plays the 808 louder at the same peak, and the flat control shows
// it is not a matter of level.
TEST(Promesse, AutoRendLe808PlusFortSurUnTelephone)
{
    for (const double fs : {44100.0, 48000.0})
    {
        const auto e = mesurerAvecAuto(fs);
        EXPECT_GE(e.telephone, 3.0) << fs << " Hz";
        EXPECT_LT(std::abs(e.plat), 3.0) << fs << " Hz";
    }
}
