// The bass analysis on synthesised captures, and its text helpers.
#include "autoadjust/Analyse.h"

#include "processor/Texte.h"
#include "tests/support/Captures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace corvide::autoreglage;
using corvide::essais::pi;
using corvide::textes::utf8;

namespace
{
const juce::String minus = utf8("\xe2\x88\x92");   // U+2212
const juce::String fleche = utf8("\xe2\x86\x92");  // U+2192
const juce::String pasDeBasse = utf8("pas de basse \xc3\xa0 enrichir sur cette piste");

float valeur(const Resultat& r, const char* id)
{
    for (const auto& [cle, v] : r.reglages)
        if (cle == id)
            return v;
    ADD_FAILURE() << "no setting " << id;
    return std::numeric_limits<float>::quiet_NaN();
}

// Energy of a sine's steady state through the filter, relative to its input.
double gainFiltre(double coin, double sr, double f)
{
    FiltreGrave filtre(coin, sr);
    const int n = static_cast<int>(sr);  // one second; the last half is measured
    double entree = 0.0, sortie = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = std::sin(2.0 * pi * f * i / sr);
        const double y = filtre.traiter(x);
        if (i >= n / 2)
        {
            entree += x * x;
            sortie += y * y;
        }
    }
    return std::sqrt(sortie / entree);
}
}  // namespace

TEST(TextesAnalyse, NomNoteParFrequence)
{
    struct Cas
    {
        double f;
        const char* nom;
    };
    const Cas cas[] = {
        {55.0, "La"},
        {440.0, "La"},
        {261.63, "Do"},
        {293.66, "R\xc3\xa9"},
        {311.13, "R\xc3\xa9#"},
        {30.87, "Si"},
        {58.27, "La#"},
        {41.2, "Mi"},
        {43.65, "Fa"},
        {46.25, "Fa#"},
        {49.0, "Sol"},
        {51.91, "Sol#"},
        {34.65, "Do#"},
        {5.0, "R\xc3\xa9#"},  // note -9: the modulo stays positive
        {56.6, "La"},
        {56.7, "La#"},  // 56.64 Hz is half a semitone above La
        {0.0, ""},
        {-55.0, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
    };
    for (const auto& c : cas)
        EXPECT_EQ(nomNote(c.f), utf8(c.nom)) << c.f;
}

TEST(TextesAnalyse, TexteDbSigneVirguleEtArrondi)
{
    struct Cas
    {
        double db;
        const char* signe;  // "-" stands for the minus sign
        const char* nombre;
    };
    const Cas cas[] = {
        {-4.46, "-", "4,5"}, {3.0, "+", "3"},    {0.03, "", "0"},   {-0.05, "-", "0,1"},  {0.05, "+", "0,1"},
        {0.04, "", "0"},     {-0.04, "", "0"},   {0.0, "", "0"},    {-2.25, "-", "2,3"},  {2.25, "+", "2,3"},
        {0.95, "+", "1"},    {9.96, "+", "10"},  {12.0, "+", "12"}, {-29.9, "-", "29,9"}, {-14.0, "-", "14"},
        {1.04, "+", "1"},    {-0.045, "-", "0"},  // a sign without a tenth to show
    };
    for (const auto& c : cas)
    {
        const juce::String signe = juce::String(c.signe) == "-" ? minus : juce::String(c.signe);
        EXPECT_EQ(texteDb(c.db), signe + c.nombre + " dB") << c.db;
    }
}

TEST(FiltreGrave, PasseBasLinkwitzRiley)
{
    const double sr = 48000.0;
    EXPECT_NEAR(gainFiltre(150.0, sr, 20.0), 1.0, 1e-3);
    EXPECT_NEAR(gainFiltre(150.0, sr, 150.0), 0.5, 1e-3);  // -6 dB at the corner
    EXPECT_LT(gainFiltre(150.0, sr, 1200.0), 3e-4);        // 24 dB per octave
    // At a low rate the corner is held at 0.45 x the rate.
    EXPECT_NEAR(gainFiltre(150.0, 200.0, 90.0), 0.5, 2e-3);
}

TEST(PartDeGrave, PartDeLEnergieSous150Hz)
{
    const double sr = 48000.0;
    EXPECT_GT(partDeGrave(corvide::essais::captureSinus(2, sr, 1.0, 50.0), sr), 0.95);
    EXPECT_LT(partDeGrave(corvide::essais::captureSinus(2, sr, 1.0, 1000.0), sr), 0.001);

    juce::AudioBuffer<float> silence(2, 48000);
    silence.clear();
    EXPECT_EQ(partDeGrave(silence, sr), 0.0);
    silence.setSample(0, 0, 0.0f);  // not flagged as clear, still silent
    EXPECT_EQ(partDeGrave(silence, sr), 0.0);

    // Half bass, half treble: about half.
    const auto moitie = corvide::essais::signal(1, sr, 1.0, [](int, double t) {
        return 0.5 * std::sin(2.0 * pi * 50.0 * t) + 0.5 * std::sin(2.0 * pi * 3000.0 * t);
    });
    EXPECT_NEAR(partDeGrave(moitie, sr), 0.5, 0.02);

    // Only the first two channels count.
    auto trois = corvide::essais::captureSinus(3, sr, 1.0, 50.0);
    trois.copyFrom(2, 0, corvide::essais::captureSinus(1, sr, 1.0, 5000.0, 1.0), 0, 0, trois.getNumSamples());
    EXPECT_GT(partDeGrave(trois, sr), 0.95);
}

TEST(HauteurBasse, SinusSoutenus)
{
    struct Cas
    {
        double sr;
        double f;
    };
    const Cas cas[] = {{48000.0, 55.0},  {44100.0, 55.0}, {96000.0, 41.2}, {48000.0, 30.0},
                       {48000.0, 150.0}, {22050.0, 61.0}, {44100.0, 98.0}};
    for (const auto& c : cas)
        EXPECT_NEAR(hauteurBasse(corvide::essais::captureSinus(1, c.sr, 1.0, c.f), c.sr), c.f, 0.01 * c.f)
            << c.sr << " Hz, " << c.f << " Hz";
}

TEST(HauteurBasse, HorsDeLaPlageOuTropCourtRienTrouve)
{
    const double sr = 44100.0;
    // Below 29.1 Hz the period does not fit the lag search.
    EXPECT_EQ(hauteurBasse(corvide::essais::captureSinus(2, sr, 2.0, 20.0), sr), 0.0);
    EXPECT_EQ(hauteurBasse(corvide::essais::captureSinus(2, sr, 2.0, 24.0), sr), 0.0);

    // At 44.1 kHz the first frame needs 269 decimated samples (22 x 268 + 1
    // samples of capture); one sample less gives no frame at all.
    const auto longue = corvide::essais::captureSinus(1, sr, 1.0, 55.0);
    for (const auto& [n, trouve] : std::vector<std::pair<int, bool>>{{22 * 268, false}, {22 * 268 + 1, true}})
    {
        juce::AudioBuffer<float> court(1, n);
        court.copyFrom(0, 0, longue, 0, 0, n);
        const double f = hauteurBasse(court, sr);
        if (trouve)
        {
            EXPECT_NEAR(f, 55.0, 0.5) << n;
        }
        else
        {
            EXPECT_EQ(f, 0.0) << n;
        }
    }

    juce::AudioBuffer<float> vide(2, 0);
    EXPECT_EQ(hauteurBasse(vide, sr), 0.0);
    juce::AudioBuffer<float> silence(2, 44100);
    silence.clear();
    EXPECT_EQ(hauteurBasse(silence, sr), 0.0);
}

TEST(HauteurBasse, SourceMilieuOuGauche)
{
    const double sr = 48000.0;
    const auto s = [](double f, double a, double t) { return a * std::sin(2.0 * pi * f * t); };
    struct Cas
    {
        const char* quoi;
        std::function<double(int, double)> f;
        double attendu;
    };
    const Cas cas[] = {
        // The sides cancel in the sum, which keeps only a quiet 80 Hz: the
        // left channel alone is analysed.
        {"side-heavy", [&](int c, double t) { return c == 0 ? s(55, 0.5, t) : -s(55, 0.5, t) + s(80, 0.1, t); }, 55.0},
        // The mid signal carries enough: the 80 Hz of the left channel cancels
        // in it, and the bass of the right channel is what is analysed.
        {"mid", [&](int c, double t) { return c == 0 ? s(80, 0.2, t) : s(55, 0.8, t) - s(80, 0.2, t); }, 55.0},
    };
    for (const auto& c : cas)
        EXPECT_NEAR(hauteurBasse(corvide::essais::signal(2, sr, 1.0, c.f), sr), c.attendu, 0.5) << c.quoi;
}

TEST(HauteurBasse, GlissementsDOctaveTranchesParLEnergie)
{
    const double sr = 48000.0;
    // Alternating stretches of a bass and its octave. The note with the most
    // frame energy wins, and the average keeps only its own frames.
    struct Cas
    {
        double ampBas, ampHaut;
        double attendu;
    };
    const Cas cas[] = {{0.5, 0.3, 55.0}, {0.2, 0.5, 110.0}};
    for (const auto& c : cas)
    {
        const auto b = corvide::essais::signal(2, sr, 4.0, [&](int, double t) {
            const bool haut = std::fmod(t, 0.8) >= 0.5;  // 0.5 s low, 0.3 s an octave up
            return haut ? c.ampHaut * std::sin(2.0 * pi * 110.0 * t) : c.ampBas * std::sin(2.0 * pi * 55.0 * t);
        });
        EXPECT_NEAR(hauteurBasse(b, sr), c.attendu, 0.005 * c.attendu) << c.ampBas << " / " << c.ampHaut;
    }
}

TEST(ChercherHarmoniques, BornesEtBissection)
{
    struct Cas
    {
        const char* quoi;
        std::function<double(double)> niveau;
        double attendu;  // NaN: the crossing, to be checked below
    };
    const double croisement = std::numeric_limits<double>::quiet_NaN();
    const Cas cas[] = {
        {"loud even at -29.9", [](double h) { return h + 20.0; }, -29.9},
        {"just at target at -29.9", [](double h) { return h + 15.9; }, -29.9},
        {"quiet even at +12", [](double h) { return h - 30.0; }, 12.0},
        {"rising", [](double h) { return h - 9.53; }, croisement},
        {"falling", [](double h) { return -h - 20.0; }, croisement},
        {"steep", [](double h) { return 3.0 * h - 1.0; }, croisement},
    };
    for (const auto& c : cas)
    {
        int appels = 0;
        const double e = chercherHarmoniques([&](double h) {
            ++appels;
            return c.niveau(h);
        });
        if (!std::isnan(c.attendu))
        {
            EXPECT_EQ(e, c.attendu) << c.quoi;
            EXPECT_EQ(appels, 2) << c.quoi;
            continue;
        }
        EXPECT_EQ(appels, 12) << c.quoi;
        // A multiple of 0.1, and the nearest one to the crossing with the
        // target (the bisection leaves 41.9 / 1024 dB of doubt).
        EXPECT_NEAR(e * 10.0, std::round(e * 10.0), 1e-9) << c.quoi;
        EXPECT_LE(std::abs(c.niveau(e) + 14.0), std::abs(c.niveau(e) - c.niveau(e + 0.1)) * 0.5 + 0.05) << c.quoi;
    }
}

TEST(Analyser, SinusDe55HzReglagesEtTexte)
{
    const double sr = 48000.0;
    const auto capture = corvide::essais::captureSinus(2, sr, 3.0, 55.0);
    const Resultat r = analyser(capture, sr);
    ASSERT_TRUE(r.erreur.isEmpty()) << r.erreur;

    const std::vector<std::pair<juce::String, float>> attendus{
        {"drive", 45.0f}, {"frequence", 100.0f}, {"harmoniques", 0.0f}, {"caractere", 30.0f},
        {"sub", 0.0f},    {"ton", 4000.0f},      {"mix", 100.0f}};
    ASSERT_EQ(r.reglages.size(), attendus.size());
    for (size_t i = 0; i < attendus.size(); ++i)
    {
        EXPECT_EQ(r.reglages[i].first, attendus[i].first);
        if (attendus[i].first != "harmoniques")
        {
            EXPECT_EQ(r.reglages[i].second, attendus[i].second) << attendus[i].first;
        }
    }

    // Harmonics: found by bisection, a multiple of 0.1 inside the interval,
    // and the level it reaches sits within 0.1 dB of the target.
    const double e = valeur(r, "harmoniques");
    EXPECT_GT(e, -29.9);
    EXPECT_LT(e, 12.0);
    EXPECT_NEAR(e * 10.0, std::round(e * 10.0), 1e-4);
    corvide::traitement::Reglages reglages;
    reglages.drive = 45.0f;
    reglages.frequence = 100.0f;
    reglages.harmoniques = static_cast<float>(e);
    const double atteint = niveauAjoute(capture, sr, reglages);
    EXPECT_NEAR(atteint, -14.0, 0.1);

    EXPECT_EQ(r.texte, "Basse en La (55 Hz) : Frequency 100 Hz, Harmonics " + texteDb(e) + " " + fleche
                           + " harmoniques 14 dB sous la basse");

    // The same capture gives the same result.
    const Resultat encore = analyser(capture, sr);
    EXPECT_EQ(encore.texte, r.texte);
    EXPECT_EQ(encore.reglages, r.reglages);
}

TEST(Analyser, CroisementDApresLaFondamentale)
{
    const double sr = 48000.0;
    struct Cas
    {
        double f0;
        float frequence;
        const char* debut;
    };
    const Cas cas[] = {
        {30.0, 70.0f, "Basse en Si (30 Hz)"},          // 54 clamped to 70
        {61.0, 110.0f, "Basse en Si (61 Hz)"},         // 109.8 to the nearest 5
        {120.0, 180.0f, "Basse en Si (120 Hz)"},       // 216 clamped to 180
        {73.4, 130.0f, "Basse en R\xc3\xa9 (73 Hz)"},  // 132.1 to the nearest 5
    };
    for (const auto& c : cas)
    {
        const Resultat r = analyser(corvide::essais::captureSinus(1, sr, 1.5, c.f0), sr);
        ASSERT_TRUE(r.erreur.isEmpty()) << r.erreur;
        EXPECT_EQ(valeur(r, "frequence"), c.frequence) << c.f0;
        EXPECT_TRUE(r.texte.startsWith(utf8(c.debut) + " : Frequency " + juce::String(c.frequence, 0) + " Hz, "))
            << r.texte;
    }
}

TEST(Analyser, Note808AvecChuteDeHauteur)
{
    const double sr = 48000.0;
    // Every 1.5 s a note that falls from about 74 Hz to 49 Hz (Sol) within
    // some 50 ms and decays over a second, with a short click on the attack.
    double phase = 0.0;
    double dernier = -1.0;
    const auto capture = corvide::essais::signal(2, sr, 6.0, [&](int c, double t) {
        const double u = std::fmod(t, 1.5);
        if (c == 0 && t != dernier)
        {
            phase += 2.0 * pi * (49.0 + 25.0 * std::exp(-u / 0.015)) / sr;
            dernier = t;
        }
        const double clic = u < 0.002 ? 0.3 * (1.0 - u / 0.002) : 0.0;
        return 0.8 * std::exp(-u / 0.45) * std::sin(phase) + clic;
    });
    const Resultat r = analyser(capture, sr);
    ASSERT_TRUE(r.erreur.isEmpty()) << r.erreur;
    EXPECT_EQ(valeur(r, "frequence"), 90.0f);  // 49 x 1.8 = 88.2
    EXPECT_TRUE(r.texte.startsWith("Basse en Sol (49 Hz) : Frequency 90 Hz, Harmonics ")) << r.texte;
    EXPECT_TRUE(r.texte.endsWith(" harmoniques 14 dB sous la basse")) << r.texte;
    std::printf("808: %s\n", r.texte.toRawUTF8());
}

TEST(Analyser, GlissementsDOctave)
{
    const double sr = 48000.0;
    // A Mi bass (41.2 Hz) that slips an octave up for a third of the time,
    // more quietly; its second harmonic makes single frames ambiguous.
    const auto capture = corvide::essais::signal(2, sr, 4.5, [](int, double t) {
        const bool haut = std::fmod(t, 0.75) >= 0.5;
        const double f = haut ? 82.4 : 41.2;
        const double a = haut ? 0.3 : 0.6;
        return a * (std::sin(2.0 * pi * f * t) + 0.3 * std::sin(4.0 * pi * f * t));
    });
    EXPECT_NEAR(hauteurBasse(capture, sr), 41.2, 0.2);
    const Resultat r = analyser(capture, sr);
    ASSERT_TRUE(r.erreur.isEmpty()) << r.erreur;
    EXPECT_EQ(valeur(r, "frequence"), 75.0f);  // 41.2 x 1.8 = 74.2
    EXPECT_TRUE(r.texte.startsWith("Basse en Mi (41 Hz) : Frequency 75 Hz, ")) << r.texte;
    std::printf("octave slips: %s\n", r.texte.toRawUTF8());
}

TEST(Analyser, BasseHorsPlageSansNote)
{
    const double sr = 48000.0;
    // A 20 Hz sub: plenty of bass, no note in 29.1 .. 154.5 Hz. Its harmonics
    // fall under the 110 Hz crossover, so even the top level stays under the
    // target.
    const Resultat r = analyser(corvide::essais::captureSinus(2, sr, 2.0, 20.0), sr);
    ASSERT_TRUE(r.erreur.isEmpty()) << r.erreur;
    EXPECT_EQ(valeur(r, "frequence"), 110.0f);
    EXPECT_EQ(valeur(r, "harmoniques"), 12.0f);
    EXPECT_TRUE(r.texte.startsWith(utf8("Basse (note pas trouv\xc3\xa9"
                                        "e) : Frequency 110 Hz, Harmonics +12 dB ")
                                   + fleche + " harmoniques "))
        << r.texte;
}

TEST(Analyser, EchecsSansBasseOuSansSon)
{
    const double sr = 48000.0;
    juce::AudioBuffer<float> silence(2, 96000);
    silence.clear();
    juce::AudioBuffer<float> zeros(2, 96000);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::clear(zeros.getWritePointer(c), zeros.getNumSamples());
    auto nan = zeros;
    for (int i = 0; i < nan.getNumSamples(); ++i)
        nan.setSample(i % 2, i, std::numeric_limits<float>::quiet_NaN());

    struct Cas
    {
        const char* quoi;
        juce::AudioBuffer<float> capture;
        juce::String erreur;
    };
    const Cas cas[] = {
        {"treble only", corvide::essais::captureSinus(2, sr, 2.0, 1000.0), pasDeBasse},
        {"bass under 6.3 %",
         corvide::essais::signal(
             1, sr, 2.0,
             [](int, double t) { return 0.2 * std::sin(2.0 * pi * 55.0 * t) + std::sin(2.0 * pi * 2000.0 * t); }),
         pasDeBasse},
        {"flagged clear", silence, pasDeBasse},
        {"digital zeros", zeros, pasDeBasse},
        {"not numbers", nan, pasDeBasse},
        {"no sample", juce::AudioBuffer<float>(2, 0), "je n'ai rien entendu"},
        {"no channel", juce::AudioBuffer<float>(0, 0), "je n'ai rien entendu"},
    };
    for (const auto& c : cas)
    {
        const Resultat r = analyser(c.capture, sr);
        EXPECT_EQ(r.erreur, c.erreur) << c.quoi;
        EXPECT_TRUE(r.reglages.empty()) << c.quoi;
        EXPECT_TRUE(r.texte.isEmpty()) << c.quoi;
    }
}

TEST(Analyser, EchantillonsNonFinisCommeDuSilence)
{
    const double sr = 48000.0;
    auto propre = corvide::essais::captureSinus(2, sr, 1.0, 55.0);
    auto abime = propre;
    for (int i = 1000; i < propre.getNumSamples(); i += 4801)
    {
        abime.setSample(0, i, std::numeric_limits<float>::quiet_NaN());
        abime.setSample(1, i + 7, std::numeric_limits<float>::infinity());
        propre.setSample(0, i, 0.0f);
        propre.setSample(1, i + 7, 0.0f);
    }
    const Resultat attendu = analyser(propre, sr);
    const Resultat r = analyser(abime, sr);
    ASSERT_TRUE(r.erreur.isEmpty()) << r.erreur;
    EXPECT_EQ(r.reglages, attendu.reglages);
    EXPECT_EQ(r.texte, attendu.texte);
}

TEST(Analyser, FrequenceEchInvalideCommeLeMoteur)
{
    const auto capture = corvide::essais::captureSinus(1, 48000.0, 1.0, 55.0);
    const Resultat attendu = analyser(capture, 48000.0);
    const double hauteur = hauteurBasse(capture, 48000.0);
    // Above 4 MHz the engine runs at 48 kHz: the analysis hears what it hears.
    for (const double sr : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), std::nextafter(4.0e6, 5.0e6), 5.0e6, 1e300})
    {
        const Resultat r = analyser(capture, sr);
        EXPECT_EQ(r.reglages, attendu.reglages) << sr;
        EXPECT_EQ(r.texte, attendu.texte) << sr;
        EXPECT_EQ(r.erreur, attendu.erreur) << sr;
        EXPECT_EQ(hauteurBasse(capture, sr), hauteur) << sr;
    }

    // 4 MHz itself is a rate: the 55 Hz of a 48 kHz capture read at 4 MHz is
    // no bass.
    EXPECT_EQ(analyser(capture, 4.0e6).erreur, pasDeBasse);
}

// Called off, the analysis gives up with its reason and no settings, and an
// engine pass stops at its next block.
TEST(Analyser, AnnuleeAvantOuPendant)
{
    const double sr = 48000.0;
    const auto capture = corvide::essais::captureSinus(2, sr, 3.0, 55.0);
    const std::atomic<bool> annulee{true};
    const Resultat r = analyser(capture, sr, &annulee);
    EXPECT_EQ(r.erreur, corvide::textes::utf8(corvide::autoreglage::raisonAnnulee));
    EXPECT_TRUE(r.reglages.empty());
    EXPECT_TRUE(r.texte.isEmpty());

    corvide::traitement::Reglages reglages;
    const auto pleine =
        corvide::autoreglage::mesurerCanal(capture.getReadPointer(0), capture.getNumSamples(), sr, reglages);
    EXPECT_GT(pleine.entree, 0.0);
    const auto arretee =
        corvide::autoreglage::mesurerCanal(capture.getReadPointer(0), capture.getNumSamples(), sr, reglages, &annulee);
    EXPECT_EQ(arretee.entree, 0.0);
    EXPECT_EQ(arretee.difference, 0.0);
}

TEST(NiveauAjoute, MesureSansLaSortieEtSilence)
{
    const double sr = 48000.0;
    const auto capture = corvide::essais::captureSinus(2, sr, 1.0, 55.0);
    corvide::traitement::Reglages r;
    r.drive = 45.0f;
    r.frequence = 100.0f;
    const double reference = niveauAjoute(capture, sr, r);
    EXPECT_GT(reference, -40.0);
    EXPECT_LT(reference, 0.0);

    // The output gain is ignored; the harmonics level moves the result one
    // for one; harmonics off adds nothing (floored at 1e-30).
    r.sortie = -12.0f;
    EXPECT_DOUBLE_EQ(niveauAjoute(capture, sr, r), reference);
    r.harmoniques = -6.0f;
    EXPECT_NEAR(niveauAjoute(capture, sr, r), reference - 6.0, 0.01);
    r.harmoniques = -30.0f;
    EXPECT_LT(niveauAjoute(capture, sr, r), -200.0);

    // A mono capture measures the same as the same signal on both sides.
    r.harmoniques = 0.0f;
    EXPECT_NEAR(niveauAjoute(corvide::essais::captureSinus(1, sr, 1.0, 55.0), sr, r), reference, 1e-9);

    juce::AudioBuffer<float> silence(2, 4096);
    silence.clear();
    EXPECT_EQ(niveauAjoute(silence, sr, r), -300.0);
    EXPECT_EQ(niveauAjoute(juce::AudioBuffer<float>(1, 0), sr, r), -300.0);
}
