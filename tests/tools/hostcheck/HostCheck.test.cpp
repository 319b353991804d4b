// What a VST3 host (and an LV2 host) sees of the built module, read from the
// host-side check program's report: that program loads the bundle through
// JUCE's own plug-in hosting, never through the plug-in's classes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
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

Sortie executer(const std::string& options, const std::string& module = OMBRELLE_VST3,
                const std::string& environnement = "")
{
    const std::string commande =
        environnement + " \"" + OMBRELLE_HOSTCHECK + "\" \"" + module + "\" " + options + " 2>&1";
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

std::vector<std::string> lignes(const std::string& t)
{
    std::vector<std::string> l;
    std::istringstream in(t);
    for (std::string x; std::getline(in, x);)
        l.push_back(x);
    return l;
}

// "key: value" lines of the report's top level.
std::map<std::string, std::string> champs(const std::string& t)
{
    std::map<std::string, std::string> m;
    for (const auto& l : lignes(t))
    {
        const auto p = l.find(": ");
        if (p != std::string::npos && l.rfind("  ", 0) != 0 && l.rfind("bus:", 0) != 0)
            m[l.substr(0, p)] = l.substr(p + 2);
    }
    return m;
}

bool contientLigne(const std::string& t, const std::string& ligne)
{
    for (const auto& l : lignes(t))
        if (l == ligne)
            return true;
    return false;
}

class HoteVst3 : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rapport = executer(""); }
    static Sortie rapport;
};
Sortie HoteVst3::rapport;

TEST_F(HoteVst3, Description)
{
    ASSERT_EQ(rapport.code, 0) << rapport.texte;
    const auto c = champs(rapport.texte);
    EXPECT_EQ(c.at("name"), "Ombrelle");
    EXPECT_EQ(c.at("manufacturer"), "Corvide");
    EXPECT_EQ(c.at("version"), "1.0.0");
    EXPECT_EQ(c.at("format"), "VST3");
    EXPECT_EQ(c.at("category"), "Fx|Distortion");
    EXPECT_EQ(c.at("instrument"), "no");
    EXPECT_EQ(c.at("inputs"), "2");
    EXPECT_EQ(c.at("outputs"), "2");
    EXPECT_EQ(c.at("tail"), "0.050 s");
    EXPECT_EQ(c.at("latency"), "0 samples");
    EXPECT_TRUE(contientLigne(rapport.texte, "bus: Entree (in, 2 ch)"));
    EXPECT_TRUE(contientLigne(rapport.texte, "bus: Sortie (out, 2 ch)"));
}

TEST_F(HoteVst3, ParametresEtTextes)
{
    ASSERT_EQ(rapport.code, 0) << rapport.texte;
    EXPECT_EQ(champs(rapport.texte).at("parameters"), "9");
    const char* attendues[] = {
        "  Drive | label '%' | default 0.400000 = '40' | now '40' | steps 2147483647",
        "  Frequency | label '' | default 0.586270 = '120 Hz' | now '120 Hz' | steps 2147483647",
        "  Harmonics | label 'dB' | default 0.714286 = '0.0' | now '0.0' | steps 2147483647",
        "  Character | label '' | default 0.300000 = '30 % Odd' | now '30 % Odd' | steps 2147483647",
        "  Sub | label 'dB' | default 0.666667 = '0.0' | now '0.0' | steps 2147483647",
        "  Tone | label '' | default 0.645708 = '4.0 kHz' | now '4.0 kHz' | steps 2147483647",
        "  Output | label 'dB' | default 0.666667 = '0.0' | now '0.0' | steps 2147483647",
        "  Mix | label '%' | default 1.000000 = '100' | now '100' | steps 2147483647",
        "  Bypass | label '' | default 0.000000 = 'Off' | now 'Off' | steps 2",
    };
    const auto l = lignes(rapport.texte);
    auto debut = std::find(l.begin(), l.end(), "parameters: 9");
    ASSERT_NE(debut, l.end());
    for (size_t i = 0; i < std::size(attendues); ++i)
    {
        ASSERT_NE(debut + 1 + (long) i, l.end());
        EXPECT_EQ(*(debut + 1 + (long) i), attendues[i]);
    }
}

TEST_F(HoteVst3, Dispositions)
{
    ASSERT_EQ(rapport.code, 0) << rapport.texte;
    for (const char* l : {"  Mono -> Mono: accepted", "  Stereo -> Stereo: accepted", "  Mono -> Stereo: refused",
                          "  Stereo -> Mono: refused", "  5.1 Surround -> 5.1 Surround: refused"})
        EXPECT_TRUE(contientLigne(rapport.texte, l)) << l << "\n" << rapport.texte;
}

TEST_F(HoteVst3, TraitementEtEtat)
{
    ASSERT_EQ(rapport.code, 0) << rapport.texte;
    const auto c = champs(rapport.texte);
    EXPECT_EQ(c.at("process").find("NON-FINITE"), std::string::npos) << c.at("process");
    EXPECT_EQ(c.at("state").rfind("restored (9 parameters restored", 0), 0u) << c.at("state");

    // The default settings keep the note and add its harmonics.
    const auto niveau = [&](const char* frequence) {
        for (const auto& l : lignes(rapport.texte))
            if (l.rfind(std::string("  ") + frequence + " Hz: ", 0) == 0)
                return std::stod(l.substr(l.find(": ") + 2));
        ADD_FAILURE() << "no level at " << frequence << " Hz";
        return -400.0;
    };
    EXPECT_NEAR(niveau("55"), 0.0, 0.5);
    EXPECT_GT(niveau("110"), -30.0);
    EXPECT_GT(niveau("165"), -30.0);
    EXPECT_GT(niveau("275"), -45.0);
}

// Another rate and an odd block size, as some hosts use.
TEST(HoteVst3Autre, TauxEtBlocInhabituels)
{
    const auto s = executer("--rate 44100 --block 17");
    ASSERT_EQ(s.code, 0) << s.texte;
    const auto c = champs(s.texte);
    EXPECT_EQ(c.at("latency"), "0 samples");
    EXPECT_EQ(c.at("state").rfind("restored", 0), 0u) << c.at("state");
}

// Options that make no sense get one line and status 2, before any module is
// loaded.
TEST(HoteVst3Autre, OptionsRefusees)
{
    struct Cas
    {
        const char* options;
        const char* message;
    };
    const Cas cas[] = {
        {"--rate nan", "--rate nan: not a number"},
        {"--rate inf", "--rate inf: not a number"},
        {"--rate 1e300", "--rate 1e300 is out of range: the rate goes from above 0 to 4000000 Hz"},
        {"--rate 0", "--rate 0 is out of range"},
        {"--rate -44100", "--rate -44100 is out of range"},
        {"--rate 48k", "--rate 48k: not a number"},
        {"--block 2147483647", "--block 2147483647 is out of range: the block size goes from 1 to 65536 samples"},
        {"--block 0", "--block 0 is out of range"},
        {"--block 2.5", "--block 2.5: not a whole number"},
        {"--keep-alive nan", "--keep-alive nan: not a number"},
        {"--keep-alive -1", "--keep-alive -1 is out of range"},
        {"--window 0", "--window 0 is out of range: from above 0 to 600 s"},
        {"--window 601", "--window 601 is out of range"},
        {"--window", "--window needs a value"},
        {"--rate", "--rate needs a value"},
        {"--bogus 1", "unknown option --bogus"},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.options);
        const auto s = executer(c.options);
        EXPECT_EQ(s.code, 2);
        EXPECT_EQ(s.texte.rfind("ombrelle-hostcheck: ", 0), 0u) << s.texte;
        EXPECT_NE(s.texte.find(c.message), std::string::npos) << s.texte;
        EXPECT_EQ(std::count(s.texte.begin(), s.texte.end(), '\n'), 1) << s.texte;
    }
}

// A track name is handed to the plug-in through JUCE's VST3 hosting, which
// copies at most 127 UTF-16 units safely: a longer name is cut there, never
// inside a character, and the program says so. 300 letters; 127 emoji, each
// a pair of UTF-16 units, of which 63 fit; and 127 letters, which fit whole.
TEST(HoteVst3Autre, NomDePisteCoupeA127UnitesUtf16)
{
    std::string lettres, emoji;
    for (int i = 0; i < 300; ++i)
        lettres += static_cast<char>('a' + i % 26);
    for (int i = 0; i < 127; ++i)
        emoji += "\xF0\x9F\x8E\xB5";  // U+1F3B5, outside the basic plane
    struct Cas
    {
        std::string nom;
        std::string recu;  // what the plug-in gets
        const char* note;  // what the program says, or nothing
    };
    const Cas cas[] = {
        {lettres, lettres.substr(0, 127), "the name takes 300 UTF-16 units; the plug-in gets its first 127"},
        {emoji, emoji.substr(0, 63 * 4), "the name takes 254 UTF-16 units; the plug-in gets its first 126"},
        {lettres.substr(0, 127), lettres.substr(0, 127), nullptr},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        const auto s = executer("--keep-alive 0.2 --track '" + c.nom + "'");
        EXPECT_EQ(s.code, 0) << s.texte;
        EXPECT_TRUE(contientLigne(s.texte, "track: " + c.recu)) << s.texte;
        if (c.note != nullptr)
            EXPECT_NE(s.texte.find(std::string("ombrelle-hostcheck: --track: ") + c.note), std::string::npos)
                << s.texte;
        else
            EXPECT_EQ(s.texte.find("--track:"), std::string::npos) << s.texte;
    }
}

// The LV2 build through JUCE's LV2 hosting. The host's home folder is an empty
// one, so that no LV2 bundle installed there (~/.lv2) stands in for the
// freshly built one.
class HoteLv2 : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        auto modele = (std::filesystem::temp_directory_path() / "ombrelle-lv2-XXXXXX").string();
        const char* maison = mkdtemp(modele.data());
        ASSERT_NE(maison, nullptr);
        rapport = executer("", OMBRELLE_LV2, std::string("HOME=") + maison);
        std::error_code erreur;
        std::filesystem::remove_all(maison, erreur);
        ASSERT_FALSE(erreur) << erreur.message();
    }
    static Sortie rapport;
};
Sortie HoteLv2::rapport;

TEST_F(HoteLv2, DescriptionEtTraitement)
{
    ASSERT_EQ(rapport.code, 0) << rapport.texte;
    const auto c = champs(rapport.texte);
    EXPECT_EQ(c.at("name"), "Ombrelle");
    EXPECT_EQ(c.at("manufacturer"), "Corvide");
    EXPECT_EQ(c.at("format"), "LV2");
    EXPECT_EQ(c.at("inputs"), "2");
    EXPECT_EQ(c.at("outputs"), "2");
    EXPECT_EQ(c.at("latency"), "0 samples");
    EXPECT_EQ(c.at("parameters"), "9");
    // An LV2 host lists the parameters in an order of its own and writes
    // their texts itself: the names are what it takes from the plug-in.
    for (const char* nom : {"Drive", "Frequency", "Harmonics", "Character", "Sub", "Tone", "Output", "Mix", "Bypass"})
    {
        bool trouve = false;
        for (const auto& l : lignes(rapport.texte))
            trouve = trouve || l.rfind(std::string("  ") + nom + " | ", 0) == 0;
        EXPECT_TRUE(trouve) << nom << "\n" << rapport.texte;
    }
    EXPECT_TRUE(contientLigne(rapport.texte, "  Stereo -> Stereo: accepted")) << rapport.texte;
    EXPECT_EQ(c.at("process").find("NON-FINITE"), std::string::npos) << c.at("process");
    // The second harmonic of the 55 Hz note is in the report, well above the
    // floor.
    int lues = 0;
    for (const auto& l : lignes(rapport.texte))
        if (l.rfind("  110 Hz: ", 0) == 0)
        {
            ++lues;
            EXPECT_GT(std::stod(l.substr(l.find(": ") + 2)), -30.0) << l;
        }
    EXPECT_EQ(lues, 1) << rapport.texte;
}

// The state saved through LV2 brings every value back. JUCE 7.0.5's LV2 host
// learns the restored values from the plug-in's output events, so it shows
// them once a block has run; right after the restore it still shows the old
// ones (its refresh reads control ports, and the plug-in has none for its
// parameters). The plug-in itself holds the restored values from the start.
TEST_F(HoteLv2, EtatAllerRetour)
{
    ASSERT_EQ(rapport.code, 0) << rapport.texte;
    const auto c = champs(rapport.texte);
    EXPECT_EQ(c.at("state").rfind("restored (9 parameters restored", 0), 0u) << c.at("state");
    EXPECT_EQ(c.at("state before the first block"), "8 parameters not yet updated in the host");
}
}  // namespace
