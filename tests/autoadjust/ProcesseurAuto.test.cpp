// The Auto engine inside the plug-in: it hears the host's input untouched,
// is ready only once the host has prepared the plug-in, and its result lands
// on the plug-in's own parameters.
#include "processor/OmbrelleProcessor.h"

#include "processor/Texte.h"
#include "tests/support/Captures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using corvide::autoreglage::Auto;

namespace
{
float valeur(OmbrelleProcessor& p, const char* id)
{
    auto* parametre = p.parametres.getParameter(id);
    return parametre->getNormalisableRange().convertFrom0to1(parametre->getValue());
}
}  // namespace

TEST(ProcesseurAuto, PasPretAvantPrepareToPlay)
{
    OmbrelleProcessor p;
    EXPECT_EQ(p.reglageAuto.capacite(), 0);
    p.reglageAuto.demarrer();
    EXPECT_EQ(p.reglageAuto.etat.load(), Auto::echec);
    EXPECT_EQ(p.reglageAuto.getStatut(),
              corvide::textes::utf8("Auto : le plugin n'est pas encore pr\xc3\xaat : relance la lecture."));

    p.prepareToPlay(44100.0, 512);
    EXPECT_EQ(p.reglageAuto.capacite(), 264600);
    EXPECT_EQ(p.reglageAuto.capture.getNumChannels(), 2);
    p.reglageAuto.demarrer();
    EXPECT_EQ(p.reglageAuto.etat.load(), Auto::ecoute);
}

TEST(ProcesseurAuto, CaptureAvantLeMoteurEtLesCanauxEnTrop)
{
    OmbrelleProcessor p;
    p.prepareToPlay(48000.0, 512);
    p.reglageAuto.demarrer();

    // Three channels from the host: the third is cleared by the processor,
    // the first two are changed by the engine; the capture keeps the input.
    const auto entree = corvide::essais::signal(3, 48000.0, 512.0 / 48000.0, [](int c, double t) {
        return (0.3 + 0.1 * c) * std::sin(2.0 * corvide::essais::pi * 55.0 * t + c);
    });
    auto bloc = entree;
    juce::MidiBuffer midi;
    p.processBlock(bloc, midi);

    ASSERT_EQ(p.reglageAuto.ecrits.load(), 512);
    float ecartMoteur = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ(p.reglageAuto.capture.getSample(c, i), entree.getSample(c, i));
            ecartMoteur = std::max(ecartMoteur, std::abs(bloc.getSample(c, i) - entree.getSample(c, i)));
        }
    EXPECT_GT(ecartMoteur, 1e-3f);  // the engine did change the block afterwards
}

TEST(ProcesseurAuto, DeLEcouteAuxParametresPuisAnnulation)
{
    OmbrelleProcessor p;
    double maintenant = 0.0;
    p.reglageAuto.horloge = [&] { return maintenant; };
    p.prepareToPlay(48000.0, 480);
    p.reglageAuto.parametres = &p.parametres;
    p.reglageAuto.demarrer();

    const auto piste = corvide::essais::captureSinus(2, 48000.0, 2.5, 55.0);
    juce::MidiBuffer midi;
    for (int debut = 0; debut + 480 <= piste.getNumSamples(); debut += 480)
    {
        juce::AudioBuffer<float> bloc(2, 480);
        for (int c = 0; c < 2; ++c)
            bloc.copyFrom(c, 0, piste, c, debut, 480);
        p.processBlock(bloc, midi);
    }
    maintenant += 25000.0;
    p.reglageAuto.timerCallback();
    ASSERT_EQ(p.reglageAuto.etat.load(), Auto::calcul);
    for (int i = 0; i < 20000 && !p.reglageAuto.resultatPret.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p.reglageAuto.timerCallback();

    ASSERT_EQ(p.reglageAuto.etat.load(), Auto::applique);
    EXPECT_TRUE(p.reglageAuto.getStatut().startsWith("Basse en La (55 Hz) : Frequency 100 Hz, Harmonics "))
        << p.reglageAuto.getStatut();
    EXPECT_FLOAT_EQ(valeur(p, "drive"), 45.0f);
    EXPECT_FLOAT_EQ(valeur(p, "frequence"), 100.0f);
    EXPECT_FLOAT_EQ(p.valeurs[0]->load(), 45.0f);  // what the engine reads

    p.reglageAuto.annuler();
    EXPECT_FLOAT_EQ(valeur(p, "drive"), 40.0f);
    EXPECT_FLOAT_EQ(valeur(p, "frequence"), 120.0f);
    EXPECT_FLOAT_EQ(valeur(p, "harmoniques"), 0.0f);
}

// A host that changes the rate while Auto listens prepares the plug-in again:
// listening starts over on the new rate, says so, and ends with an analysis of
// what the new rate gave.
TEST(ProcesseurAuto, NouvelleFrequencePendantLEcoute)
{
    OmbrelleProcessor p;
    double maintenant = 0.0;
    p.reglageAuto.horloge = [&] { return maintenant; };
    p.prepareToPlay(48000.0, 480);
    p.reglageAuto.parametres = &p.parametres;
    p.reglageAuto.demarrer();

    juce::MidiBuffer midi;
    const auto jouer = [&](double sr, double secondes) {
        const auto piste = corvide::essais::captureSinus(2, sr, secondes, 55.0);
        for (int debut = 0; debut + 480 <= piste.getNumSamples(); debut += 480)
        {
            juce::AudioBuffer<float> bloc(2, 480);
            for (int c = 0; c < 2; ++c)
                bloc.copyFrom(c, 0, piste, c, debut, 480);
            p.processBlock(bloc, midi);
        }
    };
    jouer(48000.0, 1.0);
    maintenant += 20000.0;
    p.releaseResources();
    p.prepareToPlay(96000.0, 480);
    EXPECT_EQ(p.reglageAuto.etat.load(), Auto::ecoute);
    EXPECT_EQ(p.reglageAuto.ecrits.load(), 0);
    EXPECT_EQ(p.reglageAuto.getStatut(), Auto::texteReprise());

    jouer(96000.0, 6.0);
    maintenant += 10000.0;
    p.reglageAuto.timerCallback();
    ASSERT_EQ(p.reglageAuto.etat.load(), Auto::calcul);
    for (int i = 0; i < 20000 && !p.reglageAuto.resultatPret.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p.reglageAuto.timerCallback();
    ASSERT_EQ(p.reglageAuto.etat.load(), Auto::applique) << p.reglageAuto.getStatut();
    EXPECT_TRUE(p.reglageAuto.getStatut().startsWith("Basse en La (55 Hz)")) << p.reglageAuto.getStatut();
}

// The plug-in's analysis listens to the flag that closing the plug-in sets.
TEST(ProcesseurAuto, AnalyseAnnulable)
{
    OmbrelleProcessor p;
    const auto piste = corvide::essais::captureSinus(2, 48000.0, 3.0, 55.0);
    const std::atomic<bool> annulee{true}, libre{false};
    EXPECT_EQ(p.reglageAuto.analyse(piste, 48000.0, annulee).erreur,
              corvide::textes::utf8(corvide::autoreglage::raisonAnnulee));
    EXPECT_TRUE(p.reglageAuto.analyse(piste, 48000.0, libre).erreur.isEmpty());
}

// The whole Auto path with each thread where a host puts it: an audio thread
// runs processBlock without pause (the capture, the level atomics, the engine
// reading the parameters), the message thread drives the Auto timer with the
// real clock, the worker and its helper analyse, and the measurement thread
// takes the peaks. Under ThreadSanitizer this is where their meeting points
// are checked.
TEST(ProcesseurAuto, AutoPendantQueLAudioTourne)
{
    OmbrelleProcessor p;
    p.prepareToPlay(48000.0, 480);
    p.reglageAuto.parametres = &p.parametres;

    const auto piste = corvide::essais::captureSinus(2, 48000.0, 1.0, 55.0);
    std::atomic<bool> fin{false};
    std::atomic<long> blocs{0};
    std::thread audio([&] {
        juce::AudioBuffer<float> bloc(2, 480);
        juce::MidiBuffer midi;
        int debut = 0;
        while (!fin.load())
        {
            for (int c = 0; c < 2; ++c)
                bloc.copyFrom(c, 0, piste, c, debut, 480);
            p.processBlock(bloc, midi);
            debut = (debut + 480) % (piste.getNumSamples() - 480);
            ++blocs;
        }
    });

    p.reglageAuto.demarrer();
    EXPECT_EQ(p.reglageAuto.etat.load(), Auto::ecoute);
    // The timer's ticks, on this thread: listening ends once six seconds are
    // in, the worker runs, its result is picked up and applied.
    for (int i = 0;
         i < 120000 && p.reglageAuto.etat.load() != Auto::applique && p.reglageAuto.etat.load() != Auto::echec; ++i)
    {
        p.reglageAuto.timerCallback();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Nothing may return before the audio thread is joined.
    const int atteint = p.reglageAuto.etat.load();
    const auto statut = p.reglageAuto.getStatut();
    const float driveApplique = valeur(p, "drive");
    if (atteint == Auto::applique)
        p.reglageAuto.annuler();
    const float driveRemis = valeur(p, "drive");

    fin = true;
    audio.join();

    ASSERT_EQ(atteint, Auto::applique) << statut;
    EXPECT_GT(blocs.load(), 600);  // at least the six seconds listened to
    EXPECT_FLOAT_EQ(driveApplique, 45.0f);
    EXPECT_FLOAT_EQ(driveRemis, 40.0f);
    EXPECT_GT(p.crete.load() + p.creteBloc.load(), 0.0f);
}
