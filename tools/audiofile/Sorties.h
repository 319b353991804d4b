#pragma once

// The files a run writes. Each one is checked when it is added, before any
// work starts: not the input, not another output, not a folder, in a folder
// that exists, and a file can be created there (its temporary file is created
// at once). Everything is written to those temporary files, and they are moved
// into place together, only once every one of them is complete. Whatever has
// not been moved into place when the set goes away is removed, so a failure,
// an interruption or a full disk leaves nothing behind.
//
// Moving them into place is all or nothing: every target is checked before
// the first move, a file that a move replaces is kept aside until every move
// has succeeded, and a failed move puts back every file already replaced.
//
// The temporary files carry a name only the owning tool uses:
// ".NAME.TOOL-XXXXXXXX.part" beside NAME. A run that is killed outright
// (SIGKILL, power cut) leaves one behind; the next run writing into that
// folder removes those more than a day old and says so.

#include "tools/audiofile/Flux.h"

#include <functional>
#include <memory>
#include <vector>

namespace corvide::fichiers
{
struct Sortie
{
    juce::String chemin;    // as given
    juce::File cible;       // its final place
    juce::File temporaire;  // where it is written
    std::unique_ptr<Destination> destination;
};

class Sorties
{
public:
    // Creates a destination on a new file; the tests give one that fails on
    // purpose. Null with the reason.
    using Ouverture = std::function<std::unique_ptr<Destination>(const juce::File&, juce::String&)>;
    // Told of each stale temporary file removed.
    using Note = std::function<void(const juce::String&)>;
    // Renames a file over another, replacing it; the tests give one that
    // fails on purpose. False when the file was not moved.
    using Deplacement = std::function<bool(const juce::File& de, const juce::File& vers)>;

    // `outil` names the temporary files; `entree` is never written.
    Sorties(juce::String outil, juce::File entree, Ouverture ouverture = {}, Note note = {},
            Deplacement deplacement = {});
    ~Sorties();
    Sorties(const Sorties&) = delete;
    Sorties& operator=(const Sorties&) = delete;

    // Checks `chemin` (relative to the working folder) and creates its
    // temporary file. Null with a one-line reason that starts with `chemin`.
    Sortie* ajouter(const juce::String& chemin, juce::String& erreur);

    // Finishes every destination (flush, close) and, when all succeeded,
    // moves every file into place. Whatever writes into a destination (an
    // EcrivainAudio) must be closed before, and must not outlive this set.
    // False with a one-line reason otherwise; every target then holds what it
    // held before, and nothing of this set is left.
    bool installer(juce::String& erreur);

    // Whether `nom` is a temporary file name of `outil`.
    static bool estTemporaire(const juce::String& nom, const juce::String& outil);
    // How old a temporary file must be to count as left by a dead run.
    static constexpr juce::int64 ageAbandonMs = 24 * 3600 * 1000;

private:
    void nettoyer(const juce::File& dossier);
    juce::File nomTemporaire(const juce::File& cible) const;
    bool deplacerTout(juce::String& erreur);

    juce::String outil;
    juce::File entree;
    Ouverture ouverture;
    Note note;
    Deplacement deplacement;
    std::vector<std::unique_ptr<Sortie>> sorties;
    juce::Array<juce::File> dossiersNettoyes;
};

// Whether two names reach the same file (links and "..", as the system sees
// it), or are the same name.
bool memeFichier(const juce::File& a, const juce::File& b);
}  // namespace corvide::fichiers
