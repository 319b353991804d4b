// The plug-in's window as a host opens it: the host-side check program opens
// the built VST3's editor through JUCE's VST3 hosting on an X display (a
// virtual one in the test command), reads it back from the screen in silence
// and under a note, and closes it with the instance.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Sortie
{
    std::string texte;
    int code = -1;
};

Sortie executer(const std::string& options)
{
    const std::string commande =
        std::string("\"") + OMBRELLE_HOSTCHECK + "\" \"" + OMBRELLE_VST3 + "\" " + options + " 2>&1";
    Sortie s;
    FILE* f = popen(commande.c_str(), "r");
    if (f == nullptr)
        return s;
    std::array<char, 4096> tampon{};
    size_t n;
    while ((n = fread(tampon.data(), 1, tampon.size(), f)) > 0)
        s.texte.append(tampon.data(), n);
    const int statut = pclose(f);
    s.code = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
    return s;
}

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
    const auto s = executer("--window 2");
    EXPECT_EQ(s.code, 0) << s.texte;
    EXPECT_EQ(ligne(s.texte, "window: "), "window: opened, 980 x 572") << s.texte;
    EXPECT_EQ(ligne(s.texte, "window painted: ").rfind("window painted: yes (", 0), 0u) << s.texte;
    EXPECT_EQ(ligne(s.texte, "window under a note: ").rfind("window under a note: updated (", 0), 0u) << s.texte;
    EXPECT_EQ(ligne(s.texte, "window closed: "), "window closed: yes") << s.texte;
}
}  // namespace
