// The command line: options named and ranged after the host parameters, and
// every way a command line can be wrong.

#include "tools/render/Commande.h"
#include "tools/render/Ecoutes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvide::rendu;

// Each option must match the plug-in's parameter at the same index: the English option name, the
// parameter identifier, its range, its default and its unit.
TEST(Commande, OptionsSuiventLesParametresDuPlugin)
{
    struct Attendu
    {
        const char* option;
        const char* id;
        float minimum, maximum, defaut;
        const char* unite;
    };
    // The order of this table is checked, not just which entries it holds: swapping two rows fails
    // on both of their indexes.
    const Attendu attendus[] = {
        {"drive", "drive", 0, 100, 40, "%"},
        {"frequency", "frequence", 40, 250, 120, "Hz"},
        {"harmonics", "harmoniques", -30, 12, 0, "dB"},
        {"character", "caractere", 0, 100, 30, "%"},
        {"sub", "sub", -12, 6, 0, "dB"},
        {"tone", "ton", 1000, 8000, 4000, "Hz"},
        {"output", "sortie", -24, 12, 0, "dB"},
        {"mix", "mix", 0, 100, 100, "%"},
    };
    Parametres p;
    // Checked first, so the loop never indexes past the end of options().
    ASSERT_EQ(p.options().size(), std::size(attendus));
    for (size_t i = 0; i < std::size(attendus); ++i)
    {
        const auto& o = p.options()[i];
        EXPECT_EQ(o.option, attendus[i].option);
        EXPECT_EQ(o.id, attendus[i].id);
        EXPECT_FLOAT_EQ(o.minimum, attendus[i].minimum) << o.option;
        EXPECT_FLOAT_EQ(o.maximum, attendus[i].maximum) << o.option;
        EXPECT_NEAR(o.defaut, attendus[i].defaut, 1e-3) << o.option;
        EXPECT_EQ(o.unite, attendus[i].unite);
    }
    // Untouched, the settings are the plug-in's defaults.
    const auto r = p.pourMoteur();
    // A default-constructed Reglages stands for the plug-in's defaults; only drive, frequency,
    // harmonics, tone and mix are compared with what pourMoteur gives.
    const corvide::traitement::Reglages defaut;
    EXPECT_FLOAT_EQ(r.drive, defaut.drive);
    EXPECT_NEAR(r.frequence, defaut.frequence, 1e-3);
    EXPECT_FLOAT_EQ(r.harmoniques, defaut.harmoniques);
    EXPECT_NEAR(r.ton, defaut.ton, 1e-2);
    EXPECT_FLOAT_EQ(r.mix, defaut.mix);
}

// Each case says whether lireCommande accepts the line, and if it refuses, part of the message it
// must give.
TEST(Commande, LectureDesArguments)
{
    struct Cas
    {
        std::vector<const char*> arguments;
        const char* erreur;  // part of the message, or null when the line is good
    };
    // The accepted lines cover options before, between and after the files, both "--name value"
    // and "--name=value", flags with no value, "off" for harmonics, both ends of a range, and "--"
    // ending the options so "--odd.wav" is read as a file.
    const Cas cas[] = {
        {{"a.wav", "b.wav"}, nullptr},
        {{"a.wav", "b.wav", "--drive", "55.5", "--frequency=90", "--sub", "-3", "--auto", "--quiet"}, nullptr},
        {{"--harmonics", "off", "a.wav", "--report", "r.png", "b.flac", "--block", "17"}, nullptr},
        {{"a.wav", "b.wav", "--mix", "0", "--output", "12"}, nullptr},  // both ends are in range
        {{"--", "--odd.wav", "b.wav"}, nullptr},
        {{}, "needs an input and an output file"},
        {{"a.wav"}, "needs an input and an output file"},
        {{"a.wav", "b.wav", "c.wav"}, "too many files"},
        {{"a.wav", "b.wav", "--gain", "3"}, "unknown option --gain"},
        {{"a.wav", "b.wav", "--drive", "101"}, "--drive 101 is out of range: Drive goes from 0 to 100 %"},
        {{"a.wav", "b.wav", "--frequency", "39"}, "Frequency goes from 40 to 250 Hz"},
        {{"a.wav", "b.wav", "--tone=9000"}, "--tone 9000 is out of range: Tone goes from 1000 to 8000 Hz"},
        {{"a.wav", "b.wav", "--harmonics", "-31"}, "Harmonics goes from -30 to 12 dB"},
        {{"a.wav", "b.wav", "--output", "12.5"}, "Output goes from -24 to 12 dB"},
        {{"a.wav", "b.wav", "--sub", "nan"}, "--sub nan: not a number"},
        {{"a.wav", "b.wav", "--drive", "40%"}, "--drive 40%: not a number"},
        {{"a.wav", "b.wav", "--mix", ""}, "not a number"},
        {{"a.wav", "b.wav", "--character"}, "--character needs a value"},
        {{"a.wav", "b.wav", "--auto=yes"}, "--auto takes no value"},
        {{"a.wav", "b.wav", "--block", "0"}, "the block size goes from 1 to 65536"},
        {{"a.wav", "b.wav", "--block", "2.5"}, "not a whole number"},
        {{"a.wav", "b.wav", "--report"}, "--report needs a value"},
        {{"a.wav", "b.wav", "--speaker", "phone,laptop,earbuds,flat"}, nullptr},
        {{"a.wav", "b.wav", "--speaker=earbuds"}, nullptr},
        {{"a.wav", "b.wav", "--speaker"}, "--speaker needs a value"},
        {{"a.wav", "b.wav", "--speaker", ""}, "--speaker needs a speaker (phone, laptop, earbuds, flat)"},
        {{"a.wav", "b.wav", "--speaker", "tablet"},
         "--speaker tablet: unknown speaker (the speakers are phone, laptop, earbuds, flat)"},
        {{"a.wav", "b.wav", "--speaker", "Phone"}, "--speaker Phone: unknown speaker"},
        {{"a.wav", "b.wav", "--speaker", "phone,,flat"}, "an empty name"},
        {{"a.wav", "b.wav", "--speaker", "phone,flat,phone"}, "--speaker phone is given twice"},
    };
    // A fresh Commande for each case means no case sees values left by an earlier one.
    Parametres p;
    for (const auto& c : cas)
    {
        juce::StringArray a;
        for (const char* x : c.arguments)
            a.add(x);
        Commande commande;
        juce::String erreur;
        const bool bon = lireCommande(a, p, commande, erreur);
        if (c.erreur == nullptr)
            EXPECT_TRUE(bon) << a.joinIntoString(" ") << ": " << erreur;
        else
        {
            EXPECT_FALSE(bon) << a.joinIntoString(" ");
            // Only a fragment of the message is given, so wording around it may change without
            // breaking the case.
            EXPECT_TRUE(erreur.contains(c.erreur)) << a.joinIntoString(" ") << ": " << erreur;
            // The message must fit on one line, as the renderer prints it as a single line on
            // standard error.
            EXPECT_FALSE(erreur.containsChar('\n'));
        }
    }
}

TEST(Commande, ValeursEtFichiersLus)
{
    Parametres p;
    Commande c;
    juce::String erreur;
    // Files and options are interleaved: the first bare argument is the input and the second is
    // the output, wherever they sit among the options.
    ASSERT_TRUE(lireCommande(juce::StringArray{"in.aiff", "--drive", "55.5", "--harmonics=off", "out.flac", "--tone",
                                               "2000", "--auto", "--report", "x.png", "--block", "300"},
                             p, c, erreur))
        << erreur;
    EXPECT_EQ(c.entree, "in.aiff");
    EXPECT_EQ(c.sortie, "out.flac");
    EXPECT_EQ(c.rapport, "x.png");
    EXPECT_TRUE(c.autoReglage);
    EXPECT_FALSE(c.silencieux);
    EXPECT_EQ(c.taille, 300);
    // Only parameter options land in valeurs, in command-line order; --auto, --report and --block
    // go to their own fields.
    ASSERT_EQ(c.valeurs.size(), 3u);
    EXPECT_EQ(c.valeurs[0].first, "drive");
    EXPECT_FLOAT_EQ(c.valeurs[0].second, 55.5f);
    EXPECT_EQ(c.valeurs[1].first, "harmoniques");
    // "off" is stored as -30, the bottom of the Harmonics range.
    EXPECT_FLOAT_EQ(c.valeurs[1].second, -30.0f);
    EXPECT_EQ(c.valeurs[2].first, "ton");

    // Values reach the engine as a host sets them: on the parameter's grid.
    for (const auto& [id, v] : c.valeurs)
        p.regler(id, v);
    // Values off the grid: 123.4 Hz comes back as 123 and 33.3 % as 33, because regler puts each
    // value on the parameter's grid.
    p.regler("frequence", 123.4f);
    p.regler("caractere", 33.3f);
    const auto r = p.pourMoteur();
    EXPECT_FLOAT_EQ(r.drive, 55.5f);
    EXPECT_FLOAT_EQ(r.harmoniques, -30.0f);
    EXPECT_NEAR(r.ton, 2000.0f, 1e-2);
    EXPECT_NEAR(r.frequence, 123.0f, 1e-3);
    EXPECT_NEAR(r.caractere, 33.0f, 1e-4);
    // texte() shows harmonics at their minimum as "Off" and 2000 Hz as "2.0 kHz".
    EXPECT_TRUE(p.texte().contains("Harmonics Off,")) << p.texte();
    EXPECT_TRUE(p.texte().contains("Tone 2.0 kHz")) << p.texte();
}

// --speaker keeps the order given; the speakers' files are named after the
// output, with the output's extension, never after a dot in a folder's name.
TEST(Commande, HautParleurs)
{
    Parametres p;
    Commande c;
    juce::String erreur;
    // The spaces around each name are trimmed, and the order given (flat, then phone) is kept.
    ASSERT_TRUE(lireCommande(juce::StringArray{"in.wav", "out.wav", "--speaker", " flat, phone "}, p, c, erreur))
        << erreur;
    EXPECT_EQ(c.hautParleurs, (std::vector<juce::String>{"flat", "phone"}));

    struct Cas
    {
        const char* sortie;
        const char* sec;
        const char* traite;
    };
    // The extension is taken only from the file's own name: "a.b/sans" has none, so the suffix
    // goes at the end with no extension, and the dots in "a.b" and "x.y" are never mistaken for
    // one, with either kind of separator.
    for (const auto& k : {Cas{"out.wav", "out.phone.dry.wav", "out.phone.wet.wav"},
                          Cas{"a.b/mix.v2.flac", "a.b/mix.v2.phone.dry.flac", "a.b/mix.v2.phone.wet.flac"},
                          Cas{"a.b/sans", "a.b/sans.phone.dry", "a.b/sans.phone.wet"},
                          Cas{"c:\\x.y\\z.aiff", "c:\\x.y\\z.phone.dry.aiff", "c:\\x.y\\z.phone.wet.aiff"}})
    {
        // false names the dry file (the input through the model) and true the wet one (the output
        // through the model).
        EXPECT_EQ(cheminHautParleur(k.sortie, "phone", false), k.sec);
        EXPECT_EQ(cheminHautParleur(k.sortie, "phone", true), k.traite);
    }
}
