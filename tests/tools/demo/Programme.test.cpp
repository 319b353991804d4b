// ombrelle-demo808 as a user runs it: the pattern lands in place whole, and a
// place it cannot write gives a non-zero status, one line, and no file at all,
// partial or temporary.

#include "tests/support/Programme.h"

#include <gtest/gtest.h>

using corvide::essais::Dossier;
using corvide::essais::executerProgramme;

TEST(Demo808, EcritEnEntierOuRien)
{
    struct Cas
    {
        const char* sortie;
        const char* message;  // part of the error line
    };
    // /proc takes no new file, whoever asks, root included.
    const Cas cas[] = {
        {"nulle-part/808.wav", "does not exist"},
        {"dossier", "dossier: is a folder"},
        {"/proc/ombrelle-808.wav", "/proc/ombrelle-808.wav: cannot create a file in /proc"},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.sortie);
        Dossier d("ombrelle-demo-essai-");
        ASSERT_TRUE((d / "dossier").createDirectory());
        const auto e = executerProgramme(OMBRELLE_DEMO808, d.chemin(), {c.sortie});
        EXPECT_EQ(e.code, 1) << e.erreurs;
        EXPECT_NE(e.erreurs.find(c.message), std::string::npos) << e.erreurs;
        EXPECT_EQ(d.noms(), juce::StringArray({"dossier"}));
        EXPECT_TRUE((d / "dossier").findChildFiles(juce::File::findFilesAndDirectories, true).isEmpty());
        EXPECT_FALSE(juce::File("/proc/ombrelle-808.wav").exists());
    }

    // Written: the file alone, in place, over an earlier one.
    Dossier d("ombrelle-demo-essai-");
    ASSERT_TRUE((d / "808.wav").replaceWithText("ancien"));
    const auto e = executerProgramme(OMBRELLE_DEMO808, d.chemin(), {"808.wav"});
    EXPECT_EQ(e.code, 0) << e.erreurs;
    EXPECT_EQ(d.noms(), juce::StringArray({"808.wav"}));
    EXPECT_GT((d / "808.wav").getSize(), 100000);
}
