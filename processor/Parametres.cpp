#include "processor/Parametres.h"

#include "engine/Saisie.h"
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
using traitement::Lecture;
using traitement::Reglages;
using Texte = juce::String (*)(float, int);

// What the host sees of a parameter beyond the engine's table. The text a
// value shows and the reading of a typed text go together: the reading takes
// back every text the parameter shows.
struct PresentationParametre
{
    float Reglages::*champ;  // the engine table's row it completes
    const char* nom;
    float pas;
    float centre;  // the value at the middle of the knob's travel; 0 for a linear range
    const char* label;
    Texte texte;
    Lecture lecture;
};

constexpr PresentationParametre presentations[] = {
    {&Reglages::drive, "Drive", 0.1f, 0.0f, "%", texteEntier, traitement::lirePourcent},
    {&Reglages::frequence, "Frequency", 1.0f, 100.0f, "", texteFrequence, traitement::lireFrequence},
    {&Reglages::harmoniques, "Harmonics", 0.1f, 0.0f, "dB", texteHarmoniques, traitement::lireHarmoniques},
    {&Reglages::caractere, "Character", 1.0f, 0.0f, "", texteCaractere, traitement::lireCaractere},
    {&Reglages::sub, "Sub", 0.1f, 0.0f, "dB", texteDecibels, traitement::lireDecibels},
    {&Reglages::ton, "Tone", 10.0f, 2828.0f, "", texteFrequence, traitement::lireFrequence},
    {&Reglages::sortie, "Output", 0.1f, 0.0f, "dB", texteDecibels, traitement::lireDecibels},
    {&Reglages::mix, "Mix", 1.0f, 0.0f, "%", texteEntier, traitement::lireMelange},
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

juce::NormalisableRange<float> plage(const traitement::DefinitionParametre& d, const PresentationParametre& p)
{
    const float inclinaison = p.centre > 0.0f ? inclinaisonCentree(d.debut, d.fin, p.centre) : 1.0f;
    return {d.debut, d.fin, p.pas, inclinaison};
}

// A parameter that reads what a producer types into the host. A text it
// cannot read gives the parameter's own value back: JUCE's VST3 wrapper
// reports every reading to the host as a success and the host then sets what
// it got, so the current value is the one answer that changes nothing.
class ParametreSaisi final : public juce::AudioParameterFloat
{
public:
    ParametreSaisi(const traitement::DefinitionParametre& d, const PresentationParametre& p)
        : juce::AudioParameterFloat(
            juce::ParameterID{d.identifiant, 1}, p.nom, plage(d, p), d.defaut(),
            juce::AudioParameterFloatAttributes().withLabel(p.label).withStringFromValueFunction(p.texte)),
          definition(d), lecture(p.lecture)
    {}

private:
    float getValueForText(const juce::String& texte) const override
    {
        if (const auto valeur = lecture(texte.toStdString(), definition))
            return convertTo0to1(*valeur);
        return convertTo0to1(get());
    }

    // A row of the engine's table, which lives as long as the program.
    const traitement::DefinitionParametre& definition;
    const Lecture lecture;
};
}  // namespace

juce::AudioProcessorValueTreeState::ParameterLayout creerDisposition()
{
    juce::AudioProcessorValueTreeState::ParameterLayout disposition;
    for (std::size_t i = 0; i < traitement::tableParametres.size(); ++i)
        disposition.add(std::make_unique<ParametreSaisi>(traitement::tableParametres[i], presentations[i]));
    return disposition;
}
}  // namespace corvide::parametres
