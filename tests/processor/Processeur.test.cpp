#include "processor/OmbrelleProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Disposition = juce::AudioProcessor::BusesLayout;

Disposition disposition(juce::AudioChannelSet entree, juce::AudioChannelSet sortie)
{
    Disposition d;
    d.inputBuses.add(entree);
    d.outputBuses.add(sortie);
    return d;
}

TEST(Processeur, ReponsesFixes)
{
    OmbrelleProcessor p;
    EXPECT_EQ(p.getName(), "Ombrelle");
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 0.05);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_FALSE(p.supportsMPE());
    EXPECT_EQ(p.getBypassParameter(), nullptr);
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "");
    EXPECT_TRUE(p.hasEditor());

    ASSERT_EQ(p.getBusCount(true), 1);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Entree");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Sortie");
    EXPECT_EQ(p.getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(p.getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(p.getBus(true, 0)->isEnabledByDefault());
    EXPECT_TRUE(p.getBus(false, 0)->isEnabledByDefault());

    p.setCurrentProgram(3);
    p.changeProgramName(0, "x");
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "");

    for (double sr : {44100.0, 96000.0})
    {
        p.prepareToPlay(sr, 512);
        EXPECT_EQ(p.getLatencySamples(), 0);
    }
}

TEST(Processeur, DispositionsAcceptees)
{
    using S = juce::AudioChannelSet;
    const struct
    {
        S entree, sortie;
        bool accepte;
    } cas[] = {
        {S::mono(), S::mono(), true},           {S::stereo(), S::stereo(), true},
        {S::mono(), S::stereo(), false},        {S::stereo(), S::mono(), false},
        {S::disabled(), S::stereo(), false},    {S::stereo(), S::disabled(), false},
        {S::disabled(), S::disabled(), false},  {S::create5point1(), S::create5point1(), false},
        {S::createLCR(), S::createLCR(), false},
    };
    OmbrelleProcessor p;
    for (const auto& c : cas)
        EXPECT_EQ(p.checkBusesLayoutSupported(disposition(c.entree, c.sortie)), c.accepte)
            << c.entree.getDescription() << " -> " << c.sortie.getDescription();

    Disposition sansBus;
    EXPECT_FALSE(p.checkBusesLayoutSupported(sansBus));
}

class Bloc : public ::testing::Test
{
protected:
    void SetUp() override { p.prepareToPlay(48000.0, 512); }

    void traiter(juce::AudioBuffer<float>& b)
    {
        juce::MidiBuffer midi;
        p.processBlock(b, midi);
    }

    // Processes a copy, keeping the original for a later block.
    void traiterCopie(const juce::AudioBuffer<float>& b)
    {
        juce::AudioBuffer<float> copie(b);
        traiter(copie);
    }

    static juce::AudioBuffer<float> tampon(int canaux, int n, float niveau)
    {
        juce::AudioBuffer<float> b(canaux, n);
        for (int c = 0; c < canaux; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample(c, i, niveau * std::sin(0.05f * (float) i + (float) c));
        return b;
    }

    OmbrelleProcessor p;
};

TEST_F(Bloc, CanauxEnTropEffaces)
{
    auto b = tampon(3, 64, 0.5f);
    traiter(b);
    EXPECT_EQ(b.getMagnitude(2, 0, 64), 0.0f);
    EXPECT_GT(b.getMagnitude(0, 0, 64), 0.0f);
    EXPECT_GT(b.getMagnitude(1, 0, 64), 0.0f);
}

TEST_F(Bloc, MonoTraiteUnSeulCanal)
{
    ASSERT_TRUE(p.setBusesLayout(disposition(juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    p.prepareToPlay(48000.0, 512);
    auto b = tampon(2, 64, 0.5f);
    b.setSample(1, 10, 0.9f);  // louder than channel 0, but beyond the bus
    traiter(b);
    EXPECT_EQ(b.getMagnitude(1, 0, 64), 0.0f);
    EXPECT_LT(p.creteBloc.load(), 0.51f);
    EXPECT_GT(p.creteBloc.load(), 0.45f);
}

TEST_F(Bloc, MoinsDeCanauxQueLeBus)
{
    auto b = tampon(1, 64, 0.25f);
    traiter(b);
    EXPECT_NEAR(p.creteBloc.load(), b.getMagnitude(0, 0, 64), 1e-6f);

    juce::AudioBuffer<float> vide(0, 64);
    traiter(vide);
    EXPECT_EQ(p.creteBloc.load(), 0.0f);
}

TEST_F(Bloc, NiveauxDEntree)
{
    // A quiet block: the peak is taken, the time of the last signal is not.
    auto calme = tampon(2, 128, 0.0005f);
    const float pCalme = calme.getMagnitude(0, 128);
    traiterCopie(calme);
    EXPECT_EQ(p.dernierSignalMs.load(), 0.0);
    EXPECT_FLOAT_EQ(p.creteBloc.load(), pCalme);
    EXPECT_FLOAT_EQ(p.crete.load(), pCalme);

    // Exactly 0.001 is not yet signal.
    juce::AudioBuffer<float> seuil(2, 32);
    seuil.clear();
    seuil.setSample(1, 7, -0.001f);
    traiterCopie(seuil);
    EXPECT_EQ(p.dernierSignalMs.load(), 0.0);
    EXPECT_FLOAT_EQ(p.creteBloc.load(), 0.001f);
    EXPECT_FLOAT_EQ(p.crete.load(), 0.001f);

    // A loud block marks the time and raises the running peak.
    const double avant = juce::Time::getMillisecondCounterHiRes();
    juce::AudioBuffer<float> fort(2, 32);
    fort.clear();
    fort.setSample(0, 3, -0.75f);
    traiterCopie(fort);
    EXPECT_GE(p.dernierSignalMs.load(), avant);
    EXPECT_FLOAT_EQ(p.creteBloc.load(), 0.75f);
    EXPECT_FLOAT_EQ(p.crete.load(), 0.75f);

    // A quieter block lowers the block peak but not the running one.
    const double marque = p.dernierSignalMs.load();
    traiterCopie(seuil);
    EXPECT_FLOAT_EQ(p.creteBloc.load(), 0.001f);
    EXPECT_FLOAT_EQ(p.crete.load(), 0.75f);
    EXPECT_EQ(p.dernierSignalMs.load(), marque);

    // Once the measurement thread has taken the peak, a quiet block raises it again.
    p.crete.exchange(0.0f);
    traiterCopie(calme);
    EXPECT_FLOAT_EQ(p.crete.load(), pCalme);
}

TEST_F(Bloc, TamponEffaceEtBlocVide)
{
    juce::AudioBuffer<float> b(2, 64);
    b.clear();  // flagged as clear
    p.crete.store(0.0f);
    traiter(b);
    EXPECT_EQ(p.creteBloc.load(), 0.0f);

    p.creteBloc.store(0.3f);
    juce::AudioBuffer<float> rien(2, 0);
    traiter(rien);
    EXPECT_EQ(p.creteBloc.load(), 0.0f);
}

TEST_F(Bloc, EchantillonsNonFinisSansNiveau)
{
    auto b = tampon(2, 64, 0.25f);
    b.setSample(0, 5, std::numeric_limits<float>::quiet_NaN());
    b.setSample(1, 9, std::numeric_limits<float>::infinity());
    traiter(b);
    EXPECT_TRUE(std::isfinite(p.creteBloc.load()));
    EXPECT_TRUE(std::isfinite(p.crete.load()));
    EXPECT_LE(p.creteBloc.load(), 0.25f);
    EXPECT_GT(p.creteBloc.load(), 0.2f);
}
} // namespace
