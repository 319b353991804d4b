/*
 * Builds the network's view of a processor's parameters and the member's callables that read and
 * change them. listeParametres turns each ranged parameter into one object through entree;
 * installerRappels binds three lambdas that capture the parameter state by reference, so that
 * state must outlive any call the member makes through them. Both setters reject NaN and clamp
 * before calling regler, which wraps the write in a change gesture.
 */
#include "network/Rappels.h"

#include <cmath>

namespace corvide::reseau
{
namespace
{
juce::var entree(const juce::RangedAudioParameter& parametre)
{
    // One reading of the value serves the number, the plain value and the text.
    const float valeur = parametre.getValue();

    // The unit is appended with a space only when the text lacks it: "3.0" with "dB" gives "3.0
    // dB", while "3.0 dB" stays as it is.
    auto texte = parametre.getText(valeur, 1024);
    const auto unite = parametre.getLabel();
    if (unite.isNotEmpty() && !texte.endsWith(unite))
        texte << " " << unite;

    auto* objet = new juce::DynamicObject();
    objet->setProperty("id", parametre.getParameterID());
    objet->setProperty("nom", parametre.getName(40));
    objet->setProperty("valeur", static_cast<double>(valeur));
    // Clamped to 0..1, mapped through the range and snapped to a legal value.
    objet->setProperty("brut", static_cast<double>(parametre.convertFrom0to1(valeur)));
    objet->setProperty("texte", texte);
    objet->setProperty("pas", parametre.getNumSteps());
    return juce::var(objet);
}

void regler(juce::RangedAudioParameter& parametre, float normalise)
{
    // The begin and end calls bracket the single write, so the host sees one complete gesture, as
    // it would for a control moved by hand.
    parametre.beginChangeGesture();
    parametre.setValueNotifyingHost(normalise);
    parametre.endChangeGesture();
}
}  // namespace

juce::var listeParametres(const juce::AudioProcessor& processeur)
{
    juce::Array<juce::var> liste;
    // Parameters that are not ranged are skipped, so an entry's index in the list need not match
    // the parameter's index in the processor.
    for (const auto* parametre : processeur.getParameters())
        if (const auto* avecPlage = dynamic_cast<const juce::RangedAudioParameter*>(parametre))
            liste.add(entree(*avecPlage));
    return liste;
}

void installerRappels(Membre& membre, juce::AudioProcessorValueTreeState& parametres)
{
    membre.obtenirParametres = [&parametres] { return listeParametres(parametres.processor); };

    membre.reglerNormalise = [&parametres](const juce::String& id, float x) {
        auto* parametre = parametres.getParameter(id);
        // NaN must go here: jlimit compares, every comparison with NaN is false, and NaN would
        // pass through unclamped. Infinities are clamped to 0 or 1.
        if (parametre == nullptr || std::isnan(x))
            return;
        regler(*parametre, juce::jlimit(0.0f, 1.0f, x));
    };

    membre.reglerBrut = [&parametres](const juce::String& id, float v) {
        auto* parametre = parametres.getParameter(id);
        if (parametre == nullptr || std::isnan(v))
            return;
        const auto& plage = parametre->getNormalisableRange();
        // Clamped to the range, then snapped: for a range of 0 to 10 with an interval of 1, 12.4
        // gives 10 and 3.6 gives 4.
        const float brut = plage.snapToLegalValue(juce::jlimit(plage.start, plage.end, v));
        regler(*parametre, plage.convertTo0to1(brut));
    };
}
}  // namespace corvide::reseau
