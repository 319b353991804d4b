#pragma once

// The toolkit's string of a text written in UTF-8 in the source (the French
// texts with their accents, the minus sign, the arrows), for every part of
// the plug-in and its tools.

#include <juce_core/juce_core.h>

namespace corvide::textes
{
inline juce::String utf8(const char* texte)
{
    return juce::String(juce::CharPointer_UTF8(texte));
}
}  // namespace corvide::textes
