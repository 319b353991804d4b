#include "tests/support/Signaux.h"
#include "engine/Moteur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using corvide::traitement::EtatSvf;
using corvide::traitement::Moteur;
using corvide::traitement::Reglages;
using corvide::traitement::Voie;

namespace
{
constexpr double fs = 48000.0;

std::vector<double> etats(const Voie& v)
{
    std::vector<double> e{v.etatContinu, v.enveloppe};
    for (const EtatSvf* s : {&v.bas1, &v.bas2, &v.etage, &v.haut1, &v.haut2, &v.etatTon})
    {
        e.push_back(s->ic1);
        e.push_back(s->ic2);
    }
    return e;
}

bool toutAZero(const Voie& v)
{
    for (double e : etats(v))
        if (e != 0.0)
            return false;
    for (double x : v.maxValeurs)
        if (x != 0.0)
            return false;
    return v.picSegment == 0.0 && v.posHistorique == 0 && v.posAnneau == 0 && v.posRetard == 0;
}
}  // namespace

TEST(Robustesse, NonFiniteInputResetsThatChannelOnly)
{
    const float mauvais[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    for (float valeur : mauvais)
    {
        Moteur m, temoin;
        m.preparer(fs);
        temoin.preparer(fs);
        std::vector<std::vector<float>> propre{corvide::essais::sinus(55.0, 0.5, fs, 4096),
                                               corvide::essais::sinus(70.0, 0.5, fs, 4096)};
        auto touche = propre;
        touche[0][3500] = valeur;  // in the last block

        corvide::essais::traiterParBlocs(m, touche, 1024, Reglages{});
        corvide::essais::traiterParBlocs(temoin, propre, 1024, Reglages{});

        EXPECT_TRUE(toutAZero(m.voie(0))) << valeur;
        EXPECT_EQ(touche[1], propre[1]) << "the other channel is unaffected, " << valeur;
        EXPECT_TRUE(std::isfinite(m.niveauHarmoniquesDb.load())) << valeur;

        std::vector<std::vector<float>> suite{corvide::essais::sinus(55.0, 0.5, fs, 1024),
                                              corvide::essais::sinus(70.0, 0.5, fs, 1024)};
        auto suiteTemoin = suite;
        corvide::essais::traiterParBlocs(m, suite, 1024, Reglages{});
        corvide::essais::traiterParBlocs(temoin, suiteTemoin, 1024, Reglages{});
        // The other channel goes on as if nothing had happened, its delayed
        // envelope included.
        EXPECT_EQ(suite[1], suiteTemoin[1]) << "the other channel after the reset, " << valeur;
        for (float s : suite[0])
            ASSERT_TRUE(std::isfinite(s)) << valeur;
        // After the reset the channel starts again from silence and recovers.
        float crete = 0.0f;
        for (float v : suite[0])
            crete = std::max(crete, std::abs(v));
        EXPECT_GT(crete, 0.4f) << valeur;
    }
}

TEST(Robustesse, StatesAreFlushedAndNoDenormalLingersAfterTheInputStops)
{
    // Runs without flush-to-zero: the engine's own flushing must keep the
    // state and the output clear of subnormal numbers.
    for (float tonalite : {1000.0f, 8000.0f})
    {
        Moteur m;
        m.preparer(fs);
        Reglages r;
        r.ton = tonalite;
        r.sub = -6.0f;
        std::vector<std::vector<float>> son{corvide::essais::sinus(55.0, 0.8, fs, 24000),
                                            corvide::essais::bruit(0.5, 24000)};
        corvide::essais::traiterParBlocs(m, son, 256, r);

        bool toutNul = false;
        for (int bloc = 0; bloc < 800 && !toutNul; ++bloc)
        {
            std::vector<std::vector<float>> silence(2, std::vector<float>(256, 0.0f));
            corvide::essais::traiterParBlocs(m, silence, 256, r);
            for (const auto& canal : silence)
                for (float s : canal)
                    ASSERT_NE(std::fpclassify(s), FP_SUBNORMAL) << "block " << bloc;
            toutNul = true;
            for (int l = 0; l < 2; ++l)
                for (double e : etats(m.voie(l)))
                {
                    ASSERT_NE(std::fpclassify(e), FP_SUBNORMAL) << "block " << bloc;
                    toutNul = toutNul && e == 0.0;
                }
            if (toutNul)
            {
                for (const auto& canal : silence)
                    for (float s : canal)
                        EXPECT_EQ(s, 0.0f);
            }
        }
        EXPECT_TRUE(toutNul) << "tone " << tonalite;
    }
}

TEST(Robustesse, MeterEndsAtExactlyMinus150WhenNothingIsAdded)
{
    Reglages silencieux[3];
    silencieux[0].drive = 0.0f;
    silencieux[1].harmoniques = -30.0f;
    silencieux[2].mix = 0.0f;
    for (const Reglages& r : silencieux)
    {
        Moteur m;
        m.preparer(fs);
        const std::vector<float> note = corvide::essais::sinus(55.0, 0.5, fs, 24000);
        corvide::essais::traiterMono(m, note, 256, Reglages{});
        const float avant = m.niveauHarmoniquesDb.load();
        EXPECT_GT(avant, -60.0f);

        float precedent = avant;
        bool descend = true;
        for (int bloc = 0; bloc < 2000; ++bloc)
        {
            corvide::essais::traiterMono(m, corvide::essais::sinus(55.0, 0.5, fs, 256), 256, r);
            const float niveau = m.niveauHarmoniquesDb.load();
            if (bloc > 20)
                descend = descend && niveau <= precedent;
            precedent = niveau;
        }
        EXPECT_TRUE(descend);
        EXPECT_EQ(m.niveauHarmoniquesDb.load(), -150.0f);
    }
}

TEST(Robustesse, MeterReadsThePowerOfTheAddedHarmonics)
{
    // A steady note: the meter settles at the mean square, per channel, of
    // what is added above the fundamental.
    Moteur m;
    m.preparer(fs);
    Reglages r;
    r.frequence = 60.0f;
    const std::vector<float> entree = corvide::essais::sinus(55.0, 0.5, fs, 4 * 48000);
    std::vector<std::vector<float>> canaux{entree, entree};
    corvide::essais::traiterParBlocs(m, canaux, 480, r);
    double puissance = 0.0;
    for (int i = 2; i <= 60; ++i)
    {
        const double a = corvide::essais::amplitude(canaux[0], entree, i * 55.0, fs, 3 * 48000, 48000);
        puissance += a * a / 2.0;
    }
    EXPECT_NEAR(m.niveauHarmoniquesDb.load(), 10.0 * std::log10(puissance), 0.1);
}

TEST(Robustesse, MeterReadsBackWhatWasPublished)
{
    // A level set in dB reads back to the bit, whatever its sign; a power
    // published by the engine reads as its level in dB, and nothing as -150.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    corvide::traitement::NiveauDb niveau{-150.0f};
    for (float db : {-12.0f, -150.0f, 3.5f, 0.0f, -0.0f, inf, -inf, nan})
    {
        niveau = db;
        const float lu = niveau.load();
        EXPECT_EQ(std::memcmp(&lu, &db, sizeof db), 0) << db;
    }
    const struct
    {
        double puissance;
        float db;
    } publies[] = {{0.0, -150.0f}, {1e-3, -30.0f}, {2.0, static_cast<float>(10.0 * std::log10(2.0))}, {1e-15, -150.0f}};
    for (const auto& p : publies)
    {
        niveau.publierPuissance(p.puissance, std::memory_order_relaxed);
        EXPECT_EQ(niveau.load(std::memory_order_relaxed), p.db) << p.puissance;
    }
}

TEST(Robustesse, SettingsThatAreNotNumbersBehaveAsTheDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Reglages inconnus{nan, nan, nan, nan, nan, nan, nan, nan};
    Moteur a, b;
    a.preparer(fs);
    b.preparer(fs);
    std::vector<std::vector<float>> sa{corvide::essais::sinus(55.0, 0.5, fs, 9600), corvide::essais::bruit(0.3, 9600)};
    auto sb = sa;
    corvide::essais::traiterParBlocs(a, sa, 480, Reglages{});
    corvide::essais::traiterParBlocs(b, sb, 480, inconnus);
    EXPECT_EQ(sa, sb);
    EXPECT_FALSE(b.lissageActif());
}

TEST(Robustesse, OutOfRangeSettingsAreClamped)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        Reglages hors, bornes;
    } cas[] = {
        {{500, 1000, 40, 300, 50, 20000, 60, 1000}, {100, 250, 12, 100, 6, 8000, 12, 100}},
        {{-inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf}, {0, 40, -30, 0, -12, 1000, -24, 0}},
    };
    for (const auto& c : cas)
    {
        Moteur a, b;
        a.preparer(fs);
        b.preparer(fs);
        const std::vector<float> entree = corvide::essais::sinus(55.0, 0.5, fs, 4800);
        EXPECT_EQ(corvide::essais::traiterMono(a, entree, 480, c.hors),
                  corvide::essais::traiterMono(b, entree, 480, c.bornes));
    }
}

TEST(Lissage, OutputGainGlidesWithAFiveMillisecondConstant)
{
    // A constant input through drive 0: the output is the input times the
    // gain in use, sample by sample.
    Moteur m;
    m.preparer(fs);
    Reglages r;
    r.drive = 0.0f;
    r.sub = -3.0f;  // keeps the engine writing
    corvide::essais::traiterMono(m, std::vector<float>(9600, 0.5f), 480, r);

    r.sortie = -12.0f;
    const std::vector<float> sortie = corvide::essais::traiterMono(m, std::vector<float>(4800, 0.5f), 480, r);
    // The shelf passes DC at its low-frequency gain A^2.
    const double dc = 0.5 * std::pow(10.0, -3.0 / 20.0);
    const double fin = std::pow(10.0, -12.0 / 20.0);
    const double c = 1.0 - std::exp(-1.0 / 240.0);
    double gain = 1.0;
    for (std::size_t i = 0; i < sortie.size(); ++i)
    {
        gain += (fin - gain) * c;
        if (std::abs(fin - gain) < 1e-8)
            gain = fin;
        ASSERT_NEAR(sortie[i] / dc, gain, 1e-5) << i;
    }
    EXPECT_NEAR(sortie[239] / dc, 1.0 + (fin - 1.0) * (1.0 - std::exp(-1.0)), 1e-3);  // 5 ms
    EXPECT_FALSE(m.lissageActif());
    EXPECT_EQ(m.parametresCourants().gainSortie, fin);
}

TEST(Lissage, AChangeOfSettingCausesNoStep)
{
    // The largest sample-to-sample change around the switch stays within what
    // the steady sound before and after shows.
    const struct
    {
        const char* nom;
        float Reglages::*champ;
        float valeur;
    } changements[] = {{"drive", &Reglages::drive, 95.0f},
                       {"frequence", &Reglages::frequence, 250.0f},
                       {"frequence", &Reglages::frequence, 40.0f},
                       {"harmoniques", &Reglages::harmoniques, 12.0f},
                       {"caractere", &Reglages::caractere, 100.0f},
                       {"sub", &Reglages::sub, -12.0f},
                       {"ton", &Reglages::ton, 1000.0f},
                       {"sortie", &Reglages::sortie, 12.0f},
                       {"mix", &Reglages::mix, 0.0f}};
    for (const auto& ch : changements)
    {
        Moteur m;
        m.preparer(fs);
        const std::vector<float> entree = corvide::essais::sinus(55.0, 0.5, fs, 48000);
        std::vector<float> sortie = entree;
        Reglages r;
        float* c[] = {sortie.data()};
        m.traiter(c, 1, 24000, r);
        Reglages nouveaux = r;
        nouveaux.*ch.champ = ch.valeur;
        c[0] = sortie.data() + 24000;
        m.traiter(c, 1, 24000, nouveaux);

        auto sautMax = [&](int debut, int fin) {
            double s = 0.0;
            for (int i = debut; i < fin; ++i)
                s = std::max(s, std::abs(static_cast<double>(sortie[static_cast<std::size_t>(i)])
                                         - sortie[static_cast<std::size_t>(i - 1)]));
            return s;
        };
        const double stable = std::max(sautMax(12000, 24000), sautMax(36000, 48000));
        // Switched at once, harmonics, character, sub, output and mix jump by
        // 1.8 to 20 times the steady figure; gliding, every change stays below.
        EXPECT_LE(sautMax(24000, 24960), 1.25 * stable) << ch.nom << " to " << ch.valeur;
    }
}

TEST(Lissage, OnlyTheGroupsWhoseInputsMoveAreRecomputed)
{
    Moteur m;
    m.preparer(fs);
    Reglages r;
    corvide::essais::traiterMono(m, corvide::essais::sinus(55.0, 0.5, fs, 4800), 480, r);
    const auto avant = m.recalculs();
    EXPECT_EQ(avant.croisement, 1);
    EXPECT_EQ(avant.ton, 1);

    r.ton = 2000.0f;
    corvide::essais::traiterMono(m, corvide::essais::sinus(55.0, 0.5, fs, 9600), 480, r);
    const auto apres = m.recalculs();
    EXPECT_FALSE(m.lissageActif());
    EXPECT_EQ(apres.croisement, avant.croisement);
    EXPECT_EQ(apres.etagement, avant.etagement);
    EXPECT_EQ(apres.saturation, avant.saturation);
    EXPECT_GT(apres.ton, avant.ton + 100);   // every sample of the glide
    EXPECT_LT(apres.ton, avant.ton + 9600);  // and not beyond it

    // Steady settings: nothing more.
    corvide::essais::traiterMono(m, corvide::essais::sinus(55.0, 0.5, fs, 4800), 480, r);
    EXPECT_EQ(m.recalculs().ton, apres.ton);
}

// A target that changes while its setting still glides is taken up by the
// next stretch: no group is recomputed for the frame the glide stood on
// when the new target came. Each frame of the glide counts once at most,
// and the arrival on the last target once more.
TEST(Lissage, ANewTargetDuringAGlideRecomputesNoGroupTwice)
{
    using corvide::traitement::CompteursRecalcul;
    struct Cas
    {
        const char* nom;
        float Reglages::*reglage;
        float a, b;
        long CompteursRecalcul::*compteur;
    };
    const Cas cas[] = {{"drive", &Reglages::drive, 20.0f, 80.0f, &CompteursRecalcul::saturation},
                       {"ton", &Reglages::ton, 1000.0f, 8000.0f, &CompteursRecalcul::ton},
                       {"frequence", &Reglages::frequence, 60.0f, 300.0f, &CompteursRecalcul::croisement}};
    // Small blocks, so that the frames counted after an arrival stay fewer
    // than the new targets; each target comes before the last one is reached.
    constexpr int bloc = 16, blocsParCible = 2, cibles = 40;
    const std::vector<float> signal = corvide::essais::sinus(55.0, 0.5, fs, bloc);
    for (const Cas& c : cas)
    {
        Moteur m;
        m.preparer(fs);
        Reglages r;
        std::vector<float> audio = signal;
        float* canaux[] = {audio.data()};
        m.traiter(canaux, 1, bloc, r);
        const long avant = m.recalculs().*c.compteur;
        long glissantes = 0;  // frames of the blocks in which the setting glided
        long arrivees = 0;
        for (int b = 0; b < cibles * blocsParCible || m.lissageActif(); ++b)
        {
            bool glisse = m.lissageActif();
            if (b < cibles * blocsParCible && b % blocsParCible == 0)
            {
                r.*c.reglage = (b / blocsParCible) % 2 == 0 ? c.b : c.a;
                glisse = true;
            }
            audio = signal;
            m.traiter(canaux, 1, bloc, r);
            glissantes += glisse ? bloc : 0;
            arrivees += glisse && !m.lissageActif() ? 1 : 0;
        }
        const long recalcules = m.recalculs().*c.compteur - avant;
        EXPECT_LE(recalcules, glissantes + arrivees) << c.nom;
        EXPECT_GE(recalcules, cibles) << c.nom;
    }
}

TEST(Enveloppe, HoldsForTheWindowThenFallsToExactlyZero)
{
    Moteur m;
    m.preparer(fs);
    Reglages r;
    corvide::essais::traiterMono(m, corvide::essais::sinus(40.0, 0.5, fs, 24000), 480, r);
    const double tenue = m.voie(0).enveloppe;
    EXPECT_GT(tenue, 0.3);

    // Silence, one sample at a time.
    float zero = 0.0f;
    float* c[] = {&zero};
    int premiereBaisse = -1, nul = -1;
    for (int i = 0; i < 48000 && nul < 0; ++i)
    {
        zero = 0.0f;
        m.traiter(c, 1, 1, r);
        const double e = m.voie(0).enveloppe;
        if (premiereBaisse < 0 && e < 0.99 * tenue)
            premiereBaisse = i;
        if (e == 0.0)
            nul = i;
    }
    // The last peak of |w| is at most half a period (12.5 ms) old when the
    // note stops, and the window holds it 20 ms: the envelope stays up at
    // least 7.5 ms, and not much beyond the window once the band has rung out.
    EXPECT_GE(premiereBaisse, 360);
    EXPECT_LE(premiereBaisse, 960 + 240);
    EXPECT_GT(nul, premiereBaisse);
    EXPECT_LT(nul, 48000);
}

TEST(Enveloppe, TheWindowHoldsAPeakForExactlyItsLength)
{
    // An impulse: the largest |w| it leaves is the window's peak from its own
    // frame for fenetre frames, and is gone on the next one. One channel, and
    // two (the right one's impulse elsewhere).
    for (double fs : {44100.0, 48000.0})
        for (int nc : {1, 2})
        {
            Moteur m;
            m.preparer(fs);
            const Reglages r;
            float s[2] = {0.0f, 0.0f};
            float* c[] = {&s[0], &s[1]};
            double pic[2] = {0.0, 0.0};
            int instantPic[2] = {-1, -1}, premierAbsent[2] = {-1, -1};
            for (int i = 0; i < 4 * m.fenetre; ++i)
            {
                s[0] = i == 100 ? 1.0f : 0.0f;
                s[1] = i == 700 ? -0.5f : 0.0f;
                m.traiter(c, nc, 1, r);
                for (int l = 0; l < nc; ++l)
                {
                    const double p = m.voie(l).pic;
                    if (p > pic[l])
                    {
                        pic[l] = p;
                        instantPic[l] = i;
                    }
                    else if (p < pic[l] && premierAbsent[l] < 0)
                        premierAbsent[l] = i;
                }
            }
            for (int l = 0; l < nc; ++l)
            {
                EXPECT_GE(instantPic[l], l == 0 ? 100 : 700);
                EXPECT_EQ(premierAbsent[l] - instantPic[l], m.fenetre) << fs << " channel " << l;
            }
        }
}
