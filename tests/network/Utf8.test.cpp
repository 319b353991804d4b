/*
 * Checks utf8Valide against a table of named byte sequences, each marked valid or invalid: the
 * smallest and largest encodings of each length, the edges around the surrogates, overlong forms,
 * heads and continuations out of place, and sequences cut short. It then checks that the length
 * passed, not a terminating zero, bounds the check.
 */
#include "network/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// One row of the table: a name printed when the row fails, the bytes, and the expected verdict.
struct CasUtf8
{
    const char* nom;
    // A std::string, so that rows with an embedded zero keep their full length.
    std::string octets;
    bool valide;
};

TEST(Utf8, TableDesSequences)
{
    const CasUtf8 cas[] = {
        {"vide", "", true},
        {"ASCII", "drive 40 %", true},
        {"zero ASCII", std::string("a\0b", 3), true},
        {"deux octets", "\xc3\xa9", true},                     // é
        {"plus petit de deux octets", "\xc2\x80", true},       // U+0080
        {"trois octets", "\xe2\x88\x92", true},                // U+2212
        {"plus petit de trois octets", "\xe0\xa0\x80", true},  // U+0800
        {"avant les substituts", "\xed\x9f\xbf", true},        // U+D7FF
        {"apres les substituts", "\xee\x80\x80", true},        // U+E000
        {"quatre octets", "\xf0\x9f\x8e\xb8", true},           // U+1F3B8
        {"le dernier", "\xf4\x8f\xbf\xbf", true},              // U+10FFFF
        {"trop long C0", "\xc0\xaf", false},                   // "/" in two bytes
        {"trop long C1", "\xc1\xaf", false},
        {"trop long sur trois", "\xe0\x80\xaf", false},
        {"trop long sur trois, haut", "\xe0\x9f\xbf", false},
        {"trop long sur quatre", "\xf0\x80\x80\xaf", false},
        {"trop long sur quatre, haut", "\xf0\x8f\xbf\xbf", false},
        {"premier substitut", "\xed\xa0\x80", false},  // U+D800
        {"dernier substitut", "\xed\xbf\xbf", false},  // U+DFFF
        {"au-dela de U+10FFFF", "\xf4\x90\x80\x80", false},
        {"tete F5", "\xf5\x80\x80\x80", false},
        {"tete FF", "\xff", false},
        {"suite seule", "\x80", false},
        {"coupe apres la tete", "a\xc3", false},
        {"coupe sur trois", "\xe2\x88", false},
        {"coupe sur quatre", "\xf0\x9f\x8e", false},
        {"suite manquante au milieu", "\xe2\x41\x92", false},
        {"suite manquante a la fin", "\xf0\x9f\x8e\x41", false},
        {"bon puis mauvais", "\xc3\xa9\xc0\xaf", false},
    };
    // EXPECT lets the loop go on after a failure, so every failing row is reported by name.
    for (const auto& c : cas)
        EXPECT_EQ(corvide::reseau::utf8Valide(c.octets.data(), c.octets.size()), c.valide) << c.nom;

    // The length counts, not a terminating zero: a cut that falls inside a
    // sequence makes it invalid, the whole of it is valid.
    const std::string note = "La\xe2\x99\xaf";
    // Dropping the last byte leaves a three-byte sequence with only two of its bytes.
    EXPECT_FALSE(corvide::reseau::utf8Valide(note.data(), note.size() - 1));
    EXPECT_TRUE(corvide::reseau::utf8Valide(note.data(), note.size()));
    // A null pointer with length zero counts as empty text, so it is valid; with length one it is
    // expected to be refused.
    EXPECT_TRUE(corvide::reseau::utf8Valide(nullptr, 0));
    EXPECT_FALSE(corvide::reseau::utf8Valide(nullptr, 1));
}
}  // namespace
