/*
 * Builds the renderer's option list from the parameter layout held by a
 * corvide::parametres::Porteur, and sets and reads values through that same layout. The
 * constructor walks tableParametres in order, so options() follows the engine table's order. Each
 * option's range and default come from the matching host parameter. regler() goes through the
 * normalised 0..1 value as a host does. valeur() reads the raw value, and pourMoteur() and texte()
 * turn the current state into engine settings and a readable line.
 */
#include "tools/render/Parametres.h"

#include "engine/TableParametres.h"
#include "processor/Porteur.h"

namespace corvide::rendu
{
// A processor that only carries the parameter state: the plug-in's own
// processor would also start its network and measurement threads.

Parametres::Parametres() : porteur(std::make_unique<corvide::parametres::Porteur>())
{
    for (const auto& definition : corvide::traitement::tableParametres)
    {
        auto* p = porteur->parametres.getParameter(definition.identifiant);
        jassert(p != nullptr);
        const auto& plage = p->getNormalisableRange();
        DescriptionOption d;
        d.id = definition.identifiant;
        d.nom = p->getName(64);
        // chercher() matches this lower-case host name exactly, so the command-line option is the
        // host name in lower case.
        d.option = d.nom.toLowerCase();
        d.unite = definition.unite;
        d.minimum = plage.start;
        d.maximum = plage.end;
        // getDefaultValue() is normalised 0..1, so it is converted back into the parameter's own
        // units to sit beside minimum and maximum.
        d.defaut = plage.convertFrom0to1(p->getDefaultValue());
        descriptions.push_back(d);
    }
}

// Defined here, where Porteur is a complete type, because the header only declares it and
// unique_ptr must see the full type to delete it.
Parametres::~Parametres() = default;

// A linear search with a case-sensitive match. It returns the first match, or null when no option
// has that name.
const DescriptionOption* Parametres::chercher(const juce::String& option) const
{
    for (const auto& d : descriptions)
        if (d.option == option)
            return &d;
    return nullptr;
}

void Parametres::regler(const juce::String& id, float valeur)
{
    auto* p = porteur->parametres.getParameter(id);
    if (p == nullptr)
        return;
    const auto& plage = p->getNormalisableRange();
    // The value is clamped to the range first, then put on the grid. For a 0..100 range, 140
    // becomes 100 before snapping.
    const float v = plage.snapToLegalValue(juce::jlimit(plage.start, plage.end, valeur));
    // setValueNotifyingHost takes the normalised value. The gesture calls around it repeat what a
    // host's automation sends.
    p->beginChangeGesture();
    p->setValueNotifyingHost(plage.convertTo0to1(v));
    p->endChangeGesture();
}

float Parametres::valeur(const juce::String& id) const
{
    const auto* v = porteur->parametres.getRawParameterValue(id);
    // An unknown identifier reads as 0.
    return v != nullptr ? v->load() : 0.0f;
}

corvide::traitement::Reglages Parametres::pourMoteur() const
{
    // reglagesDepuis asks by index into tableParametres, so the values follow that table's order.
    return corvide::traitement::reglagesDepuis(
        [this](std::size_t i) { return valeur(corvide::traitement::tableParametres[i].identifiant); });
}

juce::String Parametres::texte() const
{
    juce::StringArray parties;
    for (const auto& d : descriptions)
    {
        auto* p = porteur->parametres.getParameter(d.id);
        auto t = p->getCurrentValueAsText();
        const auto label = p->getLabel();
        // A value whose text is "Off" gets no unit label.
        if (label.isNotEmpty() && t != "Off")
            t << " " << label;
        parties.add(d.nom + " " + t);
    }
    return parties.joinIntoString(", ");
}
}  // namespace corvide::rendu
