// The live speaker figure inside the plug-in: taken only while someone looks,
// the same figure the plain measure gives on the same blocks, 0 dB when the
// audio passes untouched, and none after the host prepares another rate.

#include "processor/OmbrelleProcessor.h"

#include "tests/support/Captures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Plays `secondes` of a 55 Hz bass through the processor in blocks of 480
// (bypassed or not), letting the measuring side take what arrived every ten
// blocks, as the measurement thread would.
void jouer(OmbrelleProcessor& p, double fs, double secondes, bool contourne = false)
{
    const auto piste = corvide::essais::captureSinus(2, fs, secondes, 55.0);
    juce::MidiBuffer midi;
    int blocs = 0;
    for (int debut = 0; debut + 480 <= piste.getNumSamples(); debut += 480)
    {
        juce::AudioBuffer<float> bloc(2, 480);
        for (int c = 0; c < 2; ++c)
            bloc.copyFrom(c, 0, piste, c, debut, 480);
        if (contourne)
            p.processBlockBypassed(bloc, midi);
        else
            p.processBlock(bloc, midi);
        if (++blocs % 10 == 0)
            p.ecoute.mesurer();
    }
    p.ecoute.mesurer();
}

void regler(OmbrelleProcessor& p, const char* id, float v)
{
    auto* parametre = p.parametres.getParameter(id);
    parametre->setValueNotifyingHost(parametre->getNormalisableRange().convertTo0to1(v));
}
}  // namespace

TEST(EcouteProcesseur, SeulementQuandOnRegarde)
{
    OmbrelleProcessor p;
    p.prepareToPlay(48000.0, 480);
    jouer(p, 48000.0, 4.0);
    EXPECT_TRUE(std::isnan(p.ecoute.figure()));

    p.ecoute.regarder();
    jouer(p, 48000.0, 4.0);
    const float figure = p.ecoute.figure();
    EXPECT_TRUE(std::isfinite(figure));
    EXPECT_GT(figure, 3.0f);  // the harmonics are what a phone plays of a 55 Hz bass
    EXPECT_EQ(p.ecoute.tramesPerdues(), 0u);

    // The same blocks through the plain measure give the same figure.
    corvide::ecoute::EcouteDirecte direct;
    direct.preparer(48000.0, *corvide::ecoute::chercherModele("phone"));
    {
        const auto piste = corvide::essais::captureSinus(2, 48000.0, 4.0, 55.0);
        corvide::traitement::Moteur moteur;
        moteur.preparer(48000.0);
        // Where the processor's engine stood: after the first four seconds.
        juce::AudioBuffer<float> avant(piste);
        for (int debut = 0; debut + 480 <= avant.getNumSamples(); debut += 480)
        {
            float* c[2] = {avant.getWritePointer(0, debut), avant.getWritePointer(1, debut)};
            moteur.traiter(c, 2, 480, corvide::traitement::Reglages{});
        }
        juce::AudioBuffer<float> sortie(piste);
        for (int debut = 0; debut + 480 <= sortie.getNumSamples(); debut += 480)
        {
            float* c[2] = {sortie.getWritePointer(0, debut), sortie.getWritePointer(1, debut)};
            const float* e[2] = {piste.getReadPointer(0, debut), piste.getReadPointer(1, debut)};
            moteur.traiter(c, 2, 480, corvide::traitement::Reglages{});
            direct.ajouter(e, c, 2, 480);
        }
    }
    EXPECT_NEAR(figure, direct.figureDb(), 0.01);

    // No longer looked at: the figure goes back to none.
    p.ecoute.detourner();
    p.ecoute.mesurer();
    EXPECT_TRUE(std::isnan(p.ecoute.figure()));
}

// Untouched audio plays as loud through any speaker: bypassed, or with Mix
// at 0, the figure is 0 dB. Another rate starts from none.
TEST(EcouteProcesseur, ContourneMixNulEtAutreFrequence)
{
    for (int modele = 0; modele < corvide::ecoute::PasserelleEcoute::nbModeles; ++modele)
    {
        SCOPED_TRACE(corvide::ecoute::PasserelleEcoute::nomsModeles[modele]);
        OmbrelleProcessor p;
        p.ecoute.regarder();
        p.ecoute.choisirModele(modele);
        p.prepareToPlay(48000.0, 480);
        jouer(p, 48000.0, 4.0, true);
        EXPECT_NEAR(p.ecoute.figure(), 0.0f, 1e-3f);

        regler(p, "mix", 0.0f);
        regler(p, "sortie", -6.0f);
        jouer(p, 48000.0, 4.0);
        EXPECT_NEAR(p.ecoute.figure(), 0.0f, 1e-3f);

        p.prepareToPlay(96000.0, 480);
        EXPECT_TRUE(std::isnan(p.ecoute.figure()));
        regler(p, "mix", 100.0f);
        jouer(p, 96000.0, 4.0);
        EXPECT_TRUE(std::isfinite(p.ecoute.figure()));
        EXPECT_GT(std::abs(p.ecoute.figure()), 0.1f);
    }
}
