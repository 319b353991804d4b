// The product's promise, measured: on the demo's 808 pattern, the settings
// that Auto finds make the bass heard on a phone. Brought to the dry signal's
// peak, the processed pattern plays at least 6 dB louder through the phone
// model, while through the flat control it changes by less than 3 dB: the
// gain is the harmonics that the phone can play, not level.

#include "HautParleurs.h"
#include "Motif808.h"
#include "Parametres.h"
#include "Sonie.h"

#include "autoadjust/Analyse.h"
#include "autoadjust/Auto.h"
#include "engine/Moteur.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace ombrelle::ecoute;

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
} // namespace

TEST(Promesse, AutoFaitEntendreLe808SurUnTelephone)
{
    for (const double fs : {44100.0, 48000.0})
    {
        const auto motif = ombrelle::demo::generer(fs);
        const auto resultat = ecouterEtAnalyser(motif, fs);
        ASSERT_TRUE(resultat.erreur.isEmpty()) << resultat.erreur;

        ombrelle::rendu::Parametres parametres;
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
        const auto texte = resultat.texte.toStdString() + ", " + parametres.texte().toStdString();
        std::cout << "Auto: " << texte << "\n";
        EXPECT_GE(mesurer("phone"), 6.0) << fs << " Hz; " << texte;
        EXPECT_LT(std::abs(mesurer("flat")), 3.0) << fs << " Hz; " << texte;
    }
}
