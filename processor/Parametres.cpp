#include "processor/Parametres.h"

#include "engine/TableParametres.h"

#include <cmath>
#include <iterator>

namespace corvide::parametres
{
float inclinaisonCentree(float debut, float fin, float centre)
{
    return std::log(0.5f) / std::log((centre - debut) / (fin - debut));
}

juce::String texteEntier(float valeur, int)
{
    return juce::String(juce::roundToInt(valeur));
}

juce::String texteFrequence(float valeur, int)
{
    if (valeur >= 1000.0f)
        return juce::String(valeur / 1000.0f, 1) + " kHz";
    return juce::String(juce::roundToInt(valeur)) + " Hz";
}

juce::String texteDecibels(float valeur, int)
{
    return (valeur > 0.04f ? "+" : "") + juce::String(valeur, 1);
}

juce::String texteHarmoniques(float valeur, int longueurMax)
{
    if (valeur <= -29.95f)
        return "Off";
    return texteDecibels(valeur, longueurMax);
}

juce::String texteCaractere(float valeur, int)
{
    const int r = juce::roundToInt(valeur);
    if (r <= 0)
        return "Even";
    if (r >= 100)
        return "Odd";
    return juce::String(r) + " % Odd";
}

namespace
{
using traitement::Reglages;
using Texte = juce::String (*)(float, int);

// What the host sees of a parameter beyond the engine's table.
struct PresentationParametre
{
    float Reglages::*champ;  // the engine table's row it completes
    const char* nom;
    float pas;
    float centre;  // the value at the middle of the knob's travel; 0 for a linear range
    const char* label;
    Texte texte;
};

constexpr PresentationParametre presentations[] = {
    {&Reglages::drive, "Drive", 0.1f, 0.0f, "%", texteEntier},
    {&Reglages::frequence, "Frequency", 1.0f, 100.0f, "", texteFrequence},
    {&Reglages::harmoniques, "Harmonics", 0.1f, 0.0f, "dB", texteHarmoniques},
    {&Reglages::caractere, "Character", 1.0f, 0.0f, "", texteCaractere},
    {&Reglages::sub, "Sub", 0.1f, 0.0f, "dB", texteDecibels},
    {&Reglages::ton, "Tone", 10.0f, 2828.0f, "", texteFrequence},
    {&Reglages::sortie, "Output", 0.1f, 0.0f, "dB", texteDecibels},
    {&Reglages::mix, "Mix", 1.0f, 0.0f, "%", texteEntier},
};

constexpr bool suitLaTable() noexcept
{
    if (std::size(presentations) != traitement::tableParametres.size())
        return false;
    for (std::size_t i = 0; i < traitement::tableParametres.size(); ++i)
        if (presentations[i].champ != traitement::tableParametres[i].champ)
            return false;
    return true;
}
static_assert(suitLaTable(), "one presentation per row of the engine's table, in its order");

std::unique_ptr<juce::AudioParameterFloat> creer(const traitement::DefinitionParametre& d,
                                                 const PresentationParametre& p)
{
    const float inclinaison = p.centre > 0.0f ? inclinaisonCentree(d.debut, d.fin, p.centre) : 1.0f;
    auto attributs = juce::AudioParameterFloatAttributes().withLabel(p.label).withStringFromValueFunction(p.texte);
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{d.identifiant, 1}, p.nom, juce::NormalisableRange<float>(d.debut, d.fin, p.pas, inclinaison),
        d.defaut(), attributs);
}
}  // namespace

juce::AudioProcessorValueTreeState::ParameterLayout creerDisposition()
{
    juce::AudioProcessorValueTreeState::ParameterLayout disposition;
    for (std::size_t i = 0; i < traitement::tableParametres.size(); ++i)
        disposition.add(creer(traitement::tableParametres[i], presentations[i]));
    return disposition;
}
}  // namespace corvide::parametres
