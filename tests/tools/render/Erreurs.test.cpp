// Every way a render can fail: one clear line on standard error, a non-zero
// status, the input untouched and nothing new left in the folder.

#include "tests/tools/render/Fichiers.h"

#include <sys/stat.h>

using namespace corvide::essais;

TEST(Erreurs, UneLigneEtRienDEcrit)
{
    struct Cas
    {
        std::vector<const char*> arguments;
        int code;
        const char* message;  // part of the line
    };
    const Cas cas[] = {
        {{}, 2, "needs an input and an output file"},
        {{"in.wav", "out.wav", "--wet", "50"}, 2, "unknown option --wet"},
        {{"in.wav", "out.wav", "--mix", "150"}, 2, "--mix 150 is out of range: Mix goes from 0 to 100 %"},
        {{"in.wav", "out.wav", "--frequency", "grave"}, 2, "--frequency grave: not a number"},
        {{"absent.wav", "out.wav"}, 1, "absent.wav: no such file"},
        {{"dossier", "out.wav"}, 1, "dossier: is a folder"},
        {{"bruit.wav", "out.wav"}, 1, "bruit.wav: not a WAV, AIFF or FLAC file"},
        {{"vide.wav", "out.wav"}, 1, "vide.wav: not a WAV, AIFF or FLAC file"},
        {{"six.wav", "out.wav"}, 1, "six.wav has 6 channels; ombrelle-render takes 1 or 2"},
        {{"zero-hz.wav", "out.wav"}, 1, "zero-hz.wav: a sample rate of 0 Hz, which the engine does not run at"},
        {{"in.wav", "out.mp3"}, 1, "out.mp3: unknown output format '.mp3'"},
        {{"in.wav", "out"}, 1, "out: unknown output format"},
        {{"in.wav", "in.wav"}, 1, "in.wav is the input file; ombrelle-render never overwrites its input"},
        {{"in.wav", "./dossier/../in.wav"}, 1, "is the input file"},
        {{"in.wav", "lien.wav"}, 1, "lien.wav is the input file"},
        {{"in.wav", "nulle-part/out.wav"}, 1, "does not exist"},
        {{"in.wav", "dossier"}, 1, "dossier: is a folder"},
        {{"in.wav", "out.flac"},
         1,
         "out.flac: FLAC cannot keep the input's 32-bit float samples (it writes 16, 24 bit)"},
        {{"in.wav", "out.aiff"}, 1, "AIFF cannot keep the input's 32-bit float samples"},
        {{"in.wav", "out.wav", "--report", "spectre.jpg"}, 1, "spectre.jpg: the report is a .png picture"},
        {{"in.wav", "out.wav", "--auto"}, 1, "s of sound in the input; the analysis needs at least 2 s above -60 dBFS"},
        {{"aigu.wav", "out.wav", "--auto"}, 1, "Auto : pas de basse à enrichir sur cette piste."},
    };

    Dossier d;
    constexpr double fs = 48000.0;
    // 1.5 s of bass between silences: too little for the analysis.
    ecrire(d / "in.wav",
           signal(2, fs, 4.0,
                  [](int, double t) { return t > 1.0 && t < 2.5 ? 0.5 * std::sin(2.0 * pi * 60.0 * t) : 0.0; }),
           fs, 32);
    ecrire(d / "aigu.wav", signal(1, fs, 7.0, [](int, double t) { return 0.3 * std::sin(2.0 * pi * 3000.0 * t); }), fs,
           16);
    ecrire(d / "six.wav", juce::AudioBuffer<float>(6, 4800), fs, 16);
    (d / "bruit.wav").replaceWithText("RIFF, but not really a wave file at all");
    {
        // A well-formed 16-bit mono WAV header that gives 0 Hz.
        juce::MemoryOutputStream m;
        m.write("RIFF", 4);
        m.writeInt(36 + 8);
        m.write("WAVEfmt ", 8);
        m.writeInt(16);
        m.writeShort(1);   // PCM
        m.writeShort(1);   // channels
        m.writeInt(0);     // sample rate
        m.writeInt(0);     // bytes per second
        m.writeShort(2);   // block align
        m.writeShort(16);  // bits
        m.write("data", 4);
        m.writeInt(8);
        for (int i = 0; i < 8; ++i)
            m.writeByte(0);
        ASSERT_TRUE((d / "zero-hz.wav").replaceWithData(m.getData(), m.getDataSize()));
    }
    (d / "vide.wav").create();
    (d / "dossier").createDirectory();
    ASSERT_TRUE((d / "in.wav").createSymbolicLink(d / "lien.wav", true));

    const auto avant = d.noms();
    const auto contenu = (d / "in.wav").loadFileAsString();
    for (const auto& c : cas)
    {
        juce::StringArray a;
        for (const char* x : c.arguments)
            a.add(juce::CharPointer_UTF8(x));
        SCOPED_TRACE(a.joinIntoString(" "));
        const auto e = executer(d.chemin(), a);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.sortie, "");
        EXPECT_EQ(e.erreurs.rfind("ombrelle-render: ", 0), 0u) << e.erreurs;
        EXPECT_NE(e.erreurs.find(c.message), std::string::npos) << e.erreurs;
        ASSERT_FALSE(e.erreurs.empty());
        EXPECT_EQ(e.erreurs.find('\n'), e.erreurs.size() - 1) << e.erreurs;
        EXPECT_EQ(d.noms(), avant);
        EXPECT_EQ((d / "in.wav").loadFileAsString(), contenu);
    }
}

// An input that cannot be read, whoever runs the program (the super-user
// too): a pipe that no program writes to. Opening it would wait for a writer;
// the program refuses it at once, and the test waits 30 s at most.
TEST(Erreurs, EntreeIlisible)
{
    Dossier d;
    ASSERT_EQ(::mkfifo((d / "in.wav").getFullPathName().toRawUTF8(), 0600), 0);
    const auto e = executer(d.chemin(), {"in.wav", "out.wav"}, 0, 30);
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(e.erreurs.find("ombrelle-render: in.wav: cannot be read (not a regular file)"), std::string::npos)
        << e.erreurs;
    EXPECT_EQ(d.noms(), juce::StringArray{"in.wav"});
}
