#pragma once

// The block the host saves in its project: the parameter state's tree as XML
// behind a small header (magic number "VC2!", the text's length, the text, a
// zero byte). The host may hand back any bytes at all (a damaged project, a
// block from another plug-in), so reading treats them as hostile: the XML is
// parsed by expat, a parser made and fuzzed for such input, never by the
// toolkit's own reader.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>

namespace corvide::etat
{
// The tree a block holds, or an invalid tree when the block is refused: wrong
// magic number, a length of 0 or less, text that is not strict UTF-8, XML that
// is not well-formed, or a root element other than `racine` (compared without
// regard to case). Every element and attribute is carried, unknown ones too;
// a "value" that reads as NaN or infinite is left out, so that its parameter
// counts as absent.
juce::ValueTree lire(const void* octets, std::size_t taille, const juce::String& racine);

// The block for a tree.
void ecrire(const juce::ValueTree& arbre, juce::MemoryBlock& bloc);

// A copy of the parameter state in which every parameter's PARAM child holds
// its current value. The state's own copy writes only the values that moved
// since the tree was last replaced, so a parameter that a loaded block lacked
// would otherwise be saved without one.
juce::ValueTree copieComplete(juce::AudioProcessorValueTreeState& parametres);
}  // namespace corvide::etat
