// ombrelle-snapshot run as a program: the window as a picture, with the
// settings, the theme and the levels it is given, and a refusal, with the
// usage and nothing written, for anything it cannot take.

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace
{
struct Execution
{
    int code = -1;
    std::string erreurs;
};

std::string entreApostrophes(const juce::String& s)
{
    return "'" + s.replace("'", "'\\''").toStdString() + "'";
}

// Runs the program in the folder, with at most two minutes to finish.
Execution executer(const juce::File& dossier, const juce::StringArray& arguments)
{
    const auto err = dossier.getChildFile("erreurs.txt");
    std::string commande = "cd " + entreApostrophes(dossier.getFullPathName()) + " && timeout -s KILL 120 "
                           + entreApostrophes(OMBRELLE_SNAPSHOT);
    for (const auto& a : arguments)
        commande += " " + entreApostrophes(a);
    commande += " >/dev/null 2>" + entreApostrophes(err.getFullPathName());
    const int statut = std::system(commande.c_str());
    Execution e;
    e.code = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
    e.erreurs = err.loadFileAsString().toStdString();
    err.deleteFile();
    return e;
}

struct Montage : ::testing::Test
{
    juce::TemporaryFile temporaire;
    juce::File dossier = temporaire.getFile();

    void SetUp() override { ASSERT_TRUE(dossier.createDirectory()); }
    void TearDown() override { dossier.deleteRecursively(); }

    juce::Image lire(const char* nom) const { return juce::ImageFileFormat::loadFrom(dossier.getChildFile(nom)); }
};

// The mean brightness of a picture, 0 to 255.
double clarte(const juce::Image& image)
{
    double somme = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            somme += image.getPixelAt(x, y).getPerceivedBrightness() * 255.0;
    return somme / (image.getWidth() * image.getHeight());
}

// How many pixels two pictures of one size do not share.
int pixelsDifferents(const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y);
    return n;
}
}  // namespace

TEST_F(Montage, TheWindowAsAPictureWithWhatItIsGiven)
{
    for (const auto& [nom, arguments] :
         {std::pair<const char*, juce::StringArray>{"sombre.png", {"sombre.png"}},
          {"clair.png", {"clair.png", "--theme", "light"}},
          {"pousse.png",
           {"pousse.png", "--drive", "100", "--harmonics", "12", "--input-level", "-6", "--harmonics-level", "-12",
            "--auto-state", "listening:0.5", "--status", "Écoute…"}}})
    {
        const Execution e = executer(dossier, arguments);
        ASSERT_EQ(e.code, 0) << nom << ": " << e.erreurs;
        EXPECT_EQ(e.erreurs, "") << nom;
    }
    const juce::Image sombre = lire("sombre.png"), clair = lire("clair.png"), pousse = lire("pousse.png");
    for (const juce::Image* image : {&sombre, &clair, &pousse})
    {
        ASSERT_TRUE(image->isValid());
        EXPECT_EQ(image->getWidth(), 980);
        EXPECT_EQ(image->getHeight(), 572);
    }
    EXPECT_LT(clarte(sombre) + 40.0, clarte(clair));
    // The knobs, the chart, the meters and the Auto button all move: far more
    // than a few pixels change.
    EXPECT_GT(pixelsDifferents(sombre, pousse), 980 * 572 / 50);
}

TEST_F(Montage, WhatItCannotTakeIsRefusedAndNothingIsWritten)
{
    struct Cas
    {
        juce::StringArray arguments;
        const char* message;
    };
    const Cas cas[] = {
        {{}, "no output file"},
        {{"a.png", "b.png"}, "one output file only: b.png"},
        {{"a.png", "--theme", "blue"}, "unknown theme: blue"},
        {{"a.png", "--wet", "50"}, "unknown option --wet"},
        {{"a.png", "--drive", "150"}, "--drive 150 is out of range: Drive goes from 0 to 100"},
        {{"a.png", "--frequency", "grave"}, "--frequency grave: not a number"},
        {{"a.png", "--drive"}, "missing value after --drive"},
        {{"a.png", "--auto-state", "dozing"}, "unknown Auto state: dozing"},
        {{"a.png", "--input-level", "loud"}, "unreadable level: loud"},
    };
    for (const Cas& c : cas)
    {
        const Execution e = executer(dossier, c.arguments);
        const std::string ligne = c.arguments.joinIntoString(" ").toStdString();
        EXPECT_EQ(e.code, 2) << ligne;
        EXPECT_NE(e.erreurs.find(std::string("ombrelle-snapshot: ") + c.message), std::string::npos)
            << ligne << ": " << e.erreurs;
        EXPECT_NE(e.erreurs.find("usage: ombrelle-snapshot OUT.png"), std::string::npos) << ligne;
        EXPECT_EQ(dossier.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0) << ligne;
    }
}
