#pragma once

// The Auto engine: listens to up to six seconds of the playing track, runs the
// bass analysis on a worker thread and applies its settings to the parameters
// as host gestures; a later call restores the values from before.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include "autoadjust/Analyse.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace corvide::autoreglage
{
class Auto : public juce::Timer
{
public:
    enum Etat : int
    {
        repos = 0,     // idle
        ecoute = 1,    // listening: the audio thread fills the capture
        calcul = 2,    // the analysis runs, or its result waits to be picked up
        applique = 3,  // a result has been applied; annuler() restores the values from before
        echec = 4      // the last attempt failed; the status holds the reason
    };

    static constexpr double secondesFenetre = 6.0;
    static constexpr double secondesMinimum = 2.0;
    static constexpr double secondesLimite = 25.0;
    static constexpr float seuilSilence = 0.001f;
    static constexpr int periodeMs = 100;

    Auto();
    ~Auto() override;

    // Message thread (the host's prepareToPlay): sizes the capture for the rate
    // and the input channel count. A repeated call with the same rate and
    // layout leaves a listening in progress undisturbed; another rate or
    // layout throws away what was heard at the old one and listening starts
    // again from the beginning, with its own 25 s, and says so.
    void preparer(double frequenceEch, int canauxEntree);

    // Audio thread: appends a non-silent block to the capture while listening.
    // No lock, no allocation. Whether it listens is checked here, inline: on
    // nearly every block it does not.
    void capturer(const juce::AudioBuffer<float>& bloc) noexcept
    {
        if (enEcoute.load(std::memory_order_acquire))
            capturerEnEcoute(bloc);
    }

    // Message thread: the Auto button's actions and the engine's own timer.
    void demarrer();
    void arreter();
    void timerCallback() override;
    void appliquer(const ListeReglages& liste);
    void annuler();
    void echouer(const juce::String& raison);

    // Worker thread body: analyses `copie` and publishes the result.
    void calculer(double frequenceEch);

    // The status line's text when a new rate or layout restarts listening.
    static juce::String texteReprise();

    void setStatut(const juce::String& texte);
    juce::String getStatut() const;

    // The button's label for the current state.
    juce::String texteBouton() const;

    // Samples the capture holds when full (0 before the first preparer).
    int capacite() const noexcept { return capture.getNumSamples(); }

    // The analysis, installed once by the processor; while it is empty the
    // engine is not ready. It gives up soon after `annulee` turns true: the
    // engine's destructor sets it, so that closing the plug-in does not wait
    // for an analysis nobody will see.
    std::function<Resultat(const juce::AudioBuffer<float>&, double, const std::atomic<bool>& annulee)> analyse;

    mutable std::mutex verrou;  // guards statut and the resize of capture
    juce::AudioBuffer<float> capture;
    juce::AudioBuffer<float> copie;
    double frequenceEch = 0.0;
    double debutMs = 0.0;
    std::atomic<int> ecrits{0};
    std::atomic<bool> enEcoute{false};
    std::atomic<bool> resultatPret{false};
    std::atomic<bool> annulation{false};
    std::atomic<int> etat{repos};
    juce::AudioProcessorValueTreeState* parametres = nullptr;
    std::thread calculateur;
    Resultat resultat;
    ListeReglages avant;
    juce::String statut;

    // Milliseconds, for the listening time-out; replaceable in tests.
    std::function<double()> horloge = [] { return juce::Time::getMillisecondCounterHiRes(); };

private:
    // capturer's work once it listens.
    void capturerEnEcoute(const juce::AudioBuffer<float>& bloc) noexcept;
    void recupererResultat();
    void ecouterDepuisLeDebut();
    // Sizes the capture under the lock; true when the rate or layout changed.
    bool redimensionner(double frequenceEch, int canauxEntree);

    // Write pointers of the capture's channels, taken when it is sized, so
    // that the audio thread never touches the buffer object itself.
    float* pistes[2] = {nullptr, nullptr};

    JUCE_DECLARE_NON_COPYABLE(Auto)
};
}  // namespace corvide::autoreglage
