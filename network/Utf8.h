#pragma once

// Strict UTF-8 checking for bytes that come from outside (a host's saved
// project, a network peer). The toolkit's own check lets overlong forms through
// (C0 AF reads as "/"), and its string code then miscounts such text and writes
// past its buffers; this one follows the standard's rules: no overlong form, no
// surrogate (U+D800 to U+DFFF), nothing above U+10FFFF, no sequence cut short.
// Plain C++ so that every side can use it without the toolkit.

#include <cstddef>

namespace corvide::reseau
{
inline bool utf8Valide(const char* texte, std::size_t taille) noexcept
{
    if (texte == nullptr)
        return taille == 0;
    const auto* octets = reinterpret_cast<const unsigned char*>(texte);
    std::size_t i = 0;
    while (i < taille)
    {
        const unsigned char tete = octets[i];
        if (tete < 0x80)
        {
            ++i;
            continue;
        }
        std::size_t suite = 0;
        // The allowed range of the second byte narrows after E0, ED, F0 and F4:
        // that is where overlong forms, surrogates and values past U+10FFFF lie.
        unsigned char bas = 0x80, haut = 0xBF;
        if (tete >= 0xC2 && tete <= 0xDF)
            suite = 1;
        else if (tete >= 0xE0 && tete <= 0xEF)
        {
            suite = 2;
            if (tete == 0xE0)
                bas = 0xA0;
            else if (tete == 0xED)
                haut = 0x9F;
        }
        else if (tete >= 0xF0 && tete <= 0xF4)
        {
            suite = 3;
            if (tete == 0xF0)
                bas = 0x90;
            else if (tete == 0xF4)
                haut = 0x8F;
        }
        else
            return false;  // a continuation byte alone, C0, C1, or F5 and above
        if (taille - i - 1 < suite)
            return false;
        const unsigned char deuxieme = octets[i + 1];
        if (deuxieme < bas || deuxieme > haut)
            return false;
        for (std::size_t k = 2; k <= suite; ++k)
            if ((octets[i + k] & 0xC0) != 0x80)
                return false;
        i += suite + 1;
    }
    return true;
}
}  // namespace corvide::reseau
