// Fuzz target for the saved-state loader: any block of bytes a host may hand
// back must leave every parameter finite and inside its range, and the state
// then saved must load back to the same values.

#include "processor/OmbrelleProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// One instance for the whole run. Both live until the process ends: the
// toolkit's own statics go before any static of this file would, so nothing
// here is torn down at exit.
OmbrelleProcessor& processeur()
{
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* p = new OmbrelleProcessor();
    juce::ignoreUnused(juce);
    return *p;
}

std::vector<float> valeurs(OmbrelleProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back(param->getValue());
    return v;
}

void echec(const char* raison)
{
    std::fprintf(stderr, "state fuzzing: %s\n", raison);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    auto& p = processeur();
    p.setStateInformation(donnees, (int) taille);

    for (auto* param : p.getParameters())
    {
        const float v = param->getValue();
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            echec("a parameter left its range");
    }
    for (auto* raw : p.valeurs)
        if (!std::isfinite(raw->load()))
            echec("a raw parameter value is not finite");

    const auto avant = valeurs(p);
    juce::MemoryBlock etat;
    p.getStateInformation(etat);
    p.setStateInformation(etat.getData(), (int) etat.getSize());
    if (valeurs(p) != avant)
        echec("a saved state did not load back to the same values");
    return 0;
}
