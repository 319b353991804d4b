#include "engine/Constantes.h"
#include "processor/OmbrelleProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

// While the host bypasses the plug-in it calls processBlockBypassed instead of
// processBlock: the audio passes untouched, the input meter goes on following
// the input, nothing is reported as added, and Auto goes on listening.
namespace
{
using corvide::traitement::pi;

// A block of a 55 Hz sine of amplitude `a` on both channels, from sample `debut`.
juce::AudioBuffer<float> sinus(float a, int debut, int taille = 480)
{
    juce::AudioBuffer<float> b(2, taille);
    for (int i = 0; i < taille; ++i)
    {
        const float s = a * float(std::sin(2.0 * pi * 55.0 * (debut + i) / 48000.0));
        b.setSample(0, i, s);
        b.setSample(1, i, s);
    }
    return b;
}

TEST(Contourne, LeSonPasseLesNiveauxSuivent)
{
    OmbrelleProcessor p;
    p.prepareToPlay(48000.0, 480);
    juce::MidiBuffer midi;

    // Playing: harmonics are added.
    for (int k = 0; k < 20; ++k)
    {
        auto b = sinus(0.5f, k * 480);
        p.processBlock(b, midi);
    }
    ASSERT_GT(p.moteur.niveauHarmoniquesDb.load(), -60.0f);

    // Bypassed, the input a quarter of full scale: the sound comes out as it
    // went in, the input peak is the block's, and no harmonics are added.
    p.crete = 0.0f;
    p.dernierSignalMs = 0.0;
    for (int k = 20; k < 30; ++k)
    {
        auto b = sinus(0.25f, k * 480);
        const auto entree = b;
        p.processBlockBypassed(b, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                ASSERT_EQ(b.getSample(c, i), entree.getSample(c, i)) << c << ", " << i;
        float attendue = 0.0f;
        for (int i = 0; i < b.getNumSamples(); ++i)
            attendue = std::max(attendue, std::abs(entree.getSample(0, i)));
        EXPECT_FLOAT_EQ(p.creteBloc.load(), attendue) << k;
        EXPECT_FLOAT_EQ(p.moteur.niveauHarmoniquesDb.load(), -150.0f) << k;
    }
    EXPECT_NEAR(p.crete.load(), 0.25f, 1e-3f);
    EXPECT_GT(p.dernierSignalMs.load(), 0.0);

    // Silence while bypassed reads as silence.
    juce::AudioBuffer<float> silence(2, 480);
    silence.clear();
    p.processBlockBypassed(silence, midi);
    EXPECT_EQ(p.creteBloc.load(), 0.0f);
}

TEST(Contourne, AutoEcouteToujours)
{
    // A producer bypasses to compare while Auto listens: the capture goes on.
    OmbrelleProcessor p;
    p.prepareToPlay(48000.0, 480);
    juce::MidiBuffer midi;
    auto& moteurAuto = p.reglageAuto;
    moteurAuto.parametres = &p.parametres;
    moteurAuto.demarrer();
    ASSERT_EQ(moteurAuto.etat.load(), corvide::autoreglage::Auto::ecoute);

    for (int k = 0; k < 10; ++k)
    {
        auto b = sinus(0.5f, k * 480);
        p.processBlockBypassed(b, midi);
    }
    EXPECT_EQ(moteurAuto.ecrits.load(), 4800);
    moteurAuto.arreter();
}

TEST(Contourne, ChaqueBlocCompte)
{
    // The window tells from this count that audio still arrives, bypassed or not.
    OmbrelleProcessor p;
    p.prepareToPlay(48000.0, 480);
    juce::MidiBuffer midi;
    const auto avant = p.nbBlocs.load();
    auto b = sinus(0.5f, 0);
    p.processBlock(b, midi);
    p.processBlockBypassed(b, midi);
    juce::AudioBuffer<float> vide(2, 0);
    p.processBlockBypassed(vide, midi);
    EXPECT_EQ(p.nbBlocs.load() - avant, 3u);
}
}  // namespace
