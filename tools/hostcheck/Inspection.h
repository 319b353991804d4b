#pragma once

// What a host sees of a built plug-in module, found through JUCE's own plug-in
// hosting, never by linking the plug-in's classes.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace corvide::hote
{
struct InfoParametre
{
    juce::String nom, unite, texteDefaut, texteCourant;
    float defaut = 0.0f;  // normalised
    int pas = 0;
};

struct EssaiDisposition
{
    juce::String nom;
    juce::AudioProcessor::BusesLayout disposition;
    bool accepte = false;
};

struct Rapport
{
    bool charge = false;
    juce::String erreur;

    juce::PluginDescription description;
    std::vector<InfoParametre> parametres;
    std::vector<EssaiDisposition> dispositions;
    double traine = 0.0;    // tail, seconds
    int latence = -1;       // samples, after prepareToPlay
    juce::StringArray bus;  // "Entree (in, 2 ch)" ...

    // A 55 Hz sine at -12 dBFS, 48 kHz stereo, through the default settings:
    // the output's level at the note and at each of its first harmonics, dB
    // relative to the input sine's amplitude (index 0 is the fundamental).
    std::vector<double> harmoniquesSortie;
    bool sortieFinie = false;
    double rmsEntree = 0.0, rmsSortie = 0.0;

    // Every parameter set away from its default, the state saved, then loaded
    // into a fresh instance: the values that came back.
    bool etatRestaure = false;
    juce::String detailEtat;
    // LV2 only: what the host shows right after the restore, before a block
    // has run (the values above are read after one block).
    juce::String detailAvantBloc;
};

// The formats this inspector can load: VST3, and LV2 when built with it.
juce::AudioPluginFormatManager& formats();

// Loads the module (a .vst3 bundle, the module file inside it on Windows, or an
// .lv2 bundle) and asks it what a host would ask.
Rapport inspecter(const juce::String& chemin, double frequenceEch = 48000.0, int taille = 512);

// The report in the plain text the command-line program prints.
juce::String enTexte(const Rapport& r);

// Loads a VST3 preset file into a fresh instance as a host's preset browser
// does, runs one block, and gives each parameter but the bypass as the host
// then sees it: "NAME = NORMALISED (TEXT)", one line each. False, with an
// error, when the module or the preset cannot be loaded.
bool appliquerPreset(const juce::String& chemin, const juce::File& preset, double frequenceEch, int taille,
                     juce::StringArray& lignes, juce::String& erreur);

// Creates one instance of the module's first plug-in, or null with an error.
std::unique_ptr<juce::AudioPluginInstance> creerInstance(const juce::String& chemin, double frequenceEch, int taille,
                                                         juce::String& erreur,
                                                         juce::PluginDescription* description = nullptr);
// The longest track name, in UTF-16 units, that JUCE 7.0.5's VST3 hosting
// hands a plug-in safely: it copies the name into the plug-in's buffer of 128
// UTF-16 units (the terminating zero included) taking the buffer's size in
// bytes as a count of characters, so a longer name overflows it.
inline constexpr int unitesNomPisteMax = 127;

// The name cut to that many UTF-16 units at most, never inside a character.
juce::String nomPisteAdmis(const juce::String& nom);

// How many UTF-16 units the name takes.
int unitesUtf16(const juce::String& nom);

}  // namespace corvide::hote
