#pragma once

// What every side of the instance network shares: the port range on the
// loopback interface, the frame header's magic number, the one-line JSON text
// of the messages and the messages themselves.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>
#include <optional>

namespace corvide::reseau
{
// Every frame starts with this number (bytes 56 52 4F 43 on the wire), then
// the payload length as a signed 32-bit little-endian integer.
inline constexpr juce::uint32 nombreMagique = 0x434F5256;

// Base port when CORVIDE_PORT_ESSAI does not replace it; members try this
// many ports from the base on.
inline constexpr int portParDefaut = 47860;
inline constexpr int nombreDePorts = 6;

// The base port that the text of CORVIDE_PORT_ESSAI gives (null when the
// variable is unset): leading blanks and one sign, then the digits up to the
// first other character. Anything up to 1024, and any base that leaves no
// room for the six ports below 65536, gives the default.
int lirePortEssai(const char* texte) noexcept;

// The network's base port, read from the environment at the first call and
// kept for the life of the process.
int portReseau();

// The network's messages are a few kilobytes: a frame that announces more
// than this is a bad frame, and nothing of its announced size is allocated.
inline constexpr juce::int32 longueurMaximale = 1 << 20;

// The messages nest three levels deep; a payload nested deeper than this is
// refused before it reaches the JSON parser, whose recursion a few tens of
// thousands of brackets would run off the end of the stack.
inline constexpr int profondeurMaximale = 32;

// The longest a send may wait for the peer to take a frame. A peer that has
// not taken it by then counts as gone: the connection is closed, so that no
// thread of ours, nor the host's teardown, ever waits on a stalled reader.
inline constexpr int delaiEnvoiMs = 200;

// How deeply the brackets and braces of a JSON text nest, outside its strings
// (a track named "[[808]]" adds nothing). Counting stops once past `plafond`.
int profondeurJson(const char* texte, size_t taille, int plafond = profondeurMaximale) noexcept;

// The JSON text of a value on one line: ", " between members and elements,
// ": " after names, at most 15 decimals, null for a number that is not finite,
// text beyond ASCII as plain UTF-8.
juce::String versJson(const juce::var& valeur);

// Reads a payload: UTF-8 text holding a JSON object or array. Anything else
// (not strict UTF-8, not JSON, a bare value, nested deeper than
// profondeurMaximale) gives an empty value.
juce::var lireJson(const void* donnees, size_t taille);

// The "type" of a message as text; "" when it has none.
juce::String typeDe(const juce::var& message);

// A value of a message read as a number: a JSON number, or a string that is
// wholly a finite decimal number ("0.7"). Null reads as 0, as an absent member
// does. true/false, arrays, objects and other strings are not numbers.
std::optional<double> lireNombre(const juce::var& valeur);

// The messages, with their members in the order the network fixes.
juce::var creerMessage(const char* type);
juce::var messageBienvenue();
juce::var messagePiste(const juce::String& piste);
juce::var messageParametres(const juce::var& liste);
// The live speaker figure rides along only when there is one (finite): a
// leader that does not know "ecoute" and "modeleEcoute" reads the rest as
// before.
juce::var messageMesures(float entreeDb, float harmoniquesDb, float ecouteDb = std::numeric_limits<float>::quiet_NaN(),
                         const char* modeleEcoute = nullptr);
// The leader asks an instance for its live speaker figure, or stops asking.
juce::var messageEcouter(bool actif);
juce::var messageReglerBrut(const juce::String& parametre, double brut);
juce::var messageReglerValeur(const juce::String& parametre, double valeur);
}  // namespace corvide::reseau
