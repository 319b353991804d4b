#pragma once

// The renderer itself: reads the input, optionally lets the bass analysis set
// the knobs, runs the signal engine block by block and writes the output and
// the report picture beside their final names. Every output is checked before
// anything is rendered, and all are moved into place together, only once all
// are complete.

#include "tools/render/Commande.h"
#include "tools/render/Ecoutes.h"
#include "tools/audiofile/Sorties.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>

namespace corvide::rendu
{
struct Bilan
{
    juce::String format;  // "WAV", "AIFF", "FLAC"
    double frequenceEch = 0.0;
    int canaux = 0;
    int bits = 0;
    bool flottant = false;
    juce::int64 echantillons = 0;

    juce::String texteAuto;         // the analysis summary, empty without --auto
    double secondesEcoutees = 0.0;  // sound the analysis heard
    juce::String reglages;          // the host's texts of the settings used

    // The engine's harmonics meter (dBFS): its mean power over the file and
    // its highest reading; and the input's mean power (dBFS).
    double harmoniquesMoyenDb = -150.0;
    double harmoniquesCreteDb = -150.0;
    double entreeDb = -150.0;

    juce::int64 nonFinis = 0;  // input samples that were not finite, rendered as silence
    juce::String tronque;      // with --allow-truncated: what was left out

    // --speaker: each speaker's loudness of input and output at the same peak.
    std::vector<ResultatHautParleur> hautParleurs;
};

struct Suivi
{
    // Stage ("listening", "analysing", "rendering", "speakers") and its done
    // fraction.
    std::function<void(const char* etape, double fraction)> progression;
    // Set from elsewhere to stop; the output is then not written.
    const std::atomic<bool>* arret = nullptr;
    // Creates the files written; empty for real files. (The tests give
    // writers that fail at chosen places.)
    fichiers::Sorties::Ouverture ouverture;
    // Moves the finished files into place; empty for the system's rename.
    // (The tests give one that fails at a chosen move.)
    fichiers::Sorties::Deplacement deplacement;
    // A line for the user that is no error (a stale temporary file removed).
    std::function<void(const juce::String&)> note;
};

// The name every temporary file of this program carries.
inline constexpr const char* nomOutil = "ombrelle-render";

// Renders as the command says. False with a one-line explanation on failure;
// nothing is left at the output's name then.
bool rendre(const Commande& commande, Parametres& parametres, Bilan& bilan, juce::String& erreur,
            const Suivi& suivi = {});

// Where the added harmonics sit against the input, from the two mean levels
// (dBFS): "the harmonics sit 9.2 dB above the input". Empty when either is
// silence.
juce::String placeHarmoniques(double entreeDb, double harmoniquesDb);

// The summary printed after a render, line by line.
juce::String resume(const Commande& commande, const Bilan& bilan);
}  // namespace corvide::rendu
