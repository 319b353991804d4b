/*
 * Checks the eight parameters the processor publishes: the text each one shows, their order,
 * names, units, ranges, steps and defaults, and where the middle of each knob lands. Most checks
 * look a parameter up by identifier in the processor's parameter tree and go through its
 * normalised 0–1 form, so the range and the text function are tested together. The order test also
 * checks that each listed parameter's raw value is the one the processor keeps at the same index.
 */
#include "processor/OmbrelleProcessor.h"
#include "processor/Parametres.h"

#include <gtest/gtest.h>

namespace
{
juce::RangedAudioParameter& parametre(OmbrelleProcessor& p, const char* id)
{
    // The identifier is streamed into the failure message so that a missing parameter is named.
    auto* r = p.parametres.getParameter(id);
    EXPECT_NE(r, nullptr) << id;
    return *r;
}

// The host's text for a plain value.
juce::String texte(OmbrelleProcessor& p, const char* id, float valeur)
{
    auto& r = parametre(p, id);
    // getText takes a normalised value, so the plain value is converted first; 1024 is a length
    // that leaves the text uncut.
    return r.getText(r.convertTo0to1(valeur), 1024);
}

struct CasTexte
{
    const char* id;
    float valeur;
    const char* attendu;
};

TEST(Parametres, TextesDesValeurs)
{
    OmbrelleProcessor p;
    // Each value is snapped to the parameter's step before its text is made: character 0.4 snaps
    // to 0 on its step of 1 and reads "Even", while drive 39.6 keeps its 0.1 step but is shown as
    // a whole number, "40".
    const CasTexte cas[] = {
        {"harmoniques", -30.0f, "Off"},  {"harmoniques", -29.9f, "-29.9"},
        {"harmoniques", 3.5f, "+3.5"},   {"caractere", 0.0f, "Even"},
        {"caractere", 100.0f, "Odd"},    {"caractere", 50.0f, "50 % Odd"},
        {"caractere", 0.4f, "Even"},     {"caractere", 30.0f, "30 % Odd"},
        {"frequence", 120.0f, "120 Hz"}, {"frequence", 40.0f, "40 Hz"},
        {"ton", 4000.0f, "4.0 kHz"},     {"ton", 1000.0f, "1.0 kHz"},
        {"sub", 0.1f, "+0.1"},           {"sub", 0.0f, "0.0"},
        {"sortie", -24.0f, "-24.0"},     {"sortie", -3.0f, "-3.0"},
        {"sortie", 1.5f, "+1.5"},        {"drive", 40.0f, "40"},
        {"drive", 39.6f, "40"},          {"drive", 40.4f, "40"},
        {"mix", 100.0f, "100"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(texte(p, c.id, c.valeur), juce::String(c.attendu)) << c.id << " " << c.valeur;

    // The text functions themselves, for values the parameter grid cannot hold.
    EXPECT_EQ(corvide::parametres::texteDecibels(0.04f, 0), "0.0");
    // The sign follows the rounded figure: 0.04 rounds to 0.0 and gets no plus, while 0.05 rounds
    // to 0.1 and gets one.
    EXPECT_EQ(corvide::parametres::texteDecibels(0.05f, 0), "+0.1");
    EXPECT_EQ(corvide::parametres::texteHarmoniques(-29.95f, 0), "Off");
    EXPECT_EQ(corvide::parametres::texteEntier(40.5f, 0), "40");  // halves to even
    EXPECT_EQ(corvide::parametres::texteEntier(41.5f, 0), "42");
}

TEST(Parametres, DispositionNomsUnitesEtDefauts)
{
    OmbrelleProcessor p;
    struct Attendu
    {
        const char* id;
        const char* nom;
        const char* unite;
        float debut, fin, pas, defaut;
    };
    const Attendu attendus[] = {
        {"drive", "Drive", "%", 0, 100, 0.1f, 40},
        {"frequence", "Frequency", "", 40, 250, 1, 120},
        {"harmoniques", "Harmonics", "dB", -30, 12, 0.1f, 0},
        {"caractere", "Character", "", 0, 100, 1, 30},
        {"sub", "Sub", "dB", -12, 6, 0.1f, 0},
        {"ton", "Tone", "", 1000, 8000, 10, 4000},
        {"sortie", "Output", "dB", -24, 12, 0.1f, 0},
        {"mix", "Mix", "%", 0, 100, 1, 100},
    };

    const auto& liste = p.getParameters();
    // The index matters: the i-th parameter is compared with attendus[i] and with valeurs[i].
    ASSERT_EQ(liste.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const auto& a = attendus[i];
        auto* r = dynamic_cast<juce::AudioParameterFloat*>(liste[i]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->getParameterID(), a.id);
        EXPECT_EQ(r->getVersionHint(), 1);
        EXPECT_EQ(r->getName(100), a.nom);
        EXPECT_EQ(r->getLabel(), a.unite);
        EXPECT_EQ(r->range.start, a.debut);
        EXPECT_EQ(r->range.end, a.fin);
        EXPECT_FLOAT_EQ(r->range.interval, a.pas);
        // The default is read in normalised form through the base-class interface and mapped back
        // to a plain value.
        EXPECT_FLOAT_EQ(r->range.convertFrom0to1(static_cast<juce::AudioProcessorParameter*>(r)->getDefaultValue()),
                        a.defaut)
            << a.id;
        EXPECT_FLOAT_EQ(r->get(), a.defaut) << a.id;
        EXPECT_TRUE(r->isAutomatable());
        EXPECT_FALSE(r->isMetaParameter());
        EXPECT_FALSE(r->isOrientationInverted());
        // The processor must hold, at each index, the same raw value pointer that the tree gives
        // for that identifier.
        EXPECT_EQ(p.valeurs[(size_t) i], p.parametres.getRawParameterValue(a.id));
    }
}

TEST(Parametres, InclinaisonsCentrees)
{
    // With the range's skew s, the knob's middle maps to start + (end − start) · 0.5^(1/s);
    // 0.5^(1/0.5533) ≈ 0.2857, and 40 + 210 · 0.2857 ≈ 100 Hz.
    EXPECT_FLOAT_EQ(corvide::parametres::inclinaisonCentree(40.0f, 250.0f, 100.0f), 0.5532948f);
    EXPECT_FLOAT_EQ(corvide::parametres::inclinaisonCentree(1000.0f, 8000.0f, 2828.0f), 0.5162386f);

    OmbrelleProcessor p;
    EXPECT_NEAR(parametre(p, "frequence").getNormalisableRange().convertFrom0to1(0.5f), 100.0f, 1e-3f);
    // 2828 is close to √(1000 · 8000), the geometric middle of the tone range.
    EXPECT_NEAR(parametre(p, "ton").getNormalisableRange().convertFrom0to1(0.5f), 2828.0f, 1e-2f);
    // Linear parameters: the middle of the range.
    EXPECT_FLOAT_EQ(parametre(p, "drive").getNormalisableRange().convertFrom0to1(0.5f), 50.0f);
    // The middle of −30…12 is −9.
    EXPECT_FLOAT_EQ(parametre(p, "harmoniques").getNormalisableRange().convertFrom0to1(0.5f), -9.0f);
    EXPECT_FLOAT_EQ(parametre(p, "sortie").getNormalisableRange().convertFrom0to1(0.5f), -6.0f);
}
}  // namespace
