/*
 * Builds juce::var objects shaped like the messages a member sends: objet turns name and value
 * pairs into a dynamic object, parametre one parameter entry, and bonjour a greeting that carries
 * two such entries and the given track name.
 */
#pragma once

// What the console's tests share: members' messages as an instance sends
// them.

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

namespace corvide::essais
{
inline juce::var objet(std::initializer_list<std::pair<const char*, juce::var>> membres)
{
    // The var takes over the reference-counted object, so it is not deleted here.
    auto* o = new juce::DynamicObject();
    for (const auto& [nom, valeur] : membres)
        o->setProperty(nom, valeur);
    return juce::var(o);
}

inline juce::var parametre(const char* id, const char* nom, double valeur, const char* texte)
{
    // "brut" repeats the value, and the step "pas" is 0.
    return objet({{"id", id}, {"nom", nom}, {"valeur", valeur}, {"brut", valeur}, {"texte", texte}, {"pas", 0}});
}

inline juce::var bonjour(const juce::String& piste)
{
    juce::Array<juce::var> liste{parametre("drive", "Drive", 0.4, "40 %"), parametre("mix", "Mix", 1.0, "100 %")};
    return objet({{"type", "bonjour"},
                  {"id", "0123456789abcdef4123456789abcdef"},
                  {"plugin", "Ombrelle"},
                  {"role", "plugin"},
                  {"version", "1.0.0"},
                  {"piste", piste},
                  {"logiciel", "Hote"},
                  {"parametres", liste}});
}
}  // namespace corvide::essais
