// Fuzz target for the saved-state block: any bytes a host may hand back are
// read without a fault; a tree the reader accepts, made the parameter state,
// leaves every parameter finite and inside its range; and what is then saved
// reads back to the same tree and the same values. It drives the reader and
// the writer directly, with the plug-in's parameter set on a bare processor:
// no instance, so no network or measurement thread runs beside it.

#include "engine/TableParametres.h"
#include "processor/Etat.h"
#include "processor/Porteur.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
using corvide::parametres::Porteur;

// One parameter set for the whole run. Both live until the process ends: the
// toolkit's own statics go before any static of this file would, so nothing
// here is torn down at exit.
Porteur& hote()
{
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* h = new Porteur();
    juce::ignoreUnused(juce);
    return *h;
}

std::vector<float> valeurs(Porteur& h)
{
    std::vector<float> v;
    for (auto* param : h.getParameters())
        v.push_back(param->getValue());
    return v;
}

void echec(const char* raison)
{
    std::fprintf(stderr, "state fuzzing: %s\n", raison);
    std::abort();
}

const juce::String racine = corvide::parametres::typeEtat;
}  // namespace

// The entry point libFuzzer calls with each input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    const auto arbre = corvide::etat::lire(donnees, taille, racine);
    if (!arbre.isValid())
        return 0;

    // What the reader accepts, the writer writes and the reader takes back.
    juce::MemoryBlock ecrit;
    corvide::etat::ecrire(arbre, ecrit);
    if (!corvide::etat::lire(ecrit.getData(), ecrit.getSize(), racine).isEquivalentTo(arbre))
        echec("an accepted tree, written, did not read back the same");

    auto& h = hote();
    h.parametres.replaceState(arbre);
    for (auto* param : h.getParameters())
    {
        const float v = param->getValue();
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            echec("a parameter left its range");
    }
    for (const auto& d : corvide::traitement::tableParametres)
        if (!std::isfinite(h.parametres.getRawParameterValue(d.identifiant)->load()))
            echec("a raw parameter value is not finite");

    const auto avant = valeurs(h);
    juce::MemoryBlock sauve;
    corvide::etat::ecrire(corvide::etat::copieComplete(h.parametres), sauve);
    const auto relu = corvide::etat::lire(sauve.getData(), sauve.getSize(), racine);
    if (!relu.isValid())
        echec("a saved state was refused");
    h.parametres.replaceState(relu);
    if (valeurs(h) != avant)
        echec("a saved state did not load back to the same values");
    return 0;
}
