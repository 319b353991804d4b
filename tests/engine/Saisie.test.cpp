/*
 * Checks the text readings that turn typed or displayed parameter values into numbers, one table
 * row at a time. Each row names a reading function, a pointer to a `Reglages` field that selects
 * the parameter definition the reading is given, the input text, and either the number expected or
 * `illisible` for text that must be rejected. The loop runs every row through its reading and
 * checks the value, or checks that nothing is read. Failure messages carry the parameter's
 * identifier and the quoted text, so a failing row can be found in the table.
 */
#include "engine/Saisie.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using namespace corvide::traitement;

// One row of the table; rows differ only in data, so adding a case never needs new test code.
struct Cas
{
    // Called with the text and the parameter's definition and yields an optional float; the same
    // function is reused for several fields, so the definition is what tells it which parameter it
    // reads.
    Lecture lecture;
    // Member pointer used only to look up the definition through `definition`, both for the call
    // and for the failure messages.
    float Reglages::*champ;
    const char* texte;  // UTF-8
    // Empty means the reading must refuse the text rather than return any number.
    std::optional<float> attendu;
};

// Named alias of `std::nullopt`, so rejected rows read as such in the table.
constexpr std::nullopt_t illisible = std::nullopt;

// Each reading on the texts the plug-in shows, the forms a producer types and
// texts it must not read. The values are before the range's limits.
TEST(Saisie, Lectures)
{
    // Rows for one field can expect values the reading chooses by the text's size: on `ton`, "4.5"
    // and "8" are taken as kilohertz (4500, 8000), while "9" and "500" stay in hertz; on
    // `frequence`, "0.1" becomes 100 but "30" stays 30.
    const Cas cas[] = {
        // Percent: the host's "40", the window's "40 %".
        {lirePourcent, &Reglages::drive, "40", 40.0f},
        {lirePourcent, &Reglages::drive, "40 %", 40.0f},
        {lirePourcent, &Reglages::drive, "12,5%", 12.5f},
        {lirePourcent, &Reglages::drive, "+7.", 7.0f},
        {lirePourcent, &Reglages::drive, ".5", 0.5f},
        {lirePourcent, &Reglages::drive, "150", 150.0f},
        {lirePourcent, &Reglages::drive, "40 dB", illisible},
        {lirePourcent, &Reglages::drive, "dry", illisible},
        {lirePourcent, &Reglages::drive, "% 40", illisible},
        // Mix: the knob's marks too.
        {lireMelange, &Reglages::mix, "DRY", 0.0f},
        {lireMelange, &Reglages::mix, " wet ", 100.0f},
        {lireMelange, &Reglages::mix, "100 %", 100.0f},
        {lireMelange, &Reglages::mix, "dryer", illisible},
        // Hertz and kilohertz.
        {lireFrequence, &Reglages::ton, "5k", 5000.0f},
        {lireFrequence, &Reglages::ton, "5 kHz", 5000.0f},
        {lireFrequence, &Reglages::ton, "5000", 5000.0f},
        {lireFrequence, &Reglages::ton, "5000 Hz", 5000.0f},
        {lireFrequence, &Reglages::ton, "4,5 KHZ", 4500.0f},
        {lireFrequence, &Reglages::ton, "4.5", 4500.0f},
        {lireFrequence, &Reglages::ton, "8", 8000.0f},
        {lireFrequence, &Reglages::ton, "9", 9.0f},  // 9 kHz is beyond the range: hertz
        {lireFrequence, &Reglages::ton, "500", 500.0f},
        {lireFrequence, &Reglages::frequence, "120 Hz", 120.0f},
        {lireFrequence, &Reglages::frequence, "0.1", 100.0f},
        {lireFrequence, &Reglages::frequence, "30", 30.0f},
        {lireFrequence, &Reglages::frequence, "120 Hertz", illisible},
        {lireFrequence, &Reglages::frequence, "k", illisible},
        {lireFrequence, &Reglages::frequence, "120 %", illisible},
        // Decibels, with every minus sign.
        {lireDecibels, &Reglages::sortie, "-3", -3.0f},
        {lireDecibels, &Reglages::sortie, "-3.0", -3.0f},
        {lireDecibels, &Reglages::sortie, "−3,0 dB", -3.0f},
        {lireDecibels, &Reglages::sortie, "–3 dB", -3.0f},
        {lireDecibels, &Reglages::sortie, "+1,5 dB", 1.5f},
        {lireDecibels, &Reglages::sortie, "0,0 Db", 0.0f},
        {lireDecibels, &Reglages::sortie, "- 3", illisible},
        {lireDecibels, &Reglages::sortie, "3 - dB", illisible},
        {lireDecibels, &Reglages::sortie, "off", illisible},
        // Harmonics: "Off" as the host, the window and the network show it.
        {lireHarmoniques, &Reglages::harmoniques, "Off", -30.0f},
        {lireHarmoniques, &Reglages::harmoniques, "OFF", -30.0f},
        {lireHarmoniques, &Reglages::harmoniques, "Off dB", -30.0f},
        {lireHarmoniques, &Reglages::harmoniques, "−29,9 dB", -29.9f},
        {lireHarmoniques, &Reglages::harmoniques, "+12", 12.0f},
        {lireHarmoniques, &Reglages::harmoniques, "offf", illisible},
        {lireHarmoniques, &Reglages::harmoniques, "-off", illisible},
        // Character: the share of odd harmonics.
        {lireCaractere, &Reglages::caractere, "Even", 0.0f},
        {lireCaractere, &Reglages::caractere, "odd", 100.0f},
        {lireCaractere, &Reglages::caractere, "30 % Odd", 30.0f},
        {lireCaractere, &Reglages::caractere, "70 % odd", 70.0f},
        {lireCaractere, &Reglages::caractere, "30% even", 70.0f},
        {lireCaractere, &Reglages::caractere, "30 even", 70.0f},
        {lireCaractere, &Reglages::caractere, "30\xE2\x80\xAF%\xC2\xA0odd", 30.0f},  // French spaces
        {lireCaractere, &Reglages::caractere, "45", 45.0f},
        {lireCaractere, &Reglages::caractere, "45 %", 45.0f},
        {lireCaractere, &Reglages::caractere, "odd 30", illisible},
        {lireCaractere, &Reglages::caractere, "30 % odd even", illisible},
        {lireCaractere, &Reglages::caractere, "half", illisible},
        // What no reading takes.
        {lireDecibels, &Reglages::sub, "", illisible},
        {lireDecibels, &Reglages::sub, "   ", illisible},
        {lireDecibels, &Reglages::sub, "-", illisible},
        {lireDecibels, &Reglages::sub, "+", illisible},
        {lireDecibels, &Reglages::sub, ",", illisible},
        {lireDecibels, &Reglages::sub, "--3", illisible},
        {lireDecibels, &Reglages::sub, "1.2.3", illisible},
        {lireDecibels, &Reglages::sub, "1,,2", illisible},
        {lireDecibels, &Reglages::sub, "1e3", illisible},
        {lireDecibels, &Reglages::sub, "nan", illisible},
        {lireDecibels, &Reglages::sub, "inf", illisible},
        {lireDecibels, &Reglages::sub, "0x10", illisible},
        {lireDecibels, &Reglages::sub, "3 4", illisible},
        {lireDecibels, &Reglages::sub, "3−", illisible},
        {lireDecibels, &Reglages::sub, "\xC3\xA9", illisible},
        // Finite as a double, infinite as the parameter's float.
        {lireDecibels, &Reglages::sub, "1000000000000000000000000000000000000000", illisible},
    };
    // Rows run in table order and share no state, so a row can be added anywhere.
    for (const auto& c : cas)
    {
        // `definition` is called again in each message rather than kept, which costs nothing that
        // matters in a test.
        const auto lue = c.lecture(c.texte, definition(c.champ));
        // A row either expects a number, checked for presence then value, or expects a refusal.
        if (c.attendu)
        {
            // Fatal so that a missing value stops the test before `*lue` would dereference an
            // empty optional.
            ASSERT_TRUE(lue.has_value()) << definition(c.champ).identifiant << " \"" << c.texte << "\"";
            // Float comparison within a few units of the last place, so a parsed value that rounds
            // differently from a literal such as -29.9f or 12.5f still matches.
            EXPECT_FLOAT_EQ(*lue, *c.attendu) << definition(c.champ).identifiant << " \"" << c.texte << "\"";
        }
        else
            EXPECT_FALSE(lue.has_value())
                << definition(c.champ).identifiant << " \"" << c.texte << "\" gave " << lue.value_or(0.0f);
    }
}
}  // namespace
