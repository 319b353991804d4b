// The program on real files: what it writes is the engine's output on the
// file's samples, block by block, in the input's own format.

#include "tests/tools/render/Fichiers.h"

#include "autoadjust/Analyse.h"

using namespace corvide::essais;

namespace
{
corvide::traitement::Reglages reglagesEssai()
{
    corvide::traitement::Reglages r;
    r.drive = 70.0f;
    r.frequence = 90.0f;
    r.harmoniques = 3.5f;
    r.caractere = 60.0f;
    r.sub = -2.5f;
    r.ton = 3000.0f;
    r.sortie = -1.5f;
    r.mix = 80.0f;
    return r;
}

const juce::StringArray optionsEssai{"--drive",     "70",   "--frequency", "90",   "--harmonics", "3.5",
                                     "--character", "60",   "--sub",       "-2.5", "--tone",      "3000",
                                     "--output",    "-1.5", "--mix",       "80"};

double ecartMax(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double e = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            e = std::max(e, (double) std::abs(a.getSample(c, i) - b.getSample(c, i)));
    return e;
}
}  // namespace

// For each format and depth, the output has the input's rate, channels and
// depth, and holds the engine's output on the samples the file holds: exact
// for float samples, within the last bit's rounding for integer ones.
TEST(Rendu, SortieEgaleAuMoteur)
{
    struct Cas
    {
        const char* entree;
        const char* sortie;
        int canaux, bits, taille;
        double fs;
        double tolerance;
    };
    const Cas cas[] = {
        {"in.wav", "out.wav", 2, 32, 512, 48000.0, 0.0},
        {"in.wav", "out.wav", 1, 32, 17, 44100.0, 0.0},
        {"in.wav", "out.wav", 2, 16, 64, 96000.0, 1.0 / 32768.0},
        {"in.aiff", "out.aif", 2, 24, 1000, 44100.0, 1.0 / 8388608.0},
        {"in.flac", "out.flac", 1, 24, 512, 48000.0, 1.0 / 8388608.0},
        {"in.flac", "out.wav", 2, 16, 333, 22050.0, 1.0 / 32768.0},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(juce::String(c.entree) + " -> " + c.sortie + ", " + juce::String(c.canaux) + " ch, "
                     + juce::String(c.bits) + " bit, block " + juce::String(c.taille));
        Dossier d;
        ecrire(d / c.entree, basse(c.canaux, c.fs, 1.5), c.fs, c.bits);
        const auto avant = (d / c.entree).loadFileAsString();
        auto arguments = optionsEssai;
        arguments.addArray(juce::StringArray{c.entree, c.sortie, "--block", juce::String(c.taille)});

        const auto e = executer(d.chemin(), arguments);
        ASSERT_EQ(e.code, 0) << e.erreurs;
        EXPECT_EQ(e.erreurs, "");  // no progress bar when standard error is no terminal

        const auto entree = lire(d / c.entree);
        const auto sortie = lire(d / c.sortie);
        ASSERT_EQ(sortie.echantillons.getNumChannels(), c.canaux);
        ASSERT_EQ(sortie.echantillons.getNumSamples(), entree.echantillons.getNumSamples());
        EXPECT_EQ(sortie.fs, c.fs);
        EXPECT_EQ(sortie.bits, c.bits);
        EXPECT_EQ(sortie.flottant, c.bits == 32);

        const auto attendu = parLeMoteur(entree.echantillons, c.fs, c.taille, reglagesEssai());
        EXPECT_LE(ecartMax(sortie.echantillons, attendu), c.tolerance);
        // And the effect did something.
        EXPECT_GT(ecartMax(attendu, entree.echantillons), 0.01);

        EXPECT_EQ((d / c.entree).loadFileAsString(), avant);
        EXPECT_EQ(d.noms(), juce::StringArray({c.entree, c.sortie}));
    }
}

// With --auto the analysis hears the first six seconds of sound, skipping
// silent blocks, and its settings are rendered; Output and the settings given
// on the command line are kept.
TEST(Rendu, AutoEcouteLesSixPremieresSecondesDeSon)
{
    constexpr double fs = 48000.0;
    constexpr int taille = 512;
    Dossier d;
    // 1.2 s of silence, then a 55 Hz bass for 8 s.
    const auto source = signal(2, fs, 9.2, [](int, double t) {
        return t < 1.2 ? 0.0 : 0.4 * std::sin(2.0 * pi * 55.0 * (t - 1.2)) * (1.0 - 0.05 * (t - 1.2));
    });
    ecrire(d / "in.wav", source, fs, 32);

    const auto e = executer(d.chemin(), {"in.wav", "out.wav", "--auto", "--output", "-6", "--mix", "90"});
    ASSERT_EQ(e.code, 0) << e.erreurs;

    // The capture starts with the first block whose peak reaches 0.001.
    const int premier = (int) std::lround(1.2 * fs) / taille * taille;
    juce::AudioBuffer<float> capture(2, (int) std::ceil(6.0 * fs));
    for (int c = 0; c < 2; ++c)
        capture.copyFrom(c, 0, source, c, premier, capture.getNumSamples());
    const auto resultat = corvide::autoreglage::analyser(capture, fs);
    ASSERT_TRUE(resultat.erreur.isEmpty()) << resultat.erreur;
    EXPECT_NE(e.sortie.find(("Auto: " + resultat.texte + "\n").toStdString()), std::string::npos) << e.sortie;
    EXPECT_TRUE(resultat.texte.startsWith(utf8("Basse en La (55 Hz)"))) << resultat.texte;

    corvide::rendu::Parametres p;
    for (const auto& [id, v] : resultat.reglages)
        p.regler(id, v);
    p.regler("sortie", -6.0f);
    p.regler("mix", 90.0f);
    EXPECT_NE(e.sortie.find(("settings: " + p.texte() + "\n").toStdString()), std::string::npos) << e.sortie;

    const auto sortie = lire(d / "out.wav");
    const auto attendu = parLeMoteur(source, fs, taille, p.pourMoteur());
    EXPECT_EQ(ecartMax(sortie.echantillons, attendu), 0.0);
}

// Samples that are not finite are rendered as silence and counted; an empty
// file gives an empty file; the report is a picture of the spectra.
TEST(Rendu, EchantillonsNonFinisFichierVideEtRapport)
{
    constexpr double fs = 48000.0;
    Dossier d;
    auto source = basse(2, fs, 1.0);
    source.setSample(0, 1000, std::numeric_limits<float>::quiet_NaN());
    source.setSample(1, 2000, std::numeric_limits<float>::infinity());
    ecrire(d / "in.wav", source, fs, 32);

    const auto e = executer(d.chemin(), {"in.wav", "out.wav", "--report", "spectre.png"});
    ASSERT_EQ(e.code, 0) << e.erreurs;
    EXPECT_NE(e.sortie.find("note: 2 input samples were not finite"), std::string::npos) << e.sortie;
    EXPECT_NE(e.sortie.find("added harmonics: "), std::string::npos) << e.sortie;

    source.setSample(0, 1000, 0.0f);
    source.setSample(1, 2000, 0.0f);
    const auto sortie = lire(d / "out.wav");
    EXPECT_EQ(ecartMax(sortie.echantillons, parLeMoteur(source, fs, 512, {})), 0.0);

    const auto image = juce::ImageFileFormat::loadFrom(d / "spectre.png");
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 1200);
    EXPECT_EQ(image.getHeight(), 675);

    ecrire(d / "vide.flac", juce::AudioBuffer<float>(1, 0), fs, 16);
    const auto v = executer(d.chemin(), {"vide.flac", "vide-out.flac", "--quiet"});
    ASSERT_EQ(v.code, 0) << v.erreurs;
    EXPECT_EQ(v.sortie, "");
    const auto vide = lire(d / "vide-out.flac");
    EXPECT_EQ(vide.echantillons.getNumChannels(), 1);
    EXPECT_EQ(vide.echantillons.getNumSamples(), 0);
}

// Stopped half-way, the render leaves neither the output nor its temporary
// file behind.
TEST(Rendu, InterrompuNeLaisseRien)
{
    Dossier d;
    ecrire(d / "in.wav", basse(2, 48000.0, 2.0), 48000.0, 24);
    std::atomic<bool> arret{false};
    corvide::rendu::Suivi suivi;
    suivi.arret = &arret;
    int blocs = 0;
    suivi.progression = [&](const char*, double) {
        if (++blocs == 20)
            arret.store(true);
    };
    corvide::rendu::Parametres p;
    corvide::rendu::Commande c;
    c.entree = (d / "in.wav").getFullPathName();
    c.sortie = (d / "out.wav").getFullPathName();
    c.rapport = (d / "out.png").getFullPathName();
    corvide::rendu::Bilan bilan;
    juce::String erreur;
    EXPECT_FALSE(corvide::rendu::rendre(c, p, bilan, erreur, suivi));
    EXPECT_EQ(erreur, "interrupted");
    EXPECT_EQ(blocs, 20);
    EXPECT_EQ(d.noms(), juce::StringArray({"in.wav"}));
}
