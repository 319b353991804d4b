#pragma once

// What the command-line leader reads on its standard input and writes on its
// standard output.

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace corvide::meneur
{
// One typed line: "regler <membre> <parametre> brut|valeur <nombre>", or
// "quitter". The member is its number or its instance id (or the start of it).
struct Commande
{
    enum class Sorte
    {
        regler,
        quitter
    };

    Sorte sorte = Sorte::regler;
    juce::String membre;
    juce::String parametre;
    bool brut = true;
    double nombre = 0.0;
};

// Reads one line. A blank line, or a mistake, gives nothing; a mistake also
// says what is wrong in `erreur`.
std::optional<Commande> lireCommande(const juce::String& ligne, juce::String& erreur);

// The "regler" message a command sends.
juce::var messageDe(const Commande& commande);

// The member a designation names, among the members' instance ids by number:
// a number names that member, otherwise an id or the start of exactly one id.
// 0 when it names none.
int trouverMembre(const juce::String& designation, const std::map<int, juce::String>& ids);

// One output line: a JSON object with the member's number and instance id
// ("" before its "bonjour") and either its message or an event ("arrivee",
// "depart").
juce::String ligneMessage(int membre, const juce::String& id, const juce::var& message);
juce::String ligneEvenement(int membre, const juce::String& id, const char* evenement);
}  // namespace corvide::meneur
