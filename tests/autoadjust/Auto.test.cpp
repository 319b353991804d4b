// The Auto engine: capture, listening state machine on a test clock, the
// worker's result picked up, applied and undone, the button's label.
#include "autoadjust/Analyse.h"
#include "autoadjust/Auto.h"

#include "processor/Porteur.h"

#include "processor/Texte.h"
#include "tests/support/Captures.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

using corvide::autoreglage::Auto;
using corvide::autoreglage::ListeReglages;
using corvide::autoreglage::Resultat;
using corvide::textes::utf8;

namespace
{
// Status expected when demarrer cannot begin: before preparer, without an analysis, at a rate of
// zero, below zero or infinite, and after a change to a NaN rate while listening.
const juce::String pasPret = utf8("Auto : le plugin n'est pas encore pr\xc3\xaat : relance la lecture.");
// Status expected when the 25 s time-out passes with less than two seconds of sound captured; the
// analysis is then never called.
const juce::String rienEntendu =
    utf8("Auto : je n'ai rien entendu : lance la lecture d'un passage o\xc3\xb9 ta piste joue, puis clique sur Auto.");
// Status expected whenever the analysis throws, whether a std::exception, a plain int, or an
// exception from either channel's level measure.
const juce::String calculEchoue = utf8("Auto : le calcul a \xc3\xa9"
                                       "chou\xc3\xa9.");
// Status expected after annuler has put back the values saved when the result was applied.
const juce::String remis = utf8("R\xc3\xa9glages d'avant l'Auto remis.");
// Status expected after arreter stops a listening attempt.
const juce::String arrete = utf8("Auto arr\xc3\xaat\xc3\xa9.");

// The plug-in's parameter set on a bare processor, with a record of the
// change gestures the host would see.
class ProcesseurEssai : public corvide::parametres::Porteur, private juce::AudioProcessorListener
{
public:
    // Registering in the constructor and removing in the destructor keeps the gesture maps fed for
    // the object's whole life, including the changes made by regler.
    ProcesseurEssai() { addListener(this); }
    ~ProcesseurEssai() override { removeListener(this); }

    // Reads the normalised value and maps it back through the parameter's range, so tests compare
    // plain units such as Hz or dB.
    float valeur(const char* id) const
    {
        auto* p = parametres.getParameter(id);
        return p->getNormalisableRange().convertFrom0to1(p->getValue());
    }
    // Sets the value outside any gesture, so the change reaches the listener with enGeste false
    // and is not counted in changementsDansGeste.
    void regler(const char* id, float v)
    {
        auto* p = parametres.getParameter(id);
        p->setValueNotifyingHost(p->getNormalisableRange().convertTo0to1(v));
    }

    // Per parameter index: begun, ended, and the changes made inside a gesture.
    std::map<int, int> debuts, fins, changementsDansGeste;
    // Default-constructed false by operator[] for an index that has never begun a gesture.
    std::map<int, bool> enGeste;

private:
    // Counting only changes between a begin and an end lets the apply test prove that each
    // parameter was set inside its own gesture.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int i, float) override
    {
        if (enGeste[i])
            ++changementsDansGeste[i];
    }
    // Required by the listener interface; nothing here depends on it.
    void audioProcessorChanged(juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int i) override
    {
        ++debuts[i];
        enGeste[i] = true;
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int i) override
    {
        ++fins[i];
        enGeste[i] = false;
    }
};

// An Auto engine on a clock the test moves by hand, with an analysis that
// records what it received and returns what the test chose.
struct Montage
{
    Auto moteur;
    // Milliseconds, the unit the engine's clock returns; secondes is the only thing that moves it.
    double maintenant = 1000.0;
    // What the fake analysis hands back; its erreur decides between success and failure.
    Resultat aRendre;
    // Atomic because the fake analysis runs on the engine's worker thread while the test reads the
    // count.
    std::atomic<int> appels{0};
    // Written on the worker; the test reads these only after attendreResultat has seen
    // resultatPret.
    int canauxRecus = 0, echantillonsRecus = 0;
    double frequenceRecue = 0.0;
    juce::AudioBuffer<float> recu;

    explicit Montage(bool avecAnalyse = true)
    {
        // Replacing the clock makes every time-out depend on secondes alone, never on real time.
        moteur.horloge = [this] { return maintenant; };
        // Leaving analyse unset is how the not-ready test builds an engine without an analysis.
        if (avecAnalyse)
            moteur.analyse = [this](const juce::AudioBuffer<float>& b, double sr, const std::atomic<bool>&) {
                canauxRecus = b.getNumChannels();
                echantillonsRecus = b.getNumSamples();
                frequenceRecue = sr;
                // A full copy, so a test can compare what the analysis saw with the engine's own
                // capture sample by sample.
                recu.makeCopyOf(b);
                ++appels;
                return aRendre;
            };
    }

    void secondes(double s) { maintenant += s * 1000.0; }

    // Feeds `total` samples of a 55 Hz sine in blocks of `bloc`.
    void jouer(int total, int canaux = 2, int bloc = 512, float amplitude = 0.5f)
    {
        // One buffer is reused; morceau refers to its first n samples without copying. The last
        // block is shorter: 150000 samples in blocks of 512 give 292 full blocks and one of 496.
        juce::AudioBuffer<float> b(canaux, bloc);
        for (int fait = 0; fait < total; fait += bloc)
        {
            const int n = std::min(bloc, total - fait);
            juce::AudioBuffer<float> morceau(b.getArrayOfWritePointers(), canaux, n);
            // 0.0072 rad per sample is about 55 Hz at 48 kHz; the second channel is the negation
            // of the first, and 0.5 sits well above the 0.001 peak that counts as sound.
            for (int c = 0; c < canaux; ++c)
                for (int i = 0; i < n; ++i)
                    morceau.setSample(
                        c, i, amplitude * static_cast<float>(std::sin(0.0072 * (fait + i) + 1.0) * (c == 0 ? 1 : -1)));
            moteur.capturer(morceau);
        }
    }

    // Waits for the worker (a fake analysis: instant unless told otherwise).
    bool attendreResultat()
    {
        // At most 5000 sleeps of 1 ms, about five seconds; false means the worker never flagged a
        // result.
        for (int i = 0; i < 5000 && !moteur.resultatPret.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return moteur.resultatPret.load();
    }

    // Listening through to an analysis started with `n` samples gathered.
    void jusquAuCalcul(int n)
    {
        // Twenty-five seconds after the click, one tick ends listening: calcul with at least two
        // seconds gathered, echec otherwise.
        moteur.demarrer();
        jouer(n);
        secondes(25.0);
        moteur.timerCallback();
    }
};

// The seven settings in the order the real analysis returns them, with an empty erreur so the
// engine treats it as a success.
Resultat resultatType()
{
    Resultat r;
    r.reglages = {{"drive", 45.0f}, {"frequence", 100.0f}, {"harmoniques", -4.5f}, {"caractere", 30.0f},
                  {"sub", 0.0f},    {"ton", 4000.0f},      {"mix", 100.0f}};
    r.texte = "Basse en La (55 Hz) : Frequency 100 Hz";
    return r;
}

// Loads the atomic state as an int so it compares directly with the Auto state constants.
int etat(const Auto& a)
{
    return a.etat.load();
}

// An analysis that measures the added level of the stereo capture with a
// channel measure that throws for one channel and measures the other as the
// real analysis does.
std::function<Resultat(const juce::AudioBuffer<float>&, double, const std::atomic<bool>&)>
analyseQuiEchoueSurLeCanal(int canal)
{
    // niveauAjoute hands the measure each channel's read pointer, so comparing against the chosen
    // channel's pointer picks which call throws.
    return [canal](const juce::AudioBuffer<float>& b, double sr, const std::atomic<bool>&) -> Resultat {
        const float* fautive = b.getReadPointer(canal);
        const auto mesure = [fautive](const float* source, int nb, double f, const corvide::traitement::Reglages& r) {
            // The stereo measure runs one channel on a helper thread, so this throw has to travel
            // back to the worker's handler.
            if (source == fautive)
                throw std::bad_alloc();
            return corvide::autoreglage::mesurerCanal(source, nb, f, r);
        };
        // The level itself is discarded; only whether the throw reaches the engine matters.
        corvide::autoreglage::niveauAjoute(b, sr, corvide::traitement::Reglages{}, mesure);
        return resultatType();
    };
}
}  // namespace

// Capacity is six seconds at the prepared rate, 44100 x 6 = 264600 and 22050.5 x 6 = 132303, and
// zero before preparer; capture channels are held to one or two.
TEST(AutoCapture, CapaciteEtCanaux)
{
    struct Cas
    {
        double sr;
        int canauxEntree;
        int capacite;
        int canaux;
    };
    const Cas cas[] = {{44100.0, 2, 264600, 2}, {48000.0, 2, 288000, 2}, {48000.0, 1, 288000, 1},
                       {48000.0, 0, 288000, 1}, {48000.0, 6, 288000, 2}, {22050.5, 2, 132303, 2}};
    for (const auto& c : cas)
    {
        Auto a;
        EXPECT_EQ(a.capacite(), 0);
        a.preparer(c.sr, c.canauxEntree);
        EXPECT_EQ(a.capacite(), c.capacite) << c.sr;
        EXPECT_EQ(a.capture.getNumChannels(), c.canaux) << c.canauxEntree;
        EXPECT_EQ(a.frequenceEch, c.sr);
    }
}

// Exactly two seconds is the minimum: 88200 samples at 44.1 kHz, 96000 at 48 kHz; one fewer ends
// in echec at the time-out.
TEST(AutoCapture, MinimumDeDeuxSecondes)
{
    // At the time-out, one sample less than 2 s fails; exactly 2 s analyses.
    for (const auto& [sr, minimum] : {std::pair{44100.0, 88200}, std::pair{48000.0, 96000}})
        for (const int n : {minimum - 1, minimum})
        {
            Montage montage;
            montage.moteur.preparer(sr, 2);
            montage.jusquAuCalcul(n);
            if (n < minimum)
            {
                EXPECT_EQ(etat(montage.moteur), Auto::echec) << sr;
                EXPECT_EQ(montage.moteur.getStatut(), rienEntendu);
            }
            else
            {
                EXPECT_EQ(etat(montage.moteur), Auto::calcul) << sr;
                ASSERT_TRUE(montage.attendreResultat());
                // The analysis receives only the samples written, not the whole six-second buffer.
                EXPECT_EQ(montage.echantillonsRecus, minimum);
                EXPECT_EQ(montage.frequenceRecue, sr);
            }
        }
}

// A block counts as sound when its peak magnitude reaches 0.001; the sign of that peak does not
// matter, and one loud sample is enough to record all 256 samples.
TEST(AutoCapture, BlocsSilencieuxIgnores)
{
    struct Cas
    {
        float crete;
        bool enregistre;
    };
    const Cas cas[] = {{0.0f, false}, {0.0009f, false}, {0.001f, true}, {-0.001f, true}, {0.5f, true}};
    for (const auto& c : cas)
    {
        Montage montage;
        montage.moteur.preparer(48000.0, 2);
        montage.moteur.demarrer();
        juce::AudioBuffer<float> bloc(2, 256);
        bloc.clear();
        bloc.setSample(1, 100, c.crete);
        montage.moteur.capturer(bloc);
        EXPECT_EQ(montage.moteur.ecrits.load(), c.enregistre ? 256 : 0) << c.crete;
    }

    // A block flagged as clear, one of non-numbers only, and blocks while not
    // listening are not recorded either.
    Montage montage;
    montage.moteur.preparer(48000.0, 2);
    // Played before demarrer: nothing is kept while not listening.
    montage.jouer(4096);
    EXPECT_EQ(montage.moteur.ecrits.load(), 0);
    montage.moteur.demarrer();
    juce::AudioBuffer<float> vide(2, 256);
    // Writing a sample and clearing again leaves the buffer flagged clear, the case the engine
    // skips by its flag.
    vide.clear();
    vide.setSample(0, 0, 0.5f);
    vide.clear();
    montage.moteur.capturer(vide);
    juce::AudioBuffer<float> nan(2, 256);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(nan.getWritePointer(c), std::numeric_limits<float>::quiet_NaN(), 256);
    montage.moteur.capturer(nan);
    montage.moteur.capturer(juce::AudioBuffer<float>(2, 0));
    montage.moteur.capturer(juce::AudioBuffer<float>(0, 0));
    EXPECT_EQ(montage.moteur.ecrits.load(), 0);

    // Silent stretches between sound are skipped: what is recorded is contiguous.
    montage.jouer(1000);
    montage.moteur.capturer(vide);
    montage.jouer(1000);
    EXPECT_EQ(montage.moteur.ecrits.load(), 2000);
}

TEST(AutoCapture, BlocPlusGrandQueLaPlaceRestante)
{
    Montage montage;
    montage.moteur.preparer(48000.0, 2);
    montage.moteur.demarrer();
    const int capacite = montage.moteur.capacite();
    // 287900 samples in blocks of 1000, leaving exactly 100 samples of room.
    montage.jouer(capacite - 100, 2, 1000);
    ASSERT_EQ(montage.moteur.ecrits.load(), capacite - 100);
    EXPECT_TRUE(montage.moteur.enEcoute.load());

    juce::AudioBuffer<float> bloc(2, 512);
    for (int i = 0; i < 512; ++i)
    {
        bloc.setSample(0, i, 0.25f + i * 1e-4f);
        bloc.setSample(1, i, -0.25f);
    }
    // Only the first 100 samples of this block fit; listening stops the moment the capture fills,
    // before any tick.
    montage.moteur.capturer(bloc);
    EXPECT_EQ(montage.moteur.ecrits.load(), capacite);
    EXPECT_FALSE(montage.moteur.enEcoute.load());
    // The last slot holds block sample 99, so the overflow is cut from the end of the block, not
    // the start.
    EXPECT_EQ(montage.moteur.capture.getSample(0, capacite - 1), bloc.getSample(0, 99));
    EXPECT_EQ(montage.moteur.capture.getSample(1, capacite - 100), -0.25f);

    // Full: nothing more is taken, and the next tick ends listening early.
    montage.moteur.capturer(bloc);
    EXPECT_EQ(montage.moteur.ecrits.load(), capacite);
    // Only 6.5 s have passed, far short of 25: a full capture is enough for the tick to start the
    // analysis.
    montage.secondes(6.5);
    montage.moteur.timerCallback();
    EXPECT_EQ(etat(montage.moteur), Auto::calcul);
    ASSERT_TRUE(montage.attendreResultat());
    EXPECT_EQ(montage.echantillonsRecus, capacite);
}

// Capture channel k takes block channel min(k, block channels − 1): a mono block fills both, extra
// block channels are dropped.
TEST(AutoCapture, RepartitionDesCanaux)
{
    struct Cas
    {
        int canauxCapture;
        int canauxBloc;
    };
    // Mono feeds both capture channels; extra block channels are dropped.
    const Cas cas[] = {{2, 1}, {1, 2}, {2, 2}, {2, 4}, {1, 1}};
    for (const auto& c : cas)
    {
        Auto a;
        // A no-op analysis is still needed, since an engine without one refuses to start.
        a.analyse = [](const juce::AudioBuffer<float>&, double, const std::atomic<bool>&) { return Resultat{}; };
        a.preparer(48000.0, c.canauxCapture);
        a.demarrer();
        juce::AudioBuffer<float> bloc(c.canauxBloc, 64);
        for (int k = 0; k < c.canauxBloc; ++k)
            for (int i = 0; i < 64; ++i)
                bloc.setSample(k, i, 0.1f * (k + 1) + 0.001f * i);
        a.capturer(bloc);
        ASSERT_EQ(a.ecrits.load(), 64);
        for (int k = 0; k < c.canauxCapture; ++k)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(a.capture.getSample(k, i), bloc.getSample(std::min(k, c.canauxBloc - 1), i))
                    << c.canauxCapture << " <- " << c.canauxBloc << ", channel " << k;
    }
}

// Another rate or layout while listening throws away what was heard at the
// old one, and listening starts again on the new one with its own 25 s; a
// rate the engine cannot run at ends the attempt as not ready.
TEST(AutoCapture, ChangementDeFrequenceOuDeCanauxPendantLEcoute)
{
    enum Suite
    {
        // Trailing underscore because continue is a keyword.
        continue_,
        reprend,
        pasPretEnsuite
    };
    struct Cas
    {
        double sr;
        int canaux;
        Suite suite;
    };
    // 47999.9 Hz counts as the same rate as 48 kHz and keeps listening; another rate or channel
    // count restarts; NaN ends as not ready.
    const Cas cas[] = {{48000.0, 2, continue_}, {47999.9, 2, continue_},
                       {44100.0, 2, reprend},   {96000.0, 2, reprend},
                       {48000.0, 1, reprend},   {std::numeric_limits<double>::quiet_NaN(), 2, pasPretEnsuite}};
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.sr);
        SCOPED_TRACE(c.canaux);
        Montage montage;
        montage.moteur.preparer(48000.0, 2);
        montage.moteur.demarrer();
        montage.jouer(2048);
        montage.secondes(20.0);
        // Re-prepared 20 s after the click, in the middle of listening.
        montage.moteur.preparer(c.sr, c.canaux);
        switch (c.suite)
        {
            case continue_:
                EXPECT_EQ(montage.moteur.getStatut(), "");
                // 2048 + 150000 = 152048 samples survive the re-prepare, and 5 s more reach the
                // original 25 s time-out.
                montage.jouer(150000);
                montage.secondes(5.0);
                montage.moteur.timerCallback();
                EXPECT_EQ(montage.moteur.ecrits.load(), 152048);
                EXPECT_EQ(etat(montage.moteur), Auto::calcul);
                montage.attendreResultat();
                break;
            case reprend:
            {
                EXPECT_EQ(etat(montage.moteur), Auto::ecoute);
                EXPECT_EQ(montage.moteur.ecrits.load(), 0);
                EXPECT_EQ(montage.moteur.getStatut(), Auto::texteReprise());
                EXPECT_EQ(montage.moteur.texteBouton(), utf8("LANCE LA LECTURE\xe2\x80\xa6"));
                // The 25 s count from the restart: 20 s before it do not end it.
                montage.secondes(10.0);
                montage.moteur.timerCallback();
                EXPECT_EQ(etat(montage.moteur), Auto::ecoute);
                // Two seconds and a half at the new rate, then the time-out:
                // the analysis gets what the new rate gave, at that rate.
                const int n = static_cast<int>(c.sr * 2.5);
                montage.jouer(n, c.canaux);
                montage.secondes(15.0);
                montage.moteur.timerCallback();
                EXPECT_EQ(etat(montage.moteur), Auto::calcul);
                ASSERT_TRUE(montage.attendreResultat());
                EXPECT_EQ(montage.echantillonsRecus, n);
                EXPECT_EQ(montage.canauxRecus, c.canaux);
                EXPECT_EQ(montage.frequenceRecue, c.sr);
                break;
            }
            case pasPretEnsuite:
                // A NaN rate ends the attempt at once with listening off.
                EXPECT_EQ(etat(montage.moteur), Auto::echec);
                EXPECT_EQ(montage.moteur.getStatut(), pasPret);
                EXPECT_FALSE(montage.moteur.enEcoute.load());
                break;
        }
    }
}

TEST(AutoEtats, PasPretAvantPreparationOuSansAnalyse)
{
    struct Cas
    {
        bool prepare;
        bool analyse;
        double sr;
    };
    // Each case fails at demarrer: no timer, no listening, and the button keeps its idle label.
    const Cas cas[] = {{false, true, 48000.0},
                       {true, false, 48000.0},
                       {true, true, 0.0},
                       {true, true, -1.0},
                       {true, true, std::numeric_limits<double>::infinity()}};
    for (const auto& c : cas)
    {
        Montage montage(c.analyse);
        if (c.prepare)
            montage.moteur.preparer(c.sr, 2);
        montage.moteur.demarrer();
        EXPECT_EQ(etat(montage.moteur), Auto::echec);
        EXPECT_EQ(montage.moteur.getStatut(), pasPret);
        EXPECT_FALSE(montage.moteur.isTimerRunning());
        EXPECT_FALSE(montage.moteur.enEcoute.load());
        EXPECT_EQ(montage.moteur.texteBouton(), "AUTO");
    }
}

TEST(AutoEtats, DemarrerPuisArreter)
{
    Montage montage;
    montage.moteur.preparer(48000.0, 2);
    // A status left from before is cleared when a new attempt starts.
    montage.moteur.setStatut("ancien");
    montage.moteur.demarrer();
    EXPECT_EQ(etat(montage.moteur), Auto::ecoute);
    EXPECT_TRUE(montage.moteur.enEcoute.load());
    EXPECT_TRUE(montage.moteur.isTimerRunning());
    EXPECT_EQ(montage.moteur.getStatut(), "");

    montage.jouer(4096);
    montage.moteur.arreter();
    EXPECT_EQ(etat(montage.moteur), Auto::repos);
    EXPECT_FALSE(montage.moteur.enEcoute.load());
    EXPECT_FALSE(montage.moteur.isTimerRunning());
    EXPECT_EQ(montage.moteur.getStatut(), arrete);
    // After arreter the capture is neither extended nor emptied; only the next demarrer empties
    // it.
    montage.jouer(4096);
    EXPECT_EQ(montage.moteur.ecrits.load(), 4096);

    // A new attempt starts from an empty capture.
    montage.moteur.demarrer();
    EXPECT_EQ(montage.moteur.ecrits.load(), 0);
}

TEST(AutoEtats, DelaiDe25SecondesDepuisLeClic)
{
    Montage montage;
    montage.moteur.preparer(48000.0, 2);
    montage.moteur.demarrer();
    montage.secondes(20.0);
    // Exactly 96000 samples, the two-second minimum at 48 kHz, arriving 20 s after the click.
    montage.jouer(96000);  // the sound comes late: the time-out still counts from the click
    // 24.999 s after the click: still listening; one more millisecond reaches 25 s and starts the
    // analysis.
    montage.secondes(4.999);
    montage.moteur.timerCallback();
    EXPECT_EQ(etat(montage.moteur), Auto::ecoute);
    montage.secondes(0.001);
    montage.moteur.timerCallback();
    EXPECT_EQ(etat(montage.moteur), Auto::calcul);
    EXPECT_FALSE(montage.moteur.enEcoute.load());
    ASSERT_TRUE(montage.attendreResultat());
    EXPECT_EQ(montage.echantillonsRecus, 96000);
    EXPECT_EQ(montage.canauxRecus, 2);
    // The analysis sees exactly the captured audio.
    for (int i = 0; i < 96000; i += 997)
        ASSERT_EQ(montage.recu.getSample(1, i), montage.moteur.capture.getSample(1, i));
}

TEST(AutoEtats, TropPeuDeSonApres25Secondes)
{
    Montage montage;
    montage.moteur.preparer(48000.0, 1);
    montage.moteur.demarrer();
    // 50000 mono samples, about 1.04 s, under the two-second minimum.
    montage.jouer(50000, 1);
    montage.secondes(25.0);
    montage.moteur.timerCallback();
    EXPECT_EQ(etat(montage.moteur), Auto::echec);
    EXPECT_EQ(montage.moteur.getStatut(), rienEntendu);
    EXPECT_FALSE(montage.moteur.isTimerRunning());
    EXPECT_EQ(montage.appels.load(), 0);
    EXPECT_EQ(montage.moteur.texteBouton(), "AUTO");

    // After a failure the next click starts a new attempt.
    montage.moteur.demarrer();
    EXPECT_EQ(etat(montage.moteur), Auto::ecoute);
}

TEST(AutoEtats, ResultatAppliqueUnGesteParParametrePuisAnnule)
{
    ProcesseurEssai proc;
    // A starting value for all eight parameters, Output among them, so the undo can be checked
    // against every one.
    const std::map<const char*, float> depart{{"drive", 12.3f},     {"frequence", 77.0f}, {"harmoniques", -7.2f},
                                              {"caractere", 81.0f}, {"sub", -3.4f},       {"ton", 6120.0f},
                                              {"sortie", -6.0f},    {"mix", 64.0f}};
    for (const auto& [id, v] : depart)
        proc.regler(id, v);

    Montage montage;
    montage.aRendre = resultatType();
    montage.moteur.parametres = &proc.parametres;
    montage.moteur.preparer(48000.0, 2);
    montage.jusquAuCalcul(150000);
    ASSERT_EQ(etat(montage.moteur), Auto::calcul);
    ASSERT_TRUE(montage.attendreResultat());

    // A knob moved during the analysis is what the undo will restore.
    proc.regler("drive", 20.0f);
    montage.moteur.timerCallback();
    EXPECT_EQ(etat(montage.moteur), Auto::applique);
    EXPECT_FALSE(montage.moteur.isTimerRunning());
    EXPECT_EQ(montage.moteur.getStatut(), montage.aRendre.texte);
    EXPECT_EQ(montage.moteur.texteBouton(), "ANNULER L'AUTO");
    // The tick that applied the result has already joined the worker thread.
    EXPECT_FALSE(montage.moteur.calculateur.joinable());

    for (const auto& [id, v] : montage.aRendre.reglages)
        EXPECT_FLOAT_EQ(proc.valeur(id.toRawUTF8()), v) << id;
    // Output is not among the result's settings and stays at its starting value.
    EXPECT_FLOAT_EQ(proc.valeur("sortie"), -6.0f);

    // One begin/set/end gesture for each of the seven parameters, none for Output.
    const auto& params = proc.getParameters();
    // Each of the seven result parameters gets exactly one begin, one end and one change between
    // them; Output gets none. The cast assumes each parameter carries an ID.
    for (int i = 0; i < params.size(); ++i)
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*>(params[i])->paramID;
        const int attendu = id == "sortie" ? 0 : 1;
        EXPECT_EQ(proc.debuts[i], attendu) << id;
        EXPECT_EQ(proc.fins[i], attendu) << id;
        EXPECT_EQ(proc.changementsDansGeste[i], attendu) << id;
    }

    // The user moves knobs after the apply, Output among them.
    proc.regler("harmoniques", 3.0f);
    proc.regler("sortie", 2.5f);
    montage.moteur.annuler();
    EXPECT_EQ(etat(montage.moteur), Auto::repos);
    EXPECT_EQ(montage.moteur.getStatut(), remis);
    EXPECT_TRUE(montage.moteur.avant.empty());
    EXPECT_FALSE(montage.moteur.isTimerRunning());
    auto attendus = depart;
    attendus["drive"] = 20.0f;
    attendus["sortie"] = 2.5f;
    for (const auto& [id, v] : attendus)
        EXPECT_FLOAT_EQ(proc.valeur(id), v) << id;
}

TEST(AutoEtats, AppliquerBorneEtIgnoreLesInconnus)
{
    ProcesseurEssai proc;
    Auto a;
    a.parametres = &proc.parametres;
    // Out-of-range values go to the range ends (500 to 250, −40 to −30), values snap to the step
    // (33.33 to 33.3, 57.6 to 58), a NaN leaves ton at 4000, and the unknown id is skipped.
    a.appliquer({{"frequence", 500.0f},
                 {"inconnu", 1.0f},
                 {"harmoniques", -40.0f},
                 {"drive", 33.33f},
                 {"ton", std::numeric_limits<float>::quiet_NaN()},
                 {"mix", 57.6f}});
    EXPECT_FLOAT_EQ(proc.valeur("frequence"), 250.0f);
    EXPECT_FLOAT_EQ(proc.valeur("harmoniques"), -30.0f);
    EXPECT_NEAR(proc.valeur("drive"), 33.3f, 1e-4f);  // to the 0.1 step
    EXPECT_FLOAT_EQ(proc.valeur("ton"), 4000.0f);     // not a number: left alone
    EXPECT_FLOAT_EQ(proc.valeur("mix"), 58.0f);

    // Without a parameter state nothing happens.
    Auto sans;
    // With no parameter state the call must simply return.
    sans.appliquer({{"drive", 1.0f}});
}

TEST(AutoEtats, ResultatSansParametresOuAvecIdentifiantInconnu)
{
    ProcesseurEssai proc;
    Montage montage;
    montage.aRendre = resultatType();
    // The unknown id placed first is not saved: avant holds seven entries and starts with drive at
    // its prior value, 40.
    montage.aRendre.reglages.insert(montage.aRendre.reglages.begin(), {"inconnu", 5.0f});
    montage.moteur.parametres = &proc.parametres;
    montage.moteur.preparer(48000.0, 2);
    montage.jusquAuCalcul(100000);
    ASSERT_TRUE(montage.attendreResultat());
    montage.moteur.timerCallback();
    EXPECT_EQ(etat(montage.moteur), Auto::applique);
    ASSERT_EQ(montage.moteur.avant.size(), 7u);
    EXPECT_EQ(montage.moteur.avant.front().first, "drive");
    EXPECT_FLOAT_EQ(montage.moteur.avant.front().second, 40.0f);
    EXPECT_FLOAT_EQ(proc.valeur("drive"), 45.0f);

    // Without a parameter state the result still ends the attempt.
    Montage seul;
    seul.aRendre = resultatType();
    seul.moteur.preparer(48000.0, 2);
    seul.jusquAuCalcul(100000);
    ASSERT_TRUE(seul.attendreResultat());
    seul.moteur.timerCallback();
    EXPECT_EQ(etat(seul.moteur), Auto::applique);
    EXPECT_TRUE(seul.moteur.avant.empty());
}

TEST(AutoEtats, EchecsDeLAnalyse)
{
    struct Cas
    {
        const char* quoi;
        std::function<Resultat(const juce::AudioBuffer<float>&, double, const std::atomic<bool>&)> analyse;
        juce::String statut;
    };
    const Cas cas[] = {
        {"throws",
         [](const juce::AudioBuffer<float>&, double, const std::atomic<bool>&) -> Resultat {
             throw std::runtime_error("x");
         },
         calculEchoue},
        {"throws a non-exception",
         [](const juce::AudioBuffer<float>&, double, const std::atomic<bool>&) -> Resultat { throw 42; }, calculEchoue},
        // The level measure runs a stereo capture's second channel on a helper
        // thread: a failure there, or on the worker while the helper runs,
        // must reach the worker's own handler, not end the host.
        {"second channel's measure throws", analyseQuiEchoueSurLeCanal(1), calculEchoue},
        {"first channel's measure throws", analyseQuiEchoueSurLeCanal(0), calculEchoue},
        {"no bass",
         [](const juce::AudioBuffer<float>&, double, const std::atomic<bool>&) {
             // The status wraps the analysis's error text and the settings are ignored.
             Resultat r = resultatType();  // settings present, but the error decides
             r.erreur = utf8("pas de basse \xc3\xa0 enrichir sur cette piste");
             return r;
         },
         utf8("Auto : pas de basse \xc3\xa0 enrichir sur cette piste.")},
    };
    for (const auto& c : cas)
    {
        ProcesseurEssai proc;
        proc.regler("drive", 10.0f);
        Montage montage;
        montage.moteur.analyse = c.analyse;
        montage.moteur.parametres = &proc.parametres;
        // A sentinel in avant shows that a failed analysis touches neither the saved undo values
        // nor the parameters: drive stays at 10.
        montage.moteur.avant = {{"drive", 99.0f}};
        montage.moteur.preparer(48000.0, 2);
        montage.jusquAuCalcul(100000);
        ASSERT_TRUE(montage.attendreResultat()) << c.quoi;
        montage.moteur.timerCallback();
        EXPECT_EQ(etat(montage.moteur), Auto::echec) << c.quoi;
        EXPECT_EQ(montage.moteur.getStatut(), c.statut) << c.quoi;
        EXPECT_FALSE(montage.moteur.isTimerRunning());
        EXPECT_FLOAT_EQ(proc.valeur("drive"), 10.0f) << c.quoi;
        ASSERT_EQ(montage.moteur.avant.size(), 1u);
        EXPECT_EQ(montage.moteur.avant[0].second, 99.0f);
    }
}

TEST(AutoEtats, ClicPendantLeCalculIgnoreResultatAuTicSuivant)
{
    ProcesseurEssai proc;
    Montage montage;
    std::mutex m;
    std::condition_variable cv;
    bool libre = false;
    // The analysis blocks on the condition variable until libre, holding the engine in calcul for
    // as long as the test needs.
    montage.moteur.analyse = [&](const juce::AudioBuffer<float>&, double, const std::atomic<bool>&) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return libre; });
        return resultatType();
    };
    montage.moteur.parametres = &proc.parametres;
    montage.moteur.preparer(48000.0, 2);
    montage.jusquAuCalcul(100000);
    ASSERT_EQ(etat(montage.moteur), Auto::calcul);
    EXPECT_EQ(montage.moteur.texteBouton(), utf8("CALCUL\xe2\x80\xa6"));

    // Ticks and a click while the analysis runs change nothing.
    montage.moteur.timerCallback();
    // A click during calcul is ignored: the state, the empty status and drive's default 40 are all
    // unchanged.
    montage.moteur.demarrer();
    montage.moteur.timerCallback();
    EXPECT_EQ(etat(montage.moteur), Auto::calcul);
    // The timer keeps running during calcul; the tick is what picks up the finished result.
    EXPECT_TRUE(montage.moteur.isTimerRunning());
    EXPECT_EQ(montage.moteur.getStatut(), "");
    EXPECT_FLOAT_EQ(proc.valeur("drive"), 40.0f);

    {
        std::lock_guard<std::mutex> l(m);
        libre = true;
    }
    cv.notify_all();
    ASSERT_TRUE(montage.attendreResultat());
    montage.moteur.timerCallback();
    EXPECT_EQ(etat(montage.moteur), Auto::applique);
    EXPECT_FLOAT_EQ(proc.valeur("drive"), 45.0f);
}

TEST(AutoEtats, LeDestructeurAttendLAnalyse)
{
    std::atomic<bool> finie{false};
    {
        Montage montage;
        montage.moteur.analyse = [&](const juce::AudioBuffer<float>&, double, const std::atomic<bool>&) {
            // The 50 ms sleep makes the analysis still running when the scope closes, so finie
            // being true shows the destructor joined the worker.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finie = true;
            return Resultat{};
        };
        montage.moteur.preparer(48000.0, 2);
        montage.jusquAuCalcul(100000);
        ASSERT_EQ(etat(montage.moteur), Auto::calcul);
    }
    EXPECT_TRUE(finie.load());
}

// Closing the plug-in during an analysis calls it off: the destructor sets
// the flag the analysis watches, then waits for it. An analysis that never
// sees the flag runs to its bound here, ten seconds, and fails the test.
TEST(AutoEtats, LeDestructeurAnnuleLAnalyse)
{
    std::atomic<bool> commencee{false}, vueAnnulee{false};
    {
        Montage montage;
        montage.moteur.analyse = [&](const juce::AudioBuffer<float>&, double, const std::atomic<bool>& annulee) {
            commencee = true;
            // Up to 10000 sleeps of 1 ms, the ten-second bound, leaving as soon as the flag is
            // seen.
            for (int i = 0; i < 10000 && !annulee.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            vueAnnulee = annulee.load();
            return resultatType();
        };
        montage.moteur.preparer(48000.0, 2);
        montage.jusquAuCalcul(100000);
        ASSERT_EQ(etat(montage.moteur), Auto::calcul);
        // Waiting until the analysis has begun makes the destructor run while it is inside the
        // loop, not before it starts.
        for (int i = 0; i < 5000 && !commencee.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(commencee.load());
    }
    EXPECT_TRUE(vueAnnulee.load());
}

TEST(AutoEtats, TimerHorsEcouteEtCalculSArrete)
{
    // Left idle, the engine stops a timer that ticks outside listening and computing.
    Auto a;
    a.startTimer(100);
    a.timerCallback();
    EXPECT_FALSE(a.isTimerRunning());
}

TEST(AutoBouton, TexteSelonLEtat)
{
    const juce::String calcul = utf8("CALCUL\xe2\x80\xa6");
    const juce::String ecoute = utf8("\xc3\x89"
                                     "COUTE\xe2\x80\xa6 ");
    struct Cas
    {
        int ecrits;  // samples gathered at 48 kHz
        juce::String texte;
    };
    // During listening the label counts the seconds left of the six-second capture, rounded up:
    // 57600 samples is 1.2 s, 4.8 s left, shown as 5; 241000 leaves 0.98 s, shown as 1. No sample
    // yet shows the start-playback prompt, and a full capture already shows the computing label.
    const Cas cas[] = {
        {0, utf8("LANCE LA LECTURE\xe2\x80\xa6")},
        {1, ecoute + "6 s"},
        {48000, ecoute + "5 s"},  // ceil(5/6 x 6) = 5
        {57600, ecoute + "5 s"},  // 1.2 s: 20 %, ceil(0.8 x 6) = 5
        {235000, ecoute + "2 s"},
        {241000, ecoute + "1 s"},
        {287999, ecoute + "1 s"},
        {288000, calcul},
    };
    for (const auto& c : cas)
    {
        Montage montage;
        montage.moteur.preparer(48000.0, 2);
        montage.moteur.demarrer();
        // Blocks of 4800 samples, a tenth of a second each.
        montage.jouer(c.ecrits, 2, 4800);
        EXPECT_EQ(montage.moteur.texteBouton(), c.texte) << c.ecrits;
    }

    Auto a;
    EXPECT_EQ(a.texteBouton(), "AUTO");
    for (const auto& [e, t] :
         {std::pair{Auto::repos, juce::String("AUTO")}, std::pair{Auto::echec, juce::String("AUTO")},
          std::pair{Auto::calcul, calcul}, std::pair{Auto::applique, juce::String("ANNULER L'AUTO")},
          std::pair{Auto::ecoute, utf8("LANCE LA LECTURE\xe2\x80\xa6")}})
    {
        // Writing the state directly checks the label for each state without running the engine;
        // listening with nothing captured gives the start-playback prompt.
        a.etat = e;
        EXPECT_EQ(a.texteBouton(), t) << e;
    }
}
