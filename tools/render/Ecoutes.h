#pragma once

// --speaker: the input and the output as small speakers play them.
//
// The render is done twice. The first pass writes the output and notes the
// peaks: the input's and the output's, and what each speaker makes of both
// (a speaker is a linear filter, so the output's peak through it after any
// gain is that gain times its peak through it before). From them come two
// gains: the output's, that puts its sample peak on the input's, so that
// the comparison is at the same peak; and one gain per speaker for both of
// its files, that puts the louder of them on the input's peak, so that an
// A/B by ear stays fair and neither file clips. The second pass plays the
// input and the output again through every speaker, measures their loudness
// and gives the blocks to write.

#include "tools/render/Image.h"
#include "tools/render/Spectre.h"

#include "engine/HautParleurs.h"
#include "tools/loudspeakers/Sonie.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace corvide::rendu
{
// The names given to --speaker, in the order given. False with a one-line
// reason for an unknown or repeated name.
bool lireHautParleurs(const juce::String& liste, std::vector<juce::String>& noms, juce::String& erreur);

// "OUT.phone.dry.wav" and "OUT.phone.wet.wav" beside OUT: OUT's name without
// its extension, the speaker, which signal, OUT's extension.
juce::String cheminHautParleur(const juce::String& sortie, const juce::String& hautParleur, bool traite);

// What one speaker made of the render.
struct ResultatHautParleur
{
    juce::String nom;
    ecoute::Mesure mesure;
    double gainFichiers = 1.0;  // the gain of both files

    // "phone: bass 17.9 dB louder with Ombrelle at the same peak (-40.1 -> -22.2 LUFS)"
    juce::String ligne() const;
};

class Ecoutes
{
public:
    Ecoutes(const std::vector<juce::String>& noms, double frequenceEch, int canaux);
    ~Ecoutes();

    // First pass: n samples of the input and of the output.
    void noterCretes(const float* const* entree, const float* const* sortie, int n);

    // Between the passes: the gains, and the speakers back at rest.
    void preparerEcoute();

    // Second pass: n samples of the same input and output. `ecrire` receives,
    // for each speaker (its index) and each signal (dry, then processed), the
    // block as the speaker played it with the files' gain; false from it stops
    // and is returned.
    using Ecriture = std::function<bool(size_t hautParleur, bool traite, const float* const* canaux, int n)>;
    bool ecouter(const float* const* entree, const float* const* sortie, int n, const Ecriture& ecrire);

    std::vector<ResultatHautParleur> resultats() const;

    // The report's panels: each speaker's response and long-term spectra of
    // what it played, before the files' gain.
    std::vector<PanneauHautParleur> panneaux() const;

private:
    struct Voie;
    double frequenceEch;
    int canaux;
    double creteEntree = 0.0, creteSortie = 0.0;
    double gainSortie = 1.0;
    std::vector<std::unique_ptr<Voie>> voies;
    std::vector<float> tampon[2];
};
}  // namespace corvide::rendu
