// What a damaged or hostile input, a failing disk or a signal does to a
// render: never a success with a wrong or partial output, never a file that
// takes the machine, never a temporary file left behind.

#include "tests/tools/render/Fichiers.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace corvide::essais;

namespace
{
// Bytes of a file, built field by field.
struct Octets
{
    std::string b;

    Octets& id(const char* quatre)
    {
        b.append(quatre, 4);
        return *this;
    }
    Octets& le16(std::uint16_t v)
    {
        for (int i = 0; i < 2; ++i)
            b += (char) (v >> (8 * i));
        return *this;
    }
    Octets& le32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b += (char) (v >> (8 * i));
        return *this;
    }
    Octets& le64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b += (char) (v >> (8 * i));
        return *this;
    }
    Octets& be16(std::uint16_t v)
    {
        b += (char) (v >> 8);
        b += (char) v;
        return *this;
    }
    Octets& be32(std::uint32_t v)
    {
        for (int i = 3; i >= 0; --i)
            b += (char) (v >> (8 * i));
        return *this;
    }
    Octets& zeros(size_t n)
    {
        b.append(n, '\0');
        return *this;
    }
    Octets& ajouter(const std::string& s)
    {
        b += s;
        return *this;
    }
};

// 2000 frames of a 110 Hz sine, 16-bit mono little-endian: 4000 bytes.
std::string sinus16()
{
    Octets o;
    for (int i = 0; i < 2000; ++i)
        o.le16((std::uint16_t)(std::int16_t) std::lround(12000.0 * std::sin(2.0 * pi * 110.0 * i / 48000.0)));
    return o.b;
}

Octets fmt16(std::uint32_t fs)
{
    Octets o;
    o.id("fmt ").le32(16).le16(1).le16(1).le32(fs).le32(fs * 2).le16(2).le16(16);
    return o;
}

// A 16-bit mono WAV with the sizes given, and chunks before and after the
// sound.
std::string wav(std::uint32_t riff, std::uint32_t data, const std::string& avant = {}, const std::string& apres = {},
                std::uint32_t fs = 48000)
{
    Octets o;
    o.id("RIFF")
        .le32(riff)
        .id("WAVE")
        .ajouter(fmt16(fs).b)
        .ajouter(avant)
        .id("data")
        .le32(data)
        .ajouter(sinus16())
        .ajouter(apres);
    return o.b;
}

std::string rf64(std::uint64_t riff, std::uint64_t data, std::uint64_t trames)
{
    Octets o;
    o.id("RF64").le32(0xFFFFFFFF).id("WAVE").id("ds64").le32(28).le64(riff).le64(data).le64(trames).le32(0);
    o.ajouter(fmt16(48000).b).id("data").le32(0xFFFFFFFF).ajouter(sinus16());
    return o.b;
}

void poser(const juce::File& f, const std::string& octets)
{
    ASSERT_TRUE(f.replaceWithData(octets.data(), octets.size())) << f.getFullPathName();
}

std::string contenu(const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData(m);
    return std::string(static_cast<const char*>(m.getData()), m.getSize());
}
}  // namespace

// Each damaged input: one line and no output, or with --allow-truncated what
// the file really holds. The memory limit stands for a machine that a header
// claiming gigabytes must not take.
TEST(Integrite, EntreesAbimees)
{
    Dossier d;
    poser(d / "tronque.wav", wav(36 + 100000000, 100000000));
    poser(d / "flux-ff.wav", wav(0xFFFFFFFF, 0xFFFFFFFF));
    poser(d / "flux-zero.wav", wav(0, 0));
    poser(d / "rf64-enorme.wav", rf64(1ull << 61, 1ull << 61, 1ull << 60));
    poser(d / "rf64-flux.wav", rf64(0, 0, 0));
    {
        Octets cue;
        cue.id("cue ").le32(16000000).le32(1000000).zeros(12);
        poser(d / "cue.wav", wav(4036 + 24, 4000, {}, cue.b));
        Octets smpl;
        smpl.id("smpl").le32(64000000).zeros(28).le32(2000000).le32(0);
        poser(d / "smpl.wav", wav(4036 + 44, 4000, smpl.b));
        Octets bext;
        bext.id("bext").le32(0x7FFFFFF0).zeros(602);
        poser(d / "bext.wav", wav(4036 + 610, 4000, {}, bext.b));
    }
    poser(d / "5mhz.wav", wav(4036, 4000, {}, {}, 5000000));
    {
        // An AIFF of 30 bytes: its COMM chunk stops after 10 of its 18 bytes.
        Octets o;
        o.id("FORM").be32(1000).id("AIFF").id("COMM").be32(18).be16(1).be32(48000).be16(16).zeros(2);
        ASSERT_EQ(o.b.size(), 30u);
        poser(d / "court.aiff", o.b);
    }
    // FLAC: 3 s written by JUCE's encoder, then damaged.
    ecrire(d / "bon.flac", basse(1, 48000.0, 3.0), 48000.0, 16);
    const auto flac = contenu(d / "bon.flac");
    {
        auto c = flac;
        c[c.size() * 2 / 5] ^= 0x5A;
        poser(d / "corrompu.flac", c);
        poser(d / "tronque.flac", flac.substr(0, flac.size() * 2 / 3));
        // STREAMINFO's 36-bit total of frames, all ones, in a 4 KB file.
        auto e = flac.substr(0, 4096);
        ASSERT_EQ(e.substr(0, 4), "fLaC");
        e[21] = (char) (e[21] | 0x0F);
        for (int i = 22; i < 26; ++i)
            e[(size_t) i] = (char) 0xFF;
        poser(d / "enorme.flac", e);
    }
    d.chemin().getChildFile("bon.flac").deleteFile();

    struct Cas
    {
        const char* entree;
        bool permettre;
        int code;
        const char* message;  // on standard error when failing, else on standard output
        int trames;           // frames in the output; -1: no output
    };
    const Cas cas[] = {
        {"tronque.wav", false, 1,
         "tronque.wav: truncated: 0.04 s of 1042 s present (--allow-truncated renders what is there)", -1},
        {"tronque.wav", true, 0, "note: tronque.wav is truncated: rendered the 0.04 s of 1042 s present", 2000},
        {"flux-ff.wav", false, 0, "wrote out.wav (WAV, 48000 Hz, 1 channel, 16 bit, 0.04 s)", 2000},
        {"flux-zero.wav", false, 0, "wrote out.wav (WAV, 48000 Hz, 1 channel, 16 bit, 0.04 s)", 2000},
        {"rf64-enorme.wav", false, 1, "rf64-enorme.wav: truncated: 0.04 s of 24019198012643 s present", -1},
        {"rf64-flux.wav", false, 0, "wrote out.wav (WAV, 48000 Hz, 1 channel, 16 bit, 0.04 s)", 2000},
        {"cue.wav", false, 1, "cue.wav: damaged: its 'cue ' chunk claims 16000000 bytes where 16 remain", -1},
        {"smpl.wav", false, 1, "smpl.wav: damaged: its 'smpl' chunk claims 64000000 bytes where", -1},
        {"bext.wav", false, 1, "bext.wav: damaged: its 'bext' chunk claims 2147483632 bytes where 602 remain", -1},
        {"bext.wav", true, 1, "bext.wav: damaged: its 'bext' chunk claims", -1},
        {"court.aiff", false, 1, "court.aiff: damaged: its 'COMM' chunk claims 18 bytes where 10 remain", -1},
        {"5mhz.wav", false, 1, "5mhz.wav: a sample rate of 5000000 Hz, which the engine does not run at", -1},
        {"corrompu.flac", false, 1, "corrompu.flac: damaged: ", -1},
        {"corrompu.flac", true, 0, "note: corrompu.flac is damaged: ", -2},
        {"tronque.flac", false, 1, "tronque.flac: truncated: ", -1},
        {"tronque.flac", true, 0, "note: tronque.flac is truncated: ", -2},
        {"enorme.flac", false, 1, "enorme.flac: truncated: ", -1},
    };
    const auto entrees = d.noms();
    for (const auto& c : cas)
    {
        SCOPED_TRACE(juce::String(c.entree) + (c.permettre ? " --allow-truncated" : ""));
        juce::StringArray a{c.entree, "out.wav"};
        if (c.permettre)
            a.add("--allow-truncated");
        const auto e = executer(d.chemin(), a, 1000000);
        EXPECT_EQ(e.code, c.code) << e.erreurs;
        if (c.code == 0)
        {
            EXPECT_EQ(e.erreurs, "");
            EXPECT_NE(e.sortie.find(c.message), std::string::npos) << e.sortie;
            const auto sortie = lire(d / "out.wav");
            if (c.trames >= 0)
                EXPECT_EQ(sortie.echantillons.getNumSamples(), c.trames);
            else
            {
                // Rendered up to the damage: some, not all.
                EXPECT_GT(sortie.echantillons.getNumSamples(), 0);
                EXPECT_LT(sortie.echantillons.getNumSamples(), 3 * 48000);
            }
            EXPECT_TRUE((d / "out.wav").deleteFile());
        }
        else
        {
            EXPECT_EQ(e.sortie, "");
            EXPECT_EQ(e.erreurs.rfind("ombrelle-render: ", 0), 0u) << e.erreurs;
            EXPECT_NE(e.erreurs.find(c.message), std::string::npos) << e.erreurs;
            EXPECT_EQ(std::count(e.erreurs.begin(), e.erreurs.end(), '\n'), 1) << e.erreurs;
        }
        EXPECT_EQ(d.noms(), entrees);
    }
}

// A FLAC frame that the decoder rejects is named with its place in the file.
TEST(Integrite, TrameFlacRejeteeEtSaPosition)
{
    Dossier d;
    ecrire(d / "bon.flac", basse(1, 48000.0, 3.0), 48000.0, 16);
    auto c = contenu(d / "bon.flac");
    c[c.size() / 2] ^= 0x01;  // one bit, in the middle of a frame
    poser(d / "in.flac", c);
    const auto e = executer(d.chemin(), {"in.flac", "out.flac"});
    EXPECT_EQ(e.code, 1);
    const std::regex ligne(
        "ombrelle-render: in\\.flac: damaged: .* at ([0-9.]+) s \\(--allow-truncated renders what is there\\)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(e.erreurs, m, ligne)) << e.erreurs;
    const double t = std::stod(m[1].str());
    EXPECT_GT(t, 0.5);
    EXPECT_LT(t, 2.5);
    EXPECT_FALSE((d / "out.flac").exists());
}

// A 32-bit integer WAV comes out as 32-bit integers, WAV or AIFF.
TEST(Integrite, EntiersTrenteDeuxBits)
{
    constexpr double fs = 44100.0;
    const auto source = basse(2, fs, 0.5);
    Octets o;
    const int n = source.getNumSamples();
    o.id("RIFF").le32((std::uint32_t)(36 + n * 8)).id("WAVE");
    o.id("fmt ").le32(16).le16(1).le16(2).le32((std::uint32_t) fs).le32((std::uint32_t) fs * 8).le16(8).le16(32);
    o.id("data").le32((std::uint32_t) n * 8);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            o.le32((std::uint32_t)(std::int32_t) std::lround(source.getSample(c, i) * 2147483647.0));
    Dossier d;
    poser(d / "in.wav", o.b);
    const auto entree = lire(d / "in.wav");
    ASSERT_EQ(entree.bits, 32);
    ASSERT_FALSE(entree.flottant);
    const auto attendu = parLeMoteur(entree.echantillons, fs, 512, {});

    for (const char* nom : {"out.wav", "out.aiff"})
    {
        SCOPED_TRACE(nom);
        const auto e = executer(d.chemin(), {"in.wav", nom});
        ASSERT_EQ(e.code, 0) << e.erreurs;
        EXPECT_NE(e.sortie.find(", 32 bit, 0.50 s)"), std::string::npos) << e.sortie;
        const auto sortie = lire(d / nom);
        EXPECT_EQ(sortie.bits, 32);
        EXPECT_FALSE(sortie.flottant);
        ASSERT_EQ(sortie.echantillons.getNumSamples(), n);
        double ecart = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ecart =
                    std::max(ecart, (double) std::abs(sortie.echantillons.getSample(c, i) - attendu.getSample(c, i)));
        EXPECT_LT(ecart, 1e-6);
    }
}

// The summary says on which side of the input the harmonics sit, with a
// positive figure, from its own two figures.
TEST(Integrite, PlaceDesHarmoniques)
{
    struct Cas
    {
        double entree, harmoniques;
        const char* texte;
    };
    const Cas cas[] = {
        {-9.0, 0.2, "the harmonics sit 9.2 dB above the input"},
        {-8.0, -20.0, "the harmonics sit 12.0 dB under the input"},
        {-12.34, -12.36, "the harmonics sit level with the input"},
        {-150.0, -20.0, ""},
        {-20.0, -150.0, ""},
    };
    for (const auto& c : cas)
        EXPECT_EQ(corvide::rendu::placeHarmoniques(c.entree, c.harmoniques), c.texte)
            << c.entree << " " << c.harmoniques;

    // And the program agrees with its own figures, at hard and gentle settings.
    Dossier d;
    ecrire(d / "in.wav", signal(1, 48000.0, 1.0, [](int, double t) { return 0.05 * std::sin(2.0 * pi * 55.0 * t); }),
           48000.0, 24);
    const std::regex ligne("added harmonics: (-?[0-9.]+) dBFS mean, .* input (-?[0-9.]+) dBFS mean, so the harmonics "
                           "sit ([0-9.]+) dB (above|under) the input");
    std::map<std::string, int> vus;
    for (const auto& reglages : {juce::StringArray{"--drive", "100", "--harmonics", "12"},
                                 juce::StringArray{"--drive", "10", "--harmonics", "-20"}})
    {
        auto a = reglages;
        a.addArray(juce::StringArray{"in.wav", "out.wav"});
        const auto e = executer(d.chemin(), a);
        ASSERT_EQ(e.code, 0) << e.erreurs;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(e.sortie, m, ligne)) << e.sortie;
        const double harmoniques = std::stod(m[1].str()), entree = std::stod(m[2].str()), ecart = std::stod(m[3].str());
        EXPECT_NEAR(ecart, std::abs(harmoniques - entree), 0.11) << e.sortie;
        EXPECT_EQ(m[4].str(), harmoniques > entree ? "above" : "under") << e.sortie;
        ++vus[m[4].str()];
    }
    EXPECT_EQ(vus["above"], 1);
    EXPECT_EQ(vus["under"], 1);
}

// The report into a folder where nothing can be created: refused before the
// render, and the audio output is not written either.
TEST(Integrite, RapportImpossibleAvantLeRendu)
{
    Dossier d;
    ecrire(d / "in.wav", basse(1, 48000.0, 0.5), 48000.0, 16);
    const auto e = executer(d.chemin(), {"in.wav", "out.wav", "--report", "/proc/spectre.png"});
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(e.erreurs.find("ombrelle-render: /proc/spectre.png: cannot create a file in /proc"), std::string::npos)
        << e.erreurs;
    EXPECT_EQ(d.noms(), juce::StringArray({"in.wav"}));
    EXPECT_FALSE(juce::File("/proc/spectre.png").exists());
}

// Every signal that ends a program in a terminal or a batch stops the render
// with one line and leaves nothing behind.
TEST(Integrite, SignauxNeLaissentRien)
{
    Dossier d;
    // Long enough, in small blocks, for the signal to find the render at work.
    ecrire(d / "in.wav", basse(2, 48000.0, 60.0), 48000.0, 16);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
    {
        SCOPED_TRACE(strsignal(signal));
        const auto erreurs = d.chemin().getSiblingFile(d.chemin().getFileName() + ".err");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            if (chdir(d.chemin().getFullPathName().toRawUTF8()) != 0)
                _exit(120);
            const int err = open(erreurs.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            execl(OMBRELLE_RENDER, OMBRELLE_RENDER, "in.wav", "out.wav", "--block", "16", "--report", "r.png",
                  (char*) nullptr);
            _exit(121);
        }
        // Once the temporary files exist, the render is at work.
        bool auTravail = false;
        for (int i = 0; i < 3000 && !auTravail; ++i)
        {
            auTravail = d.noms().size() > 1;
            if (!auTravail)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(auTravail);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, signal);
        int statut = 0;
        ASSERT_EQ(waitpid(pid, &statut, 0), pid);
        EXPECT_TRUE(WIFEXITED(statut)) << "ended by signal " << (WIFSIGNALED(statut) ? WTERMSIG(statut) : 0);
        if (WIFEXITED(statut))
        {
            EXPECT_EQ(WEXITSTATUS(statut), 1);
        }
        EXPECT_EQ(erreurs.loadFileAsString(), "ombrelle-render: interrupted\n");
        erreurs.deleteFile();
        EXPECT_EQ(d.noms(), juce::StringArray({"in.wav"}));
    }
}

// A temporary file of this program more than a day old was left by a run
// that was killed outright: the next run in that folder removes it and says
// so. Younger ones, and other programs' files, stay.
TEST(Integrite, TemporairesAbandonnes)
{
    Dossier d;
    ecrire(d / "in.wav", basse(1, 48000.0, 0.2), 48000.0, 16);
    const auto ancien = juce::Time::getCurrentTime() - juce::RelativeTime::days(2);
    for (const char* nom : {".out.wav.ombrelle-render-0123abcd.part", ".autre.wav.ombrelle-render-89abcdef.part",
                            ".out.wav.0123abcd.part", ".out.wav.ombrelle-render-0123abcd.part.garde"})
    {
        ASSERT_TRUE((d / nom).replaceWithText("restes"));
        if (juce::String(nom) != ".autre.wav.ombrelle-render-89abcdef.part")
        {
            ASSERT_TRUE((d / nom).setLastModificationTime(ancien));
        }
    }
    const auto e = executer(d.chemin(), {"in.wav", "out.wav"});
    ASSERT_EQ(e.code, 0) << e.erreurs;
    EXPECT_NE(e.sortie.find(("note: removed " + (d / ".out.wav.ombrelle-render-0123abcd.part").getFullPathName()
                             + ", left by a run of ombrelle-render that stopped more than a day ago\n")
                                .toStdString()),
              std::string::npos)
        << e.sortie;
    EXPECT_EQ(d.noms(), juce::StringArray({".autre.wav.ombrelle-render-89abcdef.part", ".out.wav.0123abcd.part",
                                           ".out.wav.ombrelle-render-0123abcd.part.garde", "in.wav", "out.wav"}));
}

namespace
{
// A destination that keeps what is written in memory and puts it in its file
// when closed, unless told to fail: at the `fois`-th write that touches byte
// `octet`, or at the closing. It counts how often each of the first bytes is
// written, to find the header's rewrite.
class DestinationEssai final : public corvide::fichiers::Destination
{
public:
    DestinationEssai(juce::File f, std::int64_t o, int n, bool fermetureRatee, std::map<std::int64_t, int>* c)
        : fichier(std::move(f)), octet(o), fois(n), rateALaFermeture(fermetureRatee), touches(c)
    {
        fichier.create();
    }

    std::string octets;

protected:
    bool ecrireA(std::int64_t position, const void* donnees, std::int64_t n, juce::String& raison) override
    {
        if (touches != nullptr)
            for (std::int64_t i = position; i < std::min<std::int64_t>(position + n, 64); ++i)
                ++(*touches)[i];
        if (position <= octet && octet < position + n && ++vus == fois)
        {
            raison = "No space left on device";
            return false;
        }
        if ((std::int64_t) octets.size() < position + n)
            octets.resize((size_t) (position + n));
        std::memcpy(&octets[(size_t) position], donnees, (size_t) n);
        return true;
    }

    bool fermer(juce::String& raison) override
    {
        if (rateALaFermeture)
        {
            raison = "Input/output error";
            return false;
        }
        return fichier.replaceWithData(octets.data(), octets.size());
    }

private:
    juce::File fichier;
    std::int64_t octet;
    int fois, vus = 0;
    bool rateALaFermeture;
    std::map<std::int64_t, int>* touches;
};

struct Rendu
{
    bool reussi = false;
    juce::String erreur;
    bool rendu = false;  // whether the render began
};

// Renders in.wav of `d` to `sortie` in this process, each file created
// through `ouverture`.
Rendu rendreAvec(const Dossier& d, const char* sortie, const char* rapport,
                 corvide::fichiers::Sorties::Ouverture ouverture,
                 corvide::fichiers::Sorties::Deplacement deplacement = {}, std::function<void()> pendantLeRendu = {})
{
    corvide::rendu::Parametres p;
    corvide::rendu::Commande c;
    c.entree = (d / "in.wav").getFullPathName();
    c.sortie = (d / sortie).getFullPathName();
    if (rapport != nullptr)
        c.rapport = (d / rapport).getFullPathName();
    corvide::rendu::Suivi suivi;
    suivi.ouverture = std::move(ouverture);
    suivi.deplacement = std::move(deplacement);
    Rendu r;
    suivi.progression = [&](const char* etape, double) {
        const bool debut = !r.rendu && juce::String(etape) == "rendering";
        r.rendu = r.rendu || debut;
        if (debut && pendantLeRendu)
            pendantLeRendu();
    };
    corvide::rendu::Bilan bilan;
    r.reussi = corvide::rendu::rendre(c, p, bilan, r.erreur, suivi);
    return r;
}
}  // namespace

// A write that fails anywhere, the header rewritten at the end and the final
// flush included, fails the render and leaves nothing. The places are found
// from a clean render of the same file: near the start, in the middle, in the
// last buffer, in the header's rewrite, at the closing.
TEST(Integrite, EcritureRateeOuQueCeSoit)
{
    Dossier d;
    ecrire(d / "in.wav", basse(2, 48000.0, 1.0), 48000.0, 16);
    for (const char* nom : {"out.wav", "out.aiff", "out.flac"})
    {
        SCOPED_TRACE(nom);
        std::map<std::int64_t, int> touches;
        std::int64_t taille = 0;
        {
            const auto r = rendreAvec(d, nom, nullptr, [&](const juce::File& f, juce::String&) {
                auto dest = std::make_unique<DestinationEssai>(f, -1, 0, false, &touches);
                return dest;
            });
            ASSERT_TRUE(r.reussi) << r.erreur;
            taille = (d / nom).getSize();
            EXPECT_TRUE((d / nom).deleteFile());
        }
        ASSERT_GT(taille, 10000);
        // The header: the first byte written twice, the length being known
        // only at the end.
        std::int64_t entete = -1;
        for (const auto& [o, n] : touches)
            if (n >= 2 && entete < 0)
                entete = o;
        ASSERT_GE(entete, 0);

        struct Cas
        {
            const char* ou;
            std::int64_t octet;
            int fois;
            bool fermeture;
        };
        const Cas cas[] = {
            {"near the start", 10, 1, false},
            {"in the middle", taille / 2, 1, false},
            {"in the last buffer", taille - 10, 1, false},
            {"in the header's rewrite", entete, 2, false},
            {"at the closing", -1, 0, true},
        };
        for (const auto& c : cas)
        {
            SCOPED_TRACE(c.ou);
            const auto r = rendreAvec(d, nom, nullptr, [&](const juce::File& f, juce::String&) {
                return std::make_unique<DestinationEssai>(f, c.octet, c.fois, c.fermeture, nullptr);
            });
            EXPECT_FALSE(r.reussi);
            EXPECT_TRUE(r.erreur.startsWith((d / nom).getFullPathName() + ": writing failed: ")) << r.erreur;
            EXPECT_EQ(d.noms(), juce::StringArray({"in.wav"}));
        }
    }
}

// The report is an output like the audio: checked before the render, and
// when it cannot be written the audio output is not moved into place either.
TEST(Integrite, RapportEtSortieEnsemble)
{
    Dossier d;
    ecrire(d / "in.wav", basse(1, 48000.0, 0.5), 48000.0, 16);
    {
        const auto r = rendreAvec(
            d, "out.wav", "spectre.png",
            [](const juce::File& f, juce::String& raison) -> std::unique_ptr<corvide::fichiers::Destination> {
                if (f.getFileName().startsWith(".spectre.png."))
                {
                    raison = "Read-only file system";
                    return nullptr;
                }
                return std::make_unique<DestinationEssai>(f, -1, 0, false, nullptr);
            });
        EXPECT_FALSE(r.reussi);
        EXPECT_TRUE(r.erreur.contains("spectre.png: cannot create a file in ")) << r.erreur;
        EXPECT_TRUE(r.erreur.endsWith(" (Read-only file system)")) << r.erreur;
        EXPECT_FALSE(r.rendu);
        EXPECT_EQ(d.noms(), juce::StringArray({"in.wav"}));
    }
    {
        const auto r = rendreAvec(d, "out.wav", "spectre.png", [](const juce::File& f, juce::String&) {
            const bool image = f.getFileName().startsWith(".spectre.png.");
            return std::make_unique<DestinationEssai>(f, image ? 100 : -1, 1, false, nullptr);
        });
        EXPECT_FALSE(r.reussi);
        EXPECT_TRUE(r.erreur.contains("spectre.png: writing failed: No space left on device")) << r.erreur;
        EXPECT_TRUE(r.rendu);
        EXPECT_EQ(d.noms(), juce::StringArray({"in.wav"}));
    }
    {
        const auto r = rendreAvec(d, "out.wav", "spectre.png", {});
        EXPECT_TRUE(r.reussi) << r.erreur;
        EXPECT_EQ(d.noms(), juce::StringArray({"in.wav", "out.wav", "spectre.png"}));
    }
}

// Moving the finished files into place is all or nothing: when a later move
// fails, or a target turned into a folder during the render, every target
// holds what it held before and nothing of the run is left.
TEST(Integrite, DeplacementToutOuRien)
{
    const auto renommer = [](const juce::File& de, const juce::File& vers) {
        return std::rename(de.getFullPathName().toRawUTF8(), vers.getFullPathName().toRawUTF8()) == 0;
    };
    // Fails the n-th move (from 1), and only that one.
    const auto rateLe = [renommer](int n) {
        auto compte = std::make_shared<int>(0);
        return corvide::fichiers::Sorties::Deplacement(
            [=](const juce::File& de, const juce::File& vers) { return ++*compte != n && renommer(de, vers); });
    };

    struct Cas
    {
        const char* nom;
        bool anciens;  // whether out.wav and spectre.png exist before the run
        corvide::fichiers::Sorties::Deplacement deplacement;
        bool dossierPendantLeRendu;  // spectre.png becomes a folder while rendering
        const char* message;
    };
    const Cas cas[] = {
        {"the second move fails, over earlier files", true, rateLe(2), false,
         "cannot move the finished file into place"},
        {"the second move fails, new files", false, rateLe(2), false, "cannot move the finished file into place"},
        {"the first move fails", true, rateLe(1), false, "cannot move the finished file into place"},
        {"a folder at the report's name", true, {}, true, "spectre.png: is a folder"},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        Dossier d;
        ecrire(d / "in.wav", basse(1, 48000.0, 0.5), 48000.0, 16);
        if (c.anciens)
        {
            ASSERT_TRUE((d / "out.wav").replaceWithText("ancien audio"));
            ASSERT_TRUE((d / "spectre.png").replaceWithText("ancienne image"));
        }
        const auto r = rendreAvec(d, "out.wav", "spectre.png", {}, c.deplacement, [&] {
            if (!c.dossierPendantLeRendu)
                return;
            (d / "spectre.png").deleteFile();
            (d / "spectre.png").createDirectory();
        });
        EXPECT_FALSE(r.reussi);
        EXPECT_TRUE(r.erreur.contains(c.message)) << r.erreur;
        if (c.anciens)
        {
            EXPECT_EQ((d / "out.wav").loadFileAsString(), "ancien audio");
            if (!c.dossierPendantLeRendu)
            {
                EXPECT_EQ((d / "spectre.png").loadFileAsString(), "ancienne image");
            }
            EXPECT_EQ(d.noms(), juce::StringArray({"in.wav", "out.wav", "spectre.png"}));
        }
        else
        {
            EXPECT_EQ(d.noms(), juce::StringArray({"in.wav"}));
        }
    }

    // Over earlier files, every move succeeding: both replaced, nothing kept aside.
    Dossier d;
    ecrire(d / "in.wav", basse(1, 48000.0, 0.5), 48000.0, 16);
    ASSERT_TRUE((d / "out.wav").replaceWithText("ancien audio"));
    ASSERT_TRUE((d / "spectre.png").replaceWithText("ancienne image"));
    const auto r = rendreAvec(d, "out.wav", "spectre.png", {}, renommer);
    EXPECT_TRUE(r.reussi) << r.erreur;
    EXPECT_GT((d / "out.wav").getSize(), 1000);
    EXPECT_NE((d / "spectre.png").loadFileAsString(), "ancienne image");
    EXPECT_EQ(d.noms(), juce::StringArray({"in.wav", "out.wav", "spectre.png"}));
}
