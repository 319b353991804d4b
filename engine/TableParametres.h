#pragma once

// The eight parameters, declared once: each one's identifier, unit, range and
// the field of the settings record it fills, in the order of that record.
// The host's list, the processor's raw values and the network's list all
// follow this order. Each default is the settings record's own initial value,
// so that a record built with no values holds the defaults. The processor adds
// the toolkit's half (names, steps, skews, labels, value texts) by walking
// this table; the window and the renderer build their settings through it.
// Plain C++: the engine, the Auto analysis and the tools read it without the
// toolkit.

#include "engine/Moteur.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace corvide::traitement
{
struct DefinitionParametre
{
    const char* identifiant;  // the host's parameter ID, which the saved state and the network use too
    const char* unite;        // "%", "Hz" or "dB"
    float debut;              // range, in that unit
    float fin;
    float Reglages::*champ;  // the settings record's field

    constexpr float defaut() const noexcept { return Reglages{}.*champ; }
};

inline constexpr std::size_t nbParametres = 8;

inline constexpr std::array<DefinitionParametre, nbParametres> tableParametres{{
    {"drive", "%", 0.0f, 100.0f, &Reglages::drive},
    {"frequence", "Hz", 40.0f, 250.0f, &Reglages::frequence},
    {"harmoniques", "dB", -30.0f, 12.0f, &Reglages::harmoniques},
    {"caractere", "%", 0.0f, 100.0f, &Reglages::caractere},
    {"sub", "dB", -12.0f, 6.0f, &Reglages::sub},
    {"ton", "Hz", 1000.0f, 8000.0f, &Reglages::ton},
    {"sortie", "dB", -24.0f, 12.0f, &Reglages::sortie},
    {"mix", "%", 0.0f, 100.0f, &Reglages::mix},
}};

namespace detail
{
// Whether row i of the table fills the record's i-th field: a record built
// from 0, 1, 2 ... in the order its fields are declared gives back i there.
constexpr bool tableSuitLesChamps() noexcept
{
    const Reglages numeros{0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    for (std::size_t i = 0; i < tableParametres.size(); ++i)
        if (numeros.*tableParametres[i].champ != static_cast<float>(i))
            return false;
    return true;
}
}  // namespace detail

static_assert(sizeof(Reglages) == nbParametres * sizeof(float), "the settings record holds the eight values only");
static_assert(detail::tableSuitLesChamps(), "the table lists the parameters in the settings record's field order");

// The row of a field.
constexpr const DefinitionParametre& definition(float Reglages::*champ) noexcept
{
    std::size_t i = 0;
    while (i + 1 < tableParametres.size() && tableParametres[i].champ != champ)
        ++i;
    return tableParametres[i];
}

// A parameter's value as the engine takes it: its default when it is not a
// number, else the value within its range.
inline double valeurBornee(const Reglages& r, float Reglages::*champ) noexcept
{
    const DefinitionParametre& d = definition(champ);
    const float v = r.*champ;
    if (v != v)  // not a number
        return static_cast<double>(d.defaut());
    return std::clamp(static_cast<double>(v), static_cast<double>(d.debut), static_cast<double>(d.fin));
}

// The eight values of a record, in the table's order.
constexpr std::array<float, nbParametres> valeursDe(const Reglages& r) noexcept
{
    std::array<float, nbParametres> v{};
    for (std::size_t i = 0; i < tableParametres.size(); ++i)
        v[i] = r.*tableParametres[i].champ;
    return v;
}

// The settings record from the eight raw values, `lire(i)` giving the value
// of row i. Reads each value once, allocates nothing.
namespace detail
{
// Row by row at compile time: each field is written directly, no member
// pointer is followed at run time (the processor does this every block).
template <typename Lecture, std::size_t... I>
Reglages reglagesDepuis(Lecture& lire, std::index_sequence<I...>)
{
    Reglages r;
    ((r.*tableParametres[I].champ = static_cast<float>(lire(I))), ...);
    return r;
}
}  // namespace detail

template <typename Lecture>
Reglages reglagesDepuis(Lecture&& lire)
{
    return detail::reglagesDepuis(lire, std::make_index_sequence<nbParametres>{});
}

// The settings record of eight values in the table's order.
inline Reglages reglagesDe(const std::array<float, nbParametres>& valeurs) noexcept
{
    return reglagesDepuis([&valeurs](std::size_t i) { return valeurs[i]; });
}
}  // namespace corvide::traitement
