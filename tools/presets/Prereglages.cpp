#include "tools/presets/Prereglages.h"

namespace corvide::prereglages
{
juce::String identifiantClasse()
{
    // The toolkit's VST3 wrapper builds the component's class ID from two
    // constants of its own and the maker's and plug-in's four-letter codes.
    return juce::String::toHexString((juce::uint32) 0xABCDEF01u).paddedLeft('0', 8)
           + juce::String::toHexString((juce::uint32) 0x9182FAEBu).paddedLeft('0', 8)
           + juce::String::toHexString((juce::uint32) JucePlugin_ManufacturerCode).paddedLeft('0', 8)
           + juce::String::toHexString((juce::uint32) JucePlugin_PluginCode).paddedLeft('0', 8);
}

juce::MemoryBlock fichierPreset(const juce::MemoryBlock& etat, const juce::String& classe)
{
    jassert(classe.length() == 32);
    // Header: "VST3", the format's version 1, the class ID in ASCII and the
    // offset of the chunk list; every number little-endian.
    constexpr juce::int64 tailleEntete = 4 + 4 + 32 + 8;
    juce::MemoryOutputStream sortie;
    sortie.write("VST3", 4);
    sortie.writeInt(1);
    sortie.write(classe.toUpperCase().toRawUTF8(), 32);
    sortie.writeInt64(tailleEntete + (juce::int64) etat.getSize());
    // The one chunk: the component's state.
    sortie.write(etat.getData(), etat.getSize());
    // The list: its entries give each chunk's ID, offset and size.
    sortie.write("List", 4);
    sortie.writeInt(1);
    sortie.write("Comp", 4);
    sortie.writeInt64(tailleEntete);
    sortie.writeInt64((juce::int64) etat.getSize());
    return sortie.getMemoryBlock();
}
}  // namespace corvide::prereglages
