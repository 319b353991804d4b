#pragma once

// The readings of a value typed into the host, one per kind of value text:
// each reads back every text the plug-in shows for its parameters (the host's,
// the window's, the network's and the knobs' marks) and the forms a producer
// types. Letters are read in any case, the decimal separator is a point or a
// comma, the minus sign is '-', U+2212 or U+2013, and spaces (U+00A0 and
// U+202F included) may stand around the unit. The answer is the value in the
// parameter's own unit, not yet kept within its range; nothing when the text
// cannot be read, so that the caller can leave the value as it is.
// Plain C++, like the table it completes.

#include "engine/TableParametres.h"

#include <optional>
#include <string_view>

namespace corvide::traitement
{
// A reading: the text in UTF-8 and the row of the parameter it is typed into.
using Lecture = std::optional<float> (*)(std::string_view texte, const DefinitionParametre& d);

// A number, with or without "%": "40", "40 %", "39,5%".
std::optional<float> lirePourcent(std::string_view texte, const DefinitionParametre& d);

// A percentage, or "dry" (the start) and "wet" (the end): the marks of the Mix
// knob.
std::optional<float> lireMelange(std::string_view texte, const DefinitionParametre& d);

// Hertz: "120", "120 Hz", "4.0 kHz", "4k", "4,5 kHz". A number with no unit is
// in hertz, unless it lies below the range and the same number of kilohertz
// lies within it ("4.5" on a range from 1 kHz is 4.5 kHz).
std::optional<float> lireFrequence(std::string_view texte, const DefinitionParametre& d);

// Decibels: "-3", "-3.0 dB", "+1,5 dB", "−3 dB".
std::optional<float> lireDecibels(std::string_view texte, const DefinitionParametre& d);

// Decibels, or "off" (with or without "dB"): the start of the range.
std::optional<float> lireHarmoniques(std::string_view texte, const DefinitionParametre& d);

// The share of odd harmonics, in percent: "even" is 0 and "odd" 100; a number,
// with or without "%", followed by "odd" or by nothing is that share ("30",
// "30 % Odd"), followed by "even" the rest ("30% even" is 70).
std::optional<float> lireCaractere(std::string_view texte, const DefinitionParametre& d);
}  // namespace corvide::traitement
