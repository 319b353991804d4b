// The loudness measure and the comparison at equal peak.

#include "tools/loudspeakers/Sonie.h"
#include "engine/Constantes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace corvide::ecoute;

namespace
{
using corvide::traitement::pi;

std::vector<float> sinus(double f, double amplitude, double fs, double secondes)
{
    std::vector<float> x((size_t) std::lround(fs * secondes));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (amplitude * std::sin(2.0 * pi * f * (double) i / fs));
    return x;
}

double sonie(const std::vector<std::vector<float>>& canaux, double fs, int bloc)
{
    Sonie s((int) canaux.size(), fs);
    const long n = (long) canaux[0].size();
    for (long debut = 0; debut < n; debut += bloc)
    {
        const float* p[2] = {};
        for (size_t c = 0; c < canaux.size(); ++c)
            p[c] = canaux[c].data() + debut;
        s.ajouter(p, (int) std::min<long>(bloc, n - debut));
    }
    return s.integree();
}
}  // namespace

// The reference points of BS.1770: a 997 Hz sine at full scale in one
// channel reads -3.01 LKFS; in both channels of a stereo signal, 0. The
// reading follows the level, whatever blocks the samples come in.
TEST(Sonie, PointsDeReference)
{
    struct Cas
    {
        int canaux;
        double niveauDb;
        double attendu;
    };
    for (const double fs : {44100.0, 48000.0})
        for (const auto& c : {Cas{1, 0.0, -3.01}, Cas{2, 0.0, 0.0}, Cas{2, -20.0, -20.0}, Cas{1, -40.0, -43.01}})
        {
            const auto x = sinus(997.0, std::pow(10.0, c.niveauDb / 20.0), fs, 5.0);
            const std::vector<std::vector<float>> canaux((size_t) c.canaux, x);
            for (const int bloc : {512, 4410, 1 << 20})
                EXPECT_NEAR(sonie(canaux, fs, bloc), c.attendu, 0.05)
                    << c.canaux << " channels at " << c.niveauDb << " dB, " << fs << " Hz, blocks of " << bloc;
        }

    // Each channel of a stereo signal counts on its own.
    const auto x = sinus(997.0, 1.0, 48000.0, 5.0);
    const std::vector<float> zero(x.size(), 0.0f);
    EXPECT_NEAR(sonie({x, zero}, 48000.0, 512), -3.01, 0.05);
    EXPECT_NEAR(sonie({zero, x}, 48000.0, 512), -3.01, 0.05);
}

// Nothing to measure gives minus infinity: silence, less than one 400 ms
// block, and a signal entirely under the absolute gate of -70 LUFS.
TEST(Sonie, RienAMesurer)
{
    const double fs = 48000.0;
    EXPECT_EQ(sonie({std::vector<float>(96000, 0.0f)}, fs, 512), -INFINITY);
    EXPECT_EQ(sonie({sinus(997.0, 1.0, fs, 0.3)}, fs, 512), -INFINITY);
    EXPECT_EQ(sonie({sinus(997.0, std::pow(10.0, -75.0 / 20.0), fs, 3.0)}, fs, 512), -INFINITY);
    Sonie vide(2, fs);
    EXPECT_EQ(vide.integree(), -INFINITY);
}

// A louder or quieter output cannot win by level: brought to the dry
// signal's peak, the same signal measures the same through every speaker.
TEST(Comparaison, LeNiveauSeulNeGagneRien)
{
    const double fs = 48000.0;
    auto sec = sinus(55.0, 0.5, fs, 3.0);
    const auto s2 = sinus(660.0, 0.2, fs, 3.0);
    for (size_t i = 0; i < sec.size(); ++i)
        sec[i] += s2[i];
    for (const double facteur : {4.0, 0.25})
    {
        std::vector<float> traite(sec);
        for (auto& v : traite)
            v = (float) (v * facteur);
        const float* s[1] = {sec.data()};
        const float* t[1] = {traite.data()};
        for (const auto& m : modeles())
        {
            const auto r = comparer(m, fs, s, t, 1, (long) sec.size());
            ASSERT_TRUE(r.mesurable()) << m.nom;
            EXPECT_NEAR(r.gainTraite, 1.0 / facteur, 1e-6) << m.nom;
            EXPECT_NEAR(r.ecartDb(), 0.0, 0.01) << m.nom << " x" << facteur;
            EXPECT_NEAR(r.creteTraite, r.creteSec, 1e-3 * r.creteSec) << m.nom;
        }
    }
}

// A bass note and the same note with harmonics that sit 14 dB under it, at
// the same peak: the phone, which does not play 55 Hz, hears the harmonics
// and plays the second signal far louder; the laptop less so; the earbuds
// and the flat control, which play the note itself, hardly change.
TEST(Comparaison, LeTelephoneEntendLesHarmoniques)
{
    const double fs = 48000.0;
    const auto sec = sinus(55.0, 0.5, fs, 4.0);
    std::vector<float> traite(sec);
    // Harmonics 3, 5, 7 and 9, each a quarter of the added energy, in
    // cosine phase so that they raise the peak.
    const double a = 0.5 * std::pow(10.0, -14.0 / 20.0) / 2.0;
    for (size_t i = 0; i < traite.size(); ++i)
        for (const int k : {3, 5, 7, 9})
            traite[i] += (float) (a * std::cos(2.0 * pi * 55.0 * k * (double) i / fs));
    const float* s[1] = {sec.data()};
    const float* t[1] = {traite.data()};
    auto ecart = [&](const char* nom) {
        const auto r = comparer(*chercherModele(nom), fs, s, t, 1, (long) sec.size());
        EXPECT_TRUE(r.mesurable()) << nom;
        EXPECT_LT(r.gainTraite, 1.0) << nom;
        return r.ecartDb();
    };
    const double telephone = ecart("phone"), portable = ecart("laptop"), ecouteurs = ecart("earbuds"),
                 plat = ecart("flat");
    // The phone plays 385 and 495 Hz and loses 64 dB at 55 Hz.
    EXPECT_GT(telephone, 30.0);
    EXPECT_GT(portable, 10.0);
    EXPECT_LT(portable, telephone);
    EXPECT_LT(std::abs(ecouteurs), 3.0);
    EXPECT_LT(std::abs(plat), 3.0);
}

// What the speaker played, block by block, is the model applied to the dry
// signal and to the processed one times its gain: the files an A/B is made
// of. Peaks are taken after the speaker.
TEST(Comparaison, CeQueLeHautParleurJoue)
{
    const double fs = 44100.0;
    const auto sec = sinus(110.0, 0.5, fs, 1.0);
    const auto traite = sinus(440.0, 0.9, fs, 1.0);
    const double gain = gainMemeCrete(0.5, 0.9);
    const auto& m = *chercherModele("phone");
    Ecoute e(m, fs, 2, gain);
    std::vector<float> jSec, jTraite;
    for (size_t debut = 0; debut < sec.size(); debut += 1000)
    {
        const int n = (int) std::min<size_t>(1000, sec.size() - debut);
        const float* s[2] = {sec.data() + debut, sec.data() + debut};
        const float* t[2] = {traite.data() + debut, traite.data() + debut};
        e.ajouter(s, t, n);
        jSec.insert(jSec.end(), e.dernierSec()[1], e.dernierSec()[1] + n);
        jTraite.insert(jTraite.end(), e.dernierTraite()[1], e.dernierTraite()[1] + n);
    }

    auto attendu = [&](std::vector<float> x, double g) {
        for (auto& v : x)
            v = (float) (g * v);
        HautParleur hp(m, fs);
        float* p[1] = {x.data()};
        hp.traiter(p, 1, (int) x.size());
        return x;
    };
    const auto aSec = attendu(sec, 1.0), aTraite = attendu(traite, gain);
    ASSERT_EQ(jSec.size(), aSec.size());
    for (size_t i = 0; i < aSec.size(); ++i)
    {
        ASSERT_FLOAT_EQ(jSec[i], aSec[i]) << i;
        ASSERT_NEAR(jTraite[i], aTraite[i], 1e-6f) << i;
    }
    const auto r = e.mesure();
    const float* ps[1] = {aSec.data()};
    const float* pt[1] = {aTraite.data()};
    EXPECT_DOUBLE_EQ(r.creteSec, crete(ps, 1, (long) aSec.size()));
    EXPECT_DOUBLE_EQ(r.creteTraite, crete(pt, 1, (long) aTraite.size()));
    // 110 Hz is 40 dB down on the phone, 440 Hz plays at about its level.
    EXPECT_LT(r.creteSec, 0.2 * r.creteTraite);
}

// A silent output has no peak to match: its gain stays 1 and it cannot be
// measured; nor can a silent input.
TEST(Comparaison, Silences)
{
    const double fs = 48000.0;
    const auto son = sinus(440.0, 0.5, fs, 2.0);
    const std::vector<float> rien(son.size(), 0.0f);
    const float* s[1] = {son.data()};
    const float* z[1] = {rien.data()};
    const auto& m = *chercherModele("phone");

    const auto sortieMuette = comparer(m, fs, s, z, 1, (long) son.size());
    EXPECT_EQ(sortieMuette.gainTraite, 1.0);
    EXPECT_TRUE(std::isfinite(sortieMuette.sonieSec));
    EXPECT_FALSE(sortieMuette.mesurable());

    const auto entreeMuette = comparer(m, fs, z, s, 1, (long) son.size());
    EXPECT_EQ(entreeMuette.gainTraite, 0.0);
    EXPECT_FALSE(entreeMuette.mesurable());
}
