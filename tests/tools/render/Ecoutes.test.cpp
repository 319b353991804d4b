// --speaker: the input and the output through small-speaker models, their
// loudness at the same peak, the files to listen to, and the report's panels.

#include "tests/tools/render/Fichiers.h"

#include "engine/HautParleurs.h"
#include "tools/loudspeakers/Sonie.h"

using namespace corvide::essais;

namespace
{
double crete(const juce::AudioBuffer<float>& b)
{
    return corvide::ecoute::crete(b.getArrayOfReadPointers(), b.getNumChannels(), b.getNumSamples());
}

// `b` times `gain`, through the model.
juce::AudioBuffer<float> joue(const juce::AudioBuffer<float>& b, const char* modele, double fs, double gain)
{
    juce::AudioBuffer<float> x(b);
    x.applyGain((float) gain);
    corvide::ecoute::HautParleur hp(*corvide::ecoute::chercherModele(modele), fs);
    hp.traiter(x.getArrayOfWritePointers(), x.getNumChannels(), x.getNumSamples());
    return x;
}

double ecartMax(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 1e9;
    double m = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            m = std::max(m, (double) std::abs(a.getSample(c, i) - b.getSample(c, i)));
    return m;
}
}  // namespace

// What each speaker file holds, computed here from the input and the output
// the renderer wrote: the output brought to the input's peak, both through
// the model, both times the one gain that puts the louder on the input's
// peak. The printed figure is the comparison of those two signals.
TEST(Ecoutes, FichiersEtMesures)
{
    constexpr double fs = 48000.0;
    Dossier d;
    const auto source = basse(2, fs, 3.0);
    ecrire(d / "in.wav", source, fs, 32);  // float: the files hold the exact samples

    const auto e = executer(d.chemin(), {"in.wav", "out.wav", "--speaker", "phone,flat", "--report", "r.png"});
    ASSERT_EQ(e.code, 0) << e.erreurs;
    EXPECT_EQ(d.noms(), juce::StringArray({"in.wav", "out.flat.dry.wav", "out.flat.wet.wav", "out.phone.dry.wav",
                                           "out.phone.wet.wav", "out.wav", "r.png"}));

    const auto entree = lire(d / "in.wav").echantillons;
    const auto sortie = lire(d / "out.wav").echantillons;
    const double gain = crete(entree) / crete(sortie);
    ASSERT_GT(gain, 0.0);

    for (const char* nom : {"phone", "flat"})
    {
        const auto sec = joue(entree, nom, fs, 1.0), traite = joue(sortie, nom, fs, gain);
        const double commun = crete(entree) / std::max(crete(sec), crete(traite));
        const auto fSec = lire(d / (juce::String("out.") + nom + ".dry.wav").toRawUTF8());
        const auto fTraite = lire(d / (juce::String("out.") + nom + ".wet.wav").toRawUTF8());
        EXPECT_EQ(fSec.bits, 32);
        EXPECT_TRUE(fSec.flottant);
        juce::AudioBuffer<float> attenduSec(sec), attenduTraite(traite);
        attenduSec.applyGain((float) commun);
        attenduTraite.applyGain((float) commun);
        EXPECT_LT(ecartMax(fSec.echantillons, attenduSec), 1e-5) << nom;
        EXPECT_LT(ecartMax(fTraite.echantillons, attenduTraite), 1e-5) << nom;
        // The louder of the two sits on the input's peak.
        EXPECT_NEAR(std::max(crete(fSec.echantillons), crete(fTraite.echantillons)), crete(entree), 1e-5) << nom;

        corvide::rendu::ResultatHautParleur r;
        r.nom = nom;
        r.mesure = corvide::ecoute::comparer(*corvide::ecoute::chercherModele(nom), fs, entree.getArrayOfReadPointers(),
                                             sortie.getArrayOfReadPointers(), 2, entree.getNumSamples());
        ASSERT_TRUE(r.mesure.mesurable()) << nom;
        EXPECT_NE(e.sortie.find(r.ligne().toStdString() + "\n"), std::string::npos) << r.ligne() << "\n" << e.sortie;
    }
    // The control plays the input as it is.
    EXPECT_LT(ecartMax(lire(d / "out.flat.dry.wav").echantillons, entree), 1e-6);
    EXPECT_NE(e.sortie.find("phone: bass "), std::string::npos) << e.sortie;
    EXPECT_NE(e.sortie.find("wrote out.phone.dry.wav and out.phone.wet.wav"), std::string::npos) << e.sortie;

    const auto image = juce::ImageFileFormat::loadFrom(d / "r.png");
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 1200);
    EXPECT_EQ(image.getHeight(), 675 + 2 * corvide::rendu::hauteurPanneauHautParleur);
}

// A speaker's file that cannot be written is found before anything is
// rendered, and nothing is left behind; nor is the input ever overwritten.
TEST(Ecoutes, VerifiesAvantDeRendre)
{
    Dossier d;
    ecrire(d / "in.wav", basse(1, 44100.0, 1.0), 44100.0, 16);
    (d / "out.laptop.wet.wav").createDirectory();
    const auto e = executer(d.chemin(), {"in.wav", "out.wav", "--speaker", "phone,laptop"});
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(e.erreurs.find("out.laptop.wet.wav: is a folder"), std::string::npos) << e.erreurs;
    EXPECT_EQ(d.noms(), juce::StringArray({"in.wav", "out.laptop.wet.wav"}));

    ASSERT_TRUE((d / "in.wav").copyFileTo(d / "x.earbuds.dry.wav"));
    const auto f = executer(d.chemin(), {"x.earbuds.dry.wav", "x.wav", "--speaker", "earbuds"});
    EXPECT_EQ(f.code, 1);
    EXPECT_NE(f.erreurs.find("is the input file"), std::string::npos) << f.erreurs;
    EXPECT_EQ(d.noms(), juce::StringArray({"in.wav", "out.laptop.wet.wav", "x.earbuds.dry.wav"}));
}

// Stopped while the speakers play, the render leaves no file at all: the
// output waits for the speakers' files to be moved into place with them.
TEST(Ecoutes, InterrompuPendantLesHautParleurs)
{
    Dossier d;
    ecrire(d / "in.wav", basse(2, 48000.0, 2.0), 48000.0, 24);
    std::atomic<bool> arret{false};
    corvide::rendu::Suivi suivi;
    suivi.arret = &arret;
    bool vu = false;
    suivi.progression = [&](const char* etape, double) {
        if (juce::String(etape) == "speakers")
        {
            vu = true;
            arret.store(true);
        }
    };
    corvide::rendu::Parametres p;
    corvide::rendu::Commande c;
    c.entree = (d / "in.wav").getFullPathName();
    c.sortie = (d / "out.wav").getFullPathName();
    c.hautParleurs = {"phone"};
    corvide::rendu::Bilan bilan;
    juce::String erreur;
    EXPECT_FALSE(corvide::rendu::rendre(c, p, bilan, erreur, suivi));
    EXPECT_TRUE(vu);
    EXPECT_EQ(erreur, "interrupted");
    EXPECT_EQ(d.noms(), juce::StringArray({"in.wav"}));
}
