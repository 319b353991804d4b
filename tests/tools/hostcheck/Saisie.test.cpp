// Values typed into a host, through JUCE's own VST3 hosting of the built
// module: a hosted parameter's text for a value is the plug-in's
// getParamStringByValue, its reading of a text the plug-in's
// getParamValueByString, the calls a host makes when a producer types a value.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <utility>

namespace
{
class SaisieHote : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The bundle's path, without the build's "..".
        const auto bundle = juce::File(OMBRELLE_VST3).getFullPathName();
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, bundle);
        if (types.isEmpty())
            erreur = "no plug-in found in " + bundle;
        else
            instance = format.createInstanceFromDescription(*types[0], 48000.0, 512, erreur);
    }

    static void TearDownTestSuite() { instance.reset(); }

    void SetUp() override { ASSERT_NE(instance, nullptr) << erreur; }

    // The hosted parameter of that name.
    static juce::AudioProcessorParameter& parametre(const juce::String& nom)
    {
        for (auto* p : instance->getParameters())
            if (p->getName(100) == nom)
                return *p;
        ADD_FAILURE() << "no parameter " << nom;
        return *instance->getParameters()[0];
    }

    static juce::String texte(juce::AudioProcessorParameter& p, float valeur) { return p.getText(valeur, 128); }

    static std::unique_ptr<juce::AudioPluginInstance> instance;
    static juce::String erreur;
};
std::unique_ptr<juce::AudioPluginInstance> SaisieHote::instance;
juce::String SaisieHote::erreur;

const char* const noms[] = {"Drive", "Frequency", "Harmonics", "Character", "Sub", "Tone", "Output", "Mix"};

juce::String utf8(const char* s)
{
    return juce::String(juce::CharPointer_UTF8(s));
}

// Every text a parameter shows over a fine sweep of its travel reads back to a
// value that shows the same text: the text alone, and followed by the
// parameter's label as hosts and the instance network show it ("-3.0 dB").
TEST_F(SaisieHote, ChaqueTexteAfficheSeRelit)
{
    constexpr int points = 1000;
    for (const char* nom : noms)
    {
        auto& p = parametre(nom);
        const auto label = p.getLabel();
        std::set<juce::String> textes;
        std::map<juce::String, juce::String> echecs;  // the text, and what it reads back as
        int essais = 0;
        for (int i = 0; i <= points; ++i)
        {
            const auto t = texte(p, (float) i / points);
            if (!textes.insert(t).second)
                continue;
            juce::StringArray tapes{t};
            if (label.isNotEmpty())
                tapes.add(t + " " + label);
            for (const auto& tape : tapes)
            {
                ++essais;
                const auto relu = texte(p, p.getValueForText(tape));
                if (relu != t)
                    echecs[tape] = relu;
            }
        }
        juce::String detail;
        for (const auto& [tape, relu] : echecs)
            detail << "  \"" << tape << "\" reads back as \"" << relu << "\"\n";
        EXPECT_TRUE(echecs.empty()) << nom << ": " << (int) echecs.size() << " of " << essais
                                    << " texts do not read back\n"
                                    << detail;
    }
}

struct CasSaisie
{
    const char* nom;
    const char* tape;     // UTF-8
    const char* attendu;  // the host's text for the value read
};

// The forms a producer types, and the value each one gives, shown as the host
// shows it.
TEST_F(SaisieHote, FormesTapees)
{
    const CasSaisie cas[] = {
        {"Tone", "5k", "5.0 kHz"},
        {"Tone", "5 kHz", "5.0 kHz"},
        {"Tone", "5000", "5.0 kHz"},
        {"Tone", "5000 Hz", "5.0 kHz"},
        {"Tone", "5 KHZ", "5.0 kHz"},
        {"Tone", "4,5 kHz", "4.5 kHz"},
        {"Tone", "4.5", "4.5 kHz"},
        {"Tone", "2K", "2.0 kHz"},
        {"Tone", "1.1 kHz", "1.1 kHz"},
        {"Tone", "4\xC2\xA0kHz", "4.0 kHz"},  // a no-break space
        {"Tone", "20 kHz", "8.0 kHz"},
        {"Tone", "500 Hz", "1.0 kHz"},
        {"Frequency", "80", "80 Hz"},
        {"Frequency", "80 hz", "80 Hz"},
        {"Frequency", "0.1 kHz", "100 Hz"},
        {"Frequency", "0,2k", "200 Hz"},
        {"Frequency", "1 kHz", "250 Hz"},
        {"Harmonics", "off", "Off"},
        {"Harmonics", "OFF", "Off"},
        {"Harmonics", "Off dB", "Off"},
        {"Harmonics", "-30", "Off"},
        {"Harmonics", "-3", "-3.0"},
        {"Harmonics", "−3 dB", "-3.0"},
        {"Harmonics", "+1,5 dB", "+1.5"},
        {"Harmonics", "6 DB", "+6.0"},
        {"Character", "odd", "Odd"},
        {"Character", "EVEN", "Even"},
        {"Character", "70 % odd", "70 % Odd"},
        {"Character", "30% even", "70 % Odd"},
        {"Character", "100 % even", "Even"},
        {"Character", "45", "45 % Odd"},
        {"Character", "45 %", "45 % Odd"},
        {"Character", "30\xE2\x80\xAF% odd", "30 % Odd"},  // a narrow no-break space
        {"Sub", "-3", "-3.0"},
        {"Sub", "−3 dB", "-3.0"},
        {"Sub", "–3 dB", "-3.0"},
        {"Sub", "-1,5", "-1.5"},
        {"Sub", " +2.5 dB ", "+2.5"},
        {"Output", "-3", "-3.0"},
        {"Output", "−24,0 dB", "-24.0"},
        {"Output", "+12 dB", "+12.0"},
        {"Output", ",5", "+0.5"},
        {"Drive", "75", "75"},
        {"Drive", "75 %", "75"},
        {"Drive", "12,4%", "12"},
        {"Mix", "50 %", "50"},
        {"Mix", "dry", "0"},
        {"Mix", "Wet", "100"},
    };
    for (const auto& c : cas)
    {
        auto& p = parametre(c.nom);
        EXPECT_EQ(texte(p, p.getValueForText(utf8(c.tape))), utf8(c.attendu)) << c.nom << " \"" << c.tape << "\"";
    }
}

// Puts the parameter where the text it shows at `normalise` puts it when
// typed: a value of its grid, which it holds as it is (0.37 itself would be
// held as the nearest step). Gives that value.
float poser(juce::AudioProcessorParameter& p, float normalise)
{
    const auto t = p.getText(normalise, 128);
    p.setValue(p.getValueForText(t));
    EXPECT_EQ(p.getText(p.getValue(), 128), t) << p.getName(100);
    return p.getValue();
}

// What a parameter cannot read leaves it where it was: the host sets what the
// reading gives, and that is the current value.
TEST_F(SaisieHote, TexteIllisibleSansEffet)
{
    const char* const illisibles[] = {
        "",         "  ",    "abc",      "-",         "+",
        ",",        "1.2.3", "5 apples", "3 dBx",     "--3",
        "+-3",      "1e3",   "nan",      "inf",       "0x10",
        "odd even", "k",     "dB",       "5 Hz k",    "−",
        "3 4",      "3..5",  "3,,5",     "1 000 000", "9999999999999999999999999999999999999999999",
    };
    for (const char* nom : noms)
    {
        auto& p = parametre(nom);
        const float courante = poser(p, 0.37f);
        const auto texteCourant = texte(p, courante);
        for (const char* t : illisibles)
        {
            const float lue = p.getValueForText(utf8(t));
            EXPECT_NEAR(lue, courante, 1e-5f) << nom << " \"" << t << "\"";
            p.setValue(lue);
            EXPECT_EQ(texte(p, p.getValue()), texteCourant) << nom << " \"" << t << "\"";
        }
    }

    // A unit that belongs to another parameter is not read either.
    const std::pair<const char*, const char*> autres[] = {
        {"Sub", "3 Hz"},      {"Tone", "3 dB"}, {"Drive", "3 kHz"}, {"Character", "30 % off"},
        {"Harmonics", "odd"}, {"Drive", "wet"}, {"Output", "off"},  {"Frequency", "40 %"},
    };
    for (const auto& [nom, tape] : autres)
    {
        auto& p = parametre(nom);
        const float courante = poser(p, 0.37f);
        EXPECT_NEAR(p.getValueForText(utf8(tape)), courante, 1e-5f) << nom << " \"" << tape << "\"";
    }
}
}  // namespace
