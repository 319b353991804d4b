#include "processor/OmbrelleProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        {S::mono(), S::mono(), true},
        {S::stereo(), S::stereo(), true},
        {S::mono(), S::stereo(), false},
        {S::stereo(), S::mono(), false},
        {S::disabled(), S::stereo(), false},
        {S::stereo(), S::disabled(), false},
        {S::disabled(), S::disabled(), false},
        {S::create5point1(), S::create5point1(), false},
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
}  // namespace

namespace
{
// The input peak is the largest finite magnitude wherever a NaN sits: the
// toolkit's vector min/max lets a NaN in one SIMD lane hide the peak.
TEST_F(Bloc, CreteMalgreNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 512})
        for (int canal : {0, 1})
            for (int ou = 0; ou < n; ++ou)
            {
                // The peak sits at several distances from the NaN.
                for (int ecart : {1, 2, 3, 4, 5, 8, 17})
                {
                    if (n > 1 && ecart >= n)
                        continue;
                    juce::AudioBuffer<float> b(2, n);
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < n; ++i)
                            b.setSample(c, i, 0.01f);
                    b.setSample(canal, ou, (ecart % 2) != 0 ? nan : -nan);
                    const float attendu = n > 1 ? 0.9f : 0.01f;
                    if (n > 1)
                        b.setSample(canal, (ou + ecart) % n, -0.9f);
                    if (n > 2)
                        b.setSample(1 - canal, (ou + 1) % n, inf);
                    traiter(b);
                    ASSERT_EQ(p.creteBloc.load(), attendu) << "length " << n << ", NaN at " << ou << " of channel "
                                                           << canal << ", peak " << ecart << " samples later";
                    if (n == 1)
                        break;
                }
            }
}
}  // namespace

namespace
{
// The processor hands its eight parameters to the engine in the engine's
// field order: each setting, run through processBlock, sounds exactly as the
// engine fed the same values directly. Harmonics, sub and output are all 0 by
// default and all in decibels, so each row gives them different values.
TEST(Processeur, ReglagesArriventAuMoteur)
{
    const corvide::traitement::Reglages cas[] = {
        {72.5f, 87.0f, -6.3f, 81.0f, -4.2f, 2510.0f, 3.3f, 64.0f},
        {100.0f, 180.0f, 6.0f, 0.0f, 4.5f, 7000.0f, -9.0f, 100.0f},
        {20.0f, 55.0f, -12.0f, 100.0f, -10.0f, 1500.0f, 1.5f, 30.0f},
        {55.0f, 240.0f, 10.0f, 50.0f, 5.5f, 1000.0f, -20.0f, 85.0f},
    };
    constexpr double sr = 48000.0;
    constexpr int longueur = 4096, bloc = 512;

    for (const auto& r : cas)
    {
        OmbrelleProcessor p;
        const float valeurs[8] = {r.drive, r.frequence, r.harmoniques, r.caractere, r.sub, r.ton, r.sortie, r.mix};
        const char* ids[8] = {"drive", "frequence", "harmoniques", "caractere", "sub", "ton", "sortie", "mix"};
        for (int i = 0; i < 8; ++i)
        {
            auto* param = p.parametres.getParameter(ids[i]);
            param->setValueNotifyingHost(param->convertTo0to1(valeurs[i]));
        }
        p.prepareToPlay(sr, bloc);

        corvide::traitement::Moteur moteur;
        moteur.preparer(sr);

        // A bass note with an overtone, different on each side.
        juce::AudioBuffer<float> parProcesseur(2, longueur);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < longueur; ++i)
            {
                const double t = i / sr;
                parProcesseur.setSample(c, i,
                                        (float) (0.6 * std::sin(2.0 * juce::MathConstants<double>::pi * 55.0 * t + c)
                                                 + 0.2 * std::sin(2.0 * juce::MathConstants<double>::pi * 330.0 * t)));
            }
        const juce::AudioBuffer<float> entree(parProcesseur);
        juce::AudioBuffer<float> direct(parProcesseur);

        juce::MidiBuffer midi;
        for (int debut = 0; debut < longueur; debut += bloc)
        {
            juce::AudioBuffer<float> vue(parProcesseur.getArrayOfWritePointers(), 2, debut, bloc);
            p.processBlock(vue, midi);
            float* canaux[2] = {direct.getWritePointer(0, debut), direct.getWritePointer(1, debut)};
            moteur.traiter(canaux, 2, bloc, r);
        }

        float ecartMax = 0.0f, effet = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < longueur; ++i)
            {
                ecartMax = std::max(ecartMax, std::abs(parProcesseur.getSample(c, i) - direct.getSample(c, i)));
                effet = std::max(effet, std::abs(direct.getSample(c, i) - entree.getSample(c, i)));
            }
        EXPECT_LT(ecartMax, 1e-4f) << "drive " << r.drive << ", harmonics " << r.harmoniques << ", sub " << r.sub
                                   << ", output " << r.sortie;
        // The settings change the sound: the comparison is not of two
        // untouched copies.
        EXPECT_GT(effet, 0.05f);
    }
}
}  // namespace

namespace
{
// A setting moved before a block reaches the engine in that very block, and
// the settings moved later are read again too: the processor's output, block
// by block, is to the bit the engine's fed the same settings from the same
// blocks on (under the same denormal mode), and not the engine's that gets
// the move one block late.
TEST(Processeur, ReglageDeplaceArriveDansLeBloc)
{
    using corvide::traitement::Reglages;
    using corvide::traitement::tableParametres;
    const struct
    {
        std::size_t parametre;
        float valeur;
    } cas[] = {{0, 95.0f}, {1, 60.0f}, {2, 8.0f}, {3, 90.0f}, {4, -9.0f}, {5, 1200.0f}, {6, -12.0f}, {7, 40.0f}};
    constexpr double sr = 48000.0;
    constexpr int bloc = 256, avant = 6, apres = 4;

    for (const auto& c : cas)
    {
        SCOPED_TRACE(tableParametres[c.parametre].identifiant);
        OmbrelleProcessor p;
        p.prepareToPlay(sr, bloc);
        corvide::traitement::Moteur aTemps, enRetard;
        aTemps.preparer(sr);
        enRetard.preparer(sr);
        Reglages r, deplaces;
        deplaces.*tableParametres[c.parametre].champ = c.valeur;

        juce::MidiBuffer midi;
        float ecartEnRetard = 0.0f;
        for (int k = 0; k < avant + apres; ++k)
        {
            // The move comes from the host between two blocks; then it moves
            // back a little later, so that a second move is read as well.
            auto* parametre = p.parametres.getParameter(tableParametres[c.parametre].identifiant);
            if (k == avant)
                parametre->setValueNotifyingHost(parametre->convertTo0to1(c.valeur));
            if (k == avant + 2)
                parametre->setValueNotifyingHost(parametre->convertTo0to1(r.*tableParametres[c.parametre].champ));
            const Reglages& voulus = k >= avant && k < avant + 2 ? deplaces : r;
            const Reglages& tardifs = k == avant + 1 || k == avant + 2 ? deplaces : r;

            juce::AudioBuffer<float> parProcesseur(2, bloc);
            for (int canal = 0; canal < 2; ++canal)
                for (int i = 0; i < bloc; ++i)
                    parProcesseur.setSample(canal, i,
                                            0.6f * std::sin(0.0072f * (float) (k * bloc + i) + (float) canal));
            juce::AudioBuffer<float> direct(parProcesseur), tard(parProcesseur);
            p.processBlock(parProcesseur, midi);
            {
                juce::ScopedNoDenormals sansDenormaux;
                aTemps.traiter(direct.getArrayOfWritePointers(), 2, bloc, voulus);
                enRetard.traiter(tard.getArrayOfWritePointers(), 2, bloc, tardifs);
            }
            for (int canal = 0; canal < 2; ++canal)
                for (int i = 0; i < bloc; ++i)
                {
                    ASSERT_EQ(parProcesseur.getSample(canal, i), direct.getSample(canal, i))
                        << "block " << k << ", channel " << canal << ", frame " << i;
                    ecartEnRetard =
                        std::max(ecartEnRetard, std::abs(parProcesseur.getSample(canal, i) - tard.getSample(canal, i)));
                }
        }
        // The comparison tells a move taken in its block from one taken late.
        EXPECT_GT(ecartEnRetard, 1e-4f);
    }
}
}  // namespace

namespace
{
// A block runs with denormals flushed and read as zero, as the toolkit's
// guard sets them, whatever mode the host's thread is in, and leaves the
// host's mode as it found it. Input far below the smallest normal float
// tells the two modes apart: the engine fed it without the guard answers
// otherwise.
TEST(Processeur, DenormauxSansEffetEtModeDeLHoteRendu)
{
    constexpr double sr = 48000.0;
    constexpr int bloc = 256;
    OmbrelleProcessor p;
    p.prepareToPlay(sr, bloc);
    corvide::traitement::Moteur garde, sansGarde;
    garde.preparer(sr);
    sansGarde.preparer(sr);
    const corvide::traitement::Reglages r;

    const bool modeInitial = juce::FloatVectorOperations::areDenormalsDisabled();
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    juce::MidiBuffer midi;
    float ecartSansGarde = 0.0f;
    for (int k = 0; k < 8; ++k)
    {
        juce::AudioBuffer<float> parProcesseur(2, bloc);
        for (int canal = 0; canal < 2; ++canal)
            for (int i = 0; i < bloc; ++i)
                parProcesseur.setSample(canal, i, 1.0e-39f * std::sin(0.05f * (float) (k * bloc + i) + (float) canal));
        juce::AudioBuffer<float> direct(parProcesseur), brut(parProcesseur);
        p.processBlock(parProcesseur, midi);
        EXPECT_FALSE(juce::FloatVectorOperations::areDenormalsDisabled()) << "block " << k;
        {
            juce::ScopedNoDenormals sansDenormaux;
            garde.traiter(direct.getArrayOfWritePointers(), 2, bloc, r);
        }
        sansGarde.traiter(brut.getArrayOfWritePointers(), 2, bloc, r);
        for (int canal = 0; canal < 2; ++canal)
            for (int i = 0; i < bloc; ++i)
            {
                ASSERT_EQ(parProcesseur.getSample(canal, i), direct.getSample(canal, i))
                    << "block " << k << ", channel " << canal << ", frame " << i;
                ecartSansGarde =
                    std::max(ecartSansGarde, std::abs(parProcesseur.getSample(canal, i) - brut.getSample(canal, i)));
            }
    }

    // A host that runs with denormals off keeps them off.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(true);
    juce::AudioBuffer<float> b(2, bloc);
    b.clear();
    p.processBlock(b, midi);
    EXPECT_TRUE(juce::FloatVectorOperations::areDenormalsDisabled());

    juce::FloatVectorOperations::disableDenormalisedNumberSupport(modeInitial);
    EXPECT_GT(ecartSansGarde, 0.0f);
}
}  // namespace
