// The plug-in's window as a host opens it: the host-side check program opens
// the built VST3's editor through JUCE's VST3 hosting on an X display (a
// virtual one in the test command), reads it back from the screen in silence
// and under a note, and closes it with the instance.

#include "tests/support/Programme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace
{
// The report's line that starts with `debut`, or an empty one.
std::string ligne(const std::string& texte, const std::string& debut)
{
    std::istringstream in(texte);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(debut, 0) == 0)
            return l;
    return {};
}

// Two seconds: one in silence, then one under a note, which only the
// editor's ticks show (they read the levels and repaint the readouts).
TEST(FenetreHote, OuvertePeinteRafraichieEtFermee)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display: the test command gives it a virtual one";
    corvide::essais::Dossier d("ombrelle-fenetre-essai-");
    // A window that never closes must not hold the suite: a minute is thirty
    // times what the run takes.
    const auto e =
        corvide::essais::executerProgramme(OMBRELLE_HOSTCHECK, d.chemin(), {OMBRELLE_VST3, "--window", "2"}, 0, 60);
    const auto s = e.sortie + e.erreurs;
    EXPECT_EQ(e.code, 0) << s;
    EXPECT_EQ(ligne(s, "window: "), "window: opened, 980 x 572") << s;
    EXPECT_EQ(ligne(s, "window painted: ").rfind("window painted: yes (", 0), 0u) << s;
    EXPECT_EQ(ligne(s, "window under a note: ").rfind("window under a note: updated (", 0), 0u) << s;
    EXPECT_EQ(ligne(s, "window closed: "), "window closed: yes") << s;
}
}  // namespace
