#include "Banc.h"

#include "editor/Textes.h"

namespace
{
using essais::Banc;

juce::String u(const char* texte)
{
    return juce::String::fromUTF8(texte);
}

// The knob of each parameter, in the window's order.
enum
{
    drive,
    frequence,
    harmoniques,
    caractere,
    sub,
    ton,
    sortie,
    mix
};

TEST(Textes, ValeursDesBoutons)
{
    Banc b;
    const struct
    {
        int bouton;
        double valeur;
        const char* attendu;
    } cas[] = {
        {caractere, 0.0, "Even"},
        {caractere, 0.4, "Even"},
        {caractere, 1.0, "1 % odd"},
        {caractere, 30.0, "30 % odd"},
        {caractere, 99.0, "99 % odd"},
        {caractere, 99.5, "Odd"},
        {caractere, 100.0, "Odd"},
        {harmoniques, -30.0, "Off"},
        {harmoniques, -29.95, "Off"},
        {harmoniques, -29.9, "−29,9 dB"},
        {harmoniques, 0.0, "0,0 dB"},
        {harmoniques, 12.0, "+12,0 dB"},
        {ton, 4000.0, "4,0 kHz"},
        {ton, 1000.0, "1,0 kHz"},
        {ton, 2828.0, "2,8 kHz"},
        {sub, 3.5, "+3,5 dB"},
        {sub, -12.0, "−12,0 dB"},
        {sub, 0.04, "+0,0 dB"},
        {sortie, -0.04, "−0,0 dB"},
        {sortie, 0.0, "0,0 dB"},
        {drive, 40.0, "40 %"},
        {drive, 40.5, "40 %"},
        {drive, 41.5, "42 %"},
        {frequence, 120.0, "120 Hz"},
        {frequence, 99.5, "100 Hz"},
        {mix, 100.0, "100 %"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(b.bouton(c.bouton).texteValeur(c.valeur), u(c.attendu)) << c.bouton << " at " << c.valeur;
}

TEST(Textes, MoinsEtVirguleDesNiveaux)
{
    const auto t = corvide::textes::decibelsSignes(-29.9);
    EXPECT_EQ(t[0], static_cast<juce::juce_wchar>(0x2212));
    EXPECT_FALSE(t.containsChar('-'));
    EXPECT_FALSE(t.containsChar('.'));
    EXPECT_TRUE(t.containsChar(','));
}

TEST(Textes, TitresEtGraduations)
{
    Banc b;
    const struct
    {
        const char* titre;
        std::vector<std::pair<double, const char*>> graduations;
    } attendus[] = {
        {"DRIVE", {{0, "0"}, {50, "50"}, {100, "100"}}},
        {"FREQUENCY", {{40, "40"}, {100, "100"}, {250, "250"}}},
        {"HARMONICS", {{-30, "OFF"}, {-10, "-10"}, {0, "0"}, {12, "+12"}}},
        {"CHARACTER", {{0, "EVEN"}, {50, "50"}, {100, "ODD"}}},
        {"SUB", {{-12, "-12"}, {-6, "-6"}, {0, "0"}, {6, "+6"}}},
        {"TONE", {{1000, "1k"}, {2000, "2k"}, {4000, "4k"}, {8000, "8k"}}},
        {"OUTPUT", {{-24, "-24"}, {-12, "-12"}, {0, "0"}, {12, "+12"}}},
        {"MIX", {{0, "DRY"}, {50, "50"}, {100, "WET"}}},
    };
    for (int i = 0; i < 8; ++i)
    {
        auto& k = b.bouton(i);
        EXPECT_EQ(k.intitule, attendus[i].titre);
        ASSERT_EQ(k.graduations.size(), attendus[i].graduations.size()) << attendus[i].titre;
        for (size_t j = 0; j < k.graduations.size(); ++j)
        {
            EXPECT_DOUBLE_EQ(k.graduations[j].first, attendus[i].graduations[j].first) << attendus[i].titre;
            EXPECT_STREQ(k.graduations[j].second, attendus[i].graduations[j].second) << attendus[i].titre;
        }
    }
}

TEST(Textes, InfobullesDesBoutons)
{
    Banc b;
    EXPECT_EQ(b.bouton(caractere).getTooltip(),
              u("Character : EVEN = harmoniques paires (2, 4, 6…), chaud, façon lampe ; ODD = impaires (3, 5, 7…), "
                "plus agressif et plus présent. Entre les deux, un mélange."));
    EXPECT_EQ(b.bouton(mix).getTooltip(), u("Mix : DRY = le son sans Ombrelle, WET = tout l'effet."));
    for (int i = 0; i < 8; ++i)
    {
        const auto t = b.bouton(i).getTooltip();
        EXPECT_TRUE(t.startsWith(b.bouton(i).intitule.substring(0, 1))) << i;
        EXPECT_FALSE(t.containsChar(static_cast<juce::juce_wchar>(0x00a0))) << i;
    }
    EXPECT_TRUE(b.boutonAuto().getTooltip().startsWith(u("Auto : lance la lecture et clique.")));
}
} // namespace
