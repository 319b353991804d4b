#include "tests/support/Signaux.h"
#include "engine/Noyau.h"
#include "engine/Moteur.h"
#include "engine/TableSaturation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using corvide::traitement::Moteur;
using corvide::traitement::Noyau;
using corvide::traitement::Reglages;
namespace detail = corvide::traitement::detail;

namespace
{
std::vector<std::vector<float>> jouer(Noyau noyau, double fs, const Reglages& r, int bloc)
{
    Moteur m;
    EXPECT_TRUE(m.choisirNoyau(noyau));
    m.preparer(fs);
    const int n = static_cast<int>(fs / 2);
    std::vector<float> basse = corvide::essais::sinus(55.0, 0.7, fs, n);
    const std::vector<float> b = corvide::essais::bruit(0.2, n);
    for (int i = 0; i < n; ++i)
        basse[static_cast<std::size_t>(i)] *= static_cast<float>(std::exp(-3.0 * i / fs));
    std::vector<std::vector<float>> canaux{basse, b};
    // Settings change half way, so that the glide runs too.
    float* p[] = {canaux[0].data(), canaux[1].data()};
    m.traiter(p, 2, n / 2, Reglages{});
    for (int debut = n / 2; debut < n; debut += bloc)
    {
        p[0] = canaux[0].data() + debut;
        p[1] = canaux[1].data() + debut;
        m.traiter(p, 2, std::min(bloc, n - debut), r);
    }
    return canaux;
}

const char* nom(Noyau n)
{
    switch (n)
    {
        case Noyau::sse2:
            return "SSE2";
        case Noyau::avx2:
            return "AVX2";
        case Noyau::avx512:
            return "AVX-512";
        default:
            return "portable";
    }
}

detail::FonctionGenerateur fonction(Noyau n)
{
#if defined(OMBRELLE_X86_64)
    if (n == Noyau::sse2)
        return &detail::genererSse2;
    if (n == Noyau::avx2)
        return &detail::genererAvx2;
    if (n == Noyau::avx512)
        return &detail::genererAvx512;
#endif
    return &detail::genererPortable;
}
// A generator fed a normalised band with noise, and an attack far beyond 1,
// in stretches of the given lengths in turn, with fixed shaper coefficients;
// the generators given take the stretches in turn, as the engine hands them
// over (what the AVX2 one left in its input line, its deferred ring and its
// history, written out for any other).
std::vector<double> genererParTranches(const std::vector<Noyau>& noyaux, double fs, double drive,
                                       const std::vector<int>& longueurs)
{
    Moteur m;
    m.preparer(fs);
    const int p = m.prisesParPhase, l = m.longueurDecimation;
    const corvide::traitement::EntreeSaturation t = corvide::traitement::TableSaturation::instance().interpoler(drive);
    const detail::ParametresGenerateur pg = m.parametresGenerateur();
    detail::Coefficients s;
    s.gainEntree = 0.5 * std::pow(32.0, drive);
    s.fondamentale = t.fond;
    s.continu = t.moyenne;
    s.gainPair = t.normePair * 0.8;
    s.gainImpair = t.normeImpair * 0.6;

    constexpr int n = 12000;
    const std::vector<float> b = corvide::essais::bruit(0.3, n);
    std::vector<double> xn(n);
    for (int i = 0; i < n; ++i)
        xn[static_cast<std::size_t>(i)] =
            (std::sin(2.0 * corvide::essais::pi * 55.0 * i / fs) + b[static_cast<std::size_t>(i)])
            * (i >= 6000 && i < 6100 ? 20.0 : 1.0);

    corvide::traitement::ListeAlignee historique(static_cast<std::size_t>(2 * p), 0.0);
    corvide::traitement::ListeAlignee anneau(static_cast<std::size_t>(2 * l), 0.0);
    detail::CanalChaine c;
    c.tampons.historique = historique.data();
    c.tampons.anneau = anneau.data();
    std::vector<double> hg(n);
    for (int debut = 0, i = 0; debut < n; ++i)
    {
        const int k = std::min(longueurs[static_cast<std::size_t>(i) % longueurs.size()], n - debut);
        const Noyau noyau = noyaux[static_cast<std::size_t>(i) % noyaux.size()];
#if defined(OMBRELLE_X86_64)
        if (noyau != Noyau::avx2 && (c.differe.actif || c.historiqueEnLigne))
            detail::ecrireLigneAvx2(pg, c);
#endif
        fonction(noyau)(pg, &s, 0, c, xn.data() + debut, hg.data() + debut, k, 1);
        debut += k;
    }
    return hg;
}

std::vector<double> genererParTranches(Noyau noyau, double fs, double drive, const std::vector<int>& longueurs)
{
    return genererParTranches(std::vector<Noyau>{noyau}, fs, drive, longueurs);
}
}  // namespace

TEST(Noyaux, AvailabilityFollowsTheProcessor)
{
    EXPECT_TRUE(corvide::traitement::noyauDisponible(Noyau::portable));
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_TRUE(corvide::traitement::noyauDisponible(Noyau::sse2));
    EXPECT_NE(corvide::traitement::meilleurNoyau(), Noyau::portable);
#endif
#if defined(__x86_64__) && defined(__GNUC__)
    // The engine's own processor check against the compiler's.
    EXPECT_EQ(corvide::traitement::noyauDisponible(Noyau::avx2),
              __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
#if defined(OMBRELLE_AVX512_EMULE)
    // The engine whose AVX-512 path is emulated runs it wherever AVX2 and FMA are.
    EXPECT_EQ(corvide::traitement::noyauDisponible(Noyau::avx512), corvide::traitement::noyauDisponible(Noyau::avx2));
#else
    // AVX-512 only on the cores that keep their clock with it, marked by VBMI2.
    EXPECT_EQ(corvide::traitement::noyauDisponible(Noyau::avx512),
              corvide::traitement::noyauDisponible(Noyau::avx2) && __builtin_cpu_supports("avx512f")
                  && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")
                  && __builtin_cpu_supports("avx512vbmi2"));
#endif
#endif
    Moteur m;
    EXPECT_EQ(m.noyau(), corvide::traitement::meilleurNoyau());
}

// Each vector generator, where the processor has it; says so where not.
class NoyauVectoriel : public ::testing::TestWithParam<Noyau>
{
protected:
    void SetUp() override
    {
        if (!corvide::traitement::noyauDisponible(GetParam()))
            GTEST_SKIP() << "skipped: this processor cannot run the " << nom(GetParam()) << " generator";
    }
};

// The generators differ only in how their sums are grouped (the vector ones
// add the decimation in other orders) and rounded (the AVX2 and AVX-512 ones
// fuse multiply-adds). Fed the same band in stretches of any length, their
// outputs agree to within 1e-14 of the largest output value; the largest
// difference measured over the rates from 8 to 192 kHz and drives 0 to 1 is
// 2.8e-15 of it.
TEST_P(NoyauVectoriel, GeneratorAgreesWithThePortableOneWithinTheStatedBound)
{
    const Noyau essaye = GetParam();

    for (double fs : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (double drive : {0.0, 0.4, 1.0})
        {
            // Each generator runs the band in stretches of varied lengths,
            // single frames included.
            const std::vector<int> longueurs{1, 256, 31, 32, 7, 200, 1, 1, 64, 255};
            auto jouerGenerateur = [&](Noyau noyau) { return genererParTranches(noyau, fs, drive, longueurs); };

            const std::vector<double> reference = jouerGenerateur(Noyau::portable);
            double crete = 0.0;
            for (double v : reference)
                crete = std::max(crete, std::abs(v));
            double pire = 0.0;
            const std::vector<double> hg = jouerGenerateur(essaye);
            for (std::size_t i = 0; i < hg.size(); ++i)
                pire = std::max(pire, std::abs(hg[i] - reference[i]));
            EXPECT_LE(pire, 1e-14 * crete) << fs << " Hz, drive " << drive;
        }
}

// Through the whole engine the difference is far below the float output's
// resolution: a sample may at most round to the neighbouring float (over a
// million stereo samples at 44.1, 48 and 96 kHz, none did).
TEST_P(NoyauVectoriel, EngineOutputAgreesWithThePortableOneToTheLastFloatStep)
{
    const Noyau n = GetParam();

    const Reglages reglages[] = {Reglages{}, Reglages{100, 250, 12, 50, 6, 8000, 12, 100},
                                 Reglages{15, 40, -12, 0, -12, 1000, -6, 60}};
    for (double fs : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (const Reglages& r : reglages)
        {
            const auto reference = jouer(Noyau::portable, fs, r, 300);
            const auto essai = jouer(n, fs, r, 300);
            long differents = 0;
            for (int l = 0; l < 2; ++l)
                for (std::size_t i = 0; i < reference[0].size(); ++i)
                {
                    const float a = reference[l][i], b = essai[l][i];
                    if (a == b)
                        continue;
                    ++differents;
                    ASSERT_TRUE(std::nextafter(a, b) == b) << fs << " Hz, sample " << i << ": " << a << " " << b;
                }
            EXPECT_LT(differents, static_cast<long>(reference[0].size() / 1000)) << fs << " Hz";
        }
}

// A generator that takes over from another in the middle of the stream goes
// on from the ring and the history that one left, and leaves its own for the
// next: stretch after stretch handed back and forth between the two, in
// lengths below and above the ring's, the output agrees with the portable
// generator's alone within the same bound as a generator alone.
TEST_P(NoyauVectoriel, GeneratorTakesOverFromAnyOtherMidStreamWithinTheStatedBound)
{
    const Noyau essaye = GetParam();
    const std::vector<std::vector<int>> longueurs{{256}, {5}, {100, 3, 256, 1, 40, 17}};
    for (double fs : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        const std::vector<double> reference = genererParTranches(Noyau::portable, fs, 0.7, {256});
        double crete = 0.0;
        for (double v : reference)
            crete = std::max(crete, std::abs(v));
        for (Noyau autre : {Noyau::portable, Noyau::sse2, Noyau::avx2, Noyau::avx512})
        {
            if (autre == essaye || !corvide::traitement::noyauDisponible(autre))
                continue;
            for (const std::vector<int>& l : longueurs)
            {
                const std::vector<double> hg = genererParTranches({autre, essaye}, fs, 0.7, l);
                double pire = 0.0;
                std::size_t ou = 0;
                for (std::size_t i = 0; i < hg.size(); ++i)
                    if (std::abs(hg[i] - reference[i]) > pire)
                    {
                        pire = std::abs(hg[i] - reference[i]);
                        ou = i;
                    }
                EXPECT_LE(pire, 1e-14 * crete) << fs << " Hz, " << nom(autre) << " then " << nom(essaye)
                                               << " in stretches of " << l[0] << "...: worst at frame " << ou;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Noyaux, NoyauVectoriel, ::testing::Values(Noyau::sse2, Noyau::avx2, Noyau::avx512),
                         [](const ::testing::TestParamInfo<Noyau>& i) {
                             return std::string(nom(i.param) == std::string("AVX-512") ? "AVX512" : nom(i.param));
                         });

// While settings glide, the series and the filter sections of a stretch run
// in the vector registers of the chosen path; lane by lane they must give
// exactly what the plain arithmetic gives, whatever mix of short and long
// series the lanes of one register need, and in the tail that fills no
// register.
TEST(Noyaux, GlideArithmeticGivesThePlainResultsToTheBit)
{
#if defined(OMBRELLE_X86_64)
    std::vector<double> x{0.0,  1e-12,        -1e-12, 0.003, -0.003,        0.01, -0.01, 0.0100000001, 0.015, -0.02,
                          0.02, 0.0200000001, -0.03,  0.05,  -0.0500000001, 0.09, 0.1,   -0.1,         0.12};
    for (int i = 0; i < 997; ++i)  // short and long forms side by side
        x.push_back(-0.12 + 0.24 * ((i * 389) % 997) / 997.0);
    const int n = static_cast<int>(x.size());
    std::vector<double> g(x.size());
    for (int i = 0; i < n; ++i)
        g[static_cast<std::size_t>(i)] = std::tan(1e-4 + 1.5 * i / n);

    // Drive values for the shapers' table, the edges and beyond them among
    // them; frequencies for the angles' steps, some above the limit.
    std::vector<double> drive{std::nan(""), -0.0, 0.0, -0.5, 1.0, 1.5, 0.999999, 1.0 / 256.0, 255.5 / 256.0};
    while (drive.size() < x.size())
        drive.push_back(-0.05 + 1.1 * static_cast<double>((drive.size() * 613) % 1009) / 1009.0);
    // Drive as a glide reads it: a slow ramp that stays on each entry of
    // the table for several frames, with an entry's edge, the top, a value
    // that is not a number, and a last stretch across the top.
    std::vector<double> driveLent(x.size());
    for (std::size_t i = 0; i < driveLent.size(); ++i)
        driveLent[i] = i + 40 < driveLent.size() ? 0.2 + 0.0003 * static_cast<double>(i)
                                                 : 0.995 + 0.00025 * static_cast<double>(i + 40 - driveLent.size());
    driveLent[100] = 77.0 / 256.0;
    driveLent[201] = 1.0;
    driveLent[302] = std::nan("");
    std::vector<double> frequences(x.size() + 1);
    for (std::size_t i = 0; i < frequences.size(); ++i)
        frequences[i] = 20000.0 * std::exp(0.002 * static_cast<double>(i) * std::sin(0.01 * static_cast<double>(i)));
    std::vector<double> petitsPas(x.size() + 1);  // within the series' range
    for (std::size_t i = 1; i < petitsPas.size(); ++i)
        petitsPas[i] = 0.5 * x[i - 1];

    // The filter sections laid out for a chain that runs them in pairs, over
    // a stretch's frames: every group gliding (the shelf over a divisor), the
    // crossover alone, the tone alone, the shelf alone over a divisor, the
    // crossover and the shelf without one. The groups that stay keep these.
    detail::Coefficients fixes;
    fixes.croisement = {1.4142135623730951, 0.25, 0.125, 0.0625};
    fixes.etagement = {1.4142135623730951, 0.5, 0.25, 0.125};
    fixes.passeHautA = {1.8477590650225735, 0.2, 0.1, 0.05};
    fixes.passeHautB = {0.7653668647301796, 0.4, 0.2, 0.1};
    fixes.filtreTon = {1.4142135623730951, 0.3, 0.15, 0.075};
    const int nFlux = detail::tailleTranche - 1;  // a few frames past the last group of four
    std::vector<double> gEtage(g.rbegin(), g.rend()), gTon(g.begin() + 7, g.end());
    struct CasFlux
    {
        const double* croisement;
        const double* etage;
        double diviseur;
        const double* ton;
    };
    const CasFlux casFlux[] = {{g.data(), gEtage.data(), 1.2599210498948732, gTon.data()},
                               {g.data(), nullptr, 1.0, nullptr},
                               {nullptr, nullptr, 1.0, gTon.data()},
                               {nullptr, gEtage.data(), 1.2599210498948732, nullptr},
                               {g.data(), g.data(), 1.0, nullptr}};
    constexpr int nbFlux = 5;

    struct Resultats
    {
        std::vector<double> expm1, tan, sin, cos;
        std::vector<detail::Coefficients> t, saturation, saturationFixe, saturationLente, saturationLenteFixe;
        std::vector<double> lisses[4][4];
        int arrivees[4] = {};
        std::vector<double> angles;
        bool tenus[2] = {};
        std::vector<double> anglesLarges;
        long comptes[8] = {};
        std::vector<double> pas, pasExp, pasSin, pasCos;      // steps of a gliding setting
        std::vector<double> pasComptes[5], pasExpComptes[5];  // the same, counted as they are taken
        // The chains that carry from frame to frame: one value smoothed, two
        // frequencies and two tangents side by side and one alone, the
        // shapers' gain and the character's angle together and apart.
        std::vector<double> lisse, chaines[6], cosinus[2], sinus[2];
        int arriveeUn = 0;
        std::vector<detail::Coefficients> gains[2];
        // Sections laid out for a chain that runs them in pairs.
        std::vector<detail::FluxSections> flux;
    };
    auto calculer = [&](const detail::OutilsGlissement& o) {
        Resultats r;
        r.expm1 = r.tan = r.sin = r.cos = std::vector<double>(x.size());
        r.t = std::vector<detail::Coefficients>(x.size());
        o.expm1(x.data(), r.expm1.data(), n);
        o.tan(x.data(), r.tan.data(), n);
        o.sinCos(x.data(), r.sin.data(), r.cos.data(), n);
        o.sections(g.data(), 1.0, 0.7653668647301796, r.t.data(), &detail::Coefficients::passeHautB, n);
        o.sections(g.data(), 1.2599210498948732, 1.4142135623730951, r.t.data(), &detail::Coefficients::etagement, n);
        r.saturation = r.saturationFixe = r.t;
        const double* table = corvide::traitement::TableSaturation::instance().valeurs();
        const double harmoniques = 0.6;  // times Drive, where asked for
        o.saturation(table, drive.data(), g.data(), r.cos.data(), r.sin.data(), nullptr, 1, r.saturation.data(), n);
        o.saturation(table, drive.data(), g.data(), r.cos.data() + 3, r.sin.data() + 3, &harmoniques, 0,
                     r.saturationFixe.data(), n);
        r.saturationLente = r.saturationLenteFixe = r.t;
        o.saturation(table, driveLent.data(), nullptr, r.cos.data(), r.sin.data(), &harmoniques, 1,
                     r.saturationLente.data(), n);
        o.saturation(table, driveLent.data(), g.data(), r.cos.data() + 3, r.sin.data() + 3, nullptr, 0,
                     r.saturationLenteFixe.data(), n);
        // Four values smoothed towards their targets: one that never
        // arrives within the frames, then all arriving early, then one that
        // never arrives beside one that sits on a target of -0 once there,
        // then all four on their targets already (they arrive at the first
        // frame).
        for (int cas = 0; cas < 4; ++cas)
        {
            const double cibles[4] = {0.7, 5.3, cas != 1 ? 1e9 : 0.5, cas == 2 ? -0.0 : 6.0};
            double v[4] = {0.4, 4.787, 1.0, cas == 2 ? -1e-5 : -3.0};
            if (cas == 3)
                std::copy(std::begin(cibles), std::end(cibles), std::begin(v));
            const double seuils[4] = {1e-7, 1e-7, 1e-8, 1e-6};
            double* sorties[4];
            for (int j = 0; j < 4; ++j)
            {
                r.lisses[cas][j].assign(x.size(), -1.0);
                sorties[j] = r.lisses[cas][j].data();
            }
            r.arrivees[cas] = o.lisser(v, cibles, seuils, cas != 1 ? 0.004 : 0.2, sorties, n);
            for (int j = 0; j < 4; ++j)
                r.lisses[cas][j].push_back(v[j]);
        }
        // The angles' steps: some beyond the range, then all within it.
        r.angles.assign(x.size() + 1, 0.0);
        r.anglesLarges.assign(x.size() + 1, 0.0);
        r.tenus[0] = o.angles(frequences.data(), 3.14159e-3, 21600.0, r.anglesLarges.data(), n);
        r.tenus[1] = o.angles(frequences.data(), 3.14159e-5, 21600.0, r.angles.data(), n);
        // The steps of one and of two settings counted: beyond the range,
        // then within it.
        r.comptes[0] = o.compterPas(x.data(), 0.1, nullptr, 0.0, n);
        r.comptes[1] = o.compterPas(petitsPas.data() + 1, 0.1, nullptr, 0.0, n);
        r.comptes[2] = o.compterPas(petitsPas.data() + 1, 0.1, r.angles.data() + 1, 0.2, n);
        r.pas = r.pasExp = r.pasSin = r.pasCos = std::vector<double>(x.size() + 1);
        o.pasExpm1(drive.data() + 9, 3.4657359027997265, r.pas.data(), r.pasExp.data(), n - 10);
        o.pasSinCos(x.data(), 1.5707963267948966, r.pas.data() + 1, r.pasSin.data(), r.pasCos.data(), n - 1);
        // Steps counted as they are taken: some beyond the range, then all
        // within it, one of them 0; then with another setting's steps, all
        // within their range (one frame where neither moves, one where only
        // the other does), then some beyond it; then a scale of 1.
        std::vector<double> rampe = x;
        rampe[500] = rampe[499];
        std::vector<double> rampeDeux = rampe, autres = petitsPas, lente(rampe.size());
        rampeDeux[700] = rampeDeux[699];
        autres[700] = 0.0;
        for (std::size_t i = 0; i < lente.size(); ++i)
            lente[i] = 0.3 * rampe[i];
        const double* const suites[] = {drive.data() + 9, rampe.data(), rampeDeux.data(), rampeDeux.data(),
                                        lente.data()};
        for (int cas = 0; cas < 5; ++cas)
        {
            r.pasComptes[cas] = r.pasExpComptes[cas] = std::vector<double>(x.size() + 1);
            r.comptes[3 + cas] = o.pasExpm1Comptes(suites[cas],
                                                   cas == 0  ? 3.47
                                                   : cas < 4 ? 0.3
                                                             : 1.0,
                                                   r.pasComptes[cas].data(), r.pasExpComptes[cas].data(),
                                                   cas == 2 || cas == 3 ? autres.data() : nullptr,
                                                   cas == 2 ? 0.2 : 0.05, cas == 0 ? n - 10 : n - 1);
        }
        double v = 0.4;
        r.lisse.assign(x.size(), -1.0);
        r.arriveeUn = o.lisserUn(&v, 0.7, 1e-7, 0.02, r.lisse.data(), n);
        r.lisse.push_back(v);
        for (int c = 0; c < 6; ++c)
        {
            r.chaines[c].assign(x.size(), 0.0);
            r.chaines[c][0] = c < 3 ? 100.0 * (c + 1) : 0.1 * c;
        }
        std::vector<double> seriesB(r.expm1.rbegin(), r.expm1.rend());
        o.frequences(r.expm1.data(), r.chaines[0].data(), seriesB.data(), r.chaines[1].data(), n - 1);
        o.frequences(seriesB.data(), r.chaines[2].data(), nullptr, nullptr, n - 1);
        o.tangentes(r.tan.data(), r.chaines[3].data(), r.sin.data(), r.chaines[4].data(), n - 1);
        o.tangentes(r.sin.data(), r.chaines[5].data(), nullptr, nullptr, n - 1);
        for (int c = 0; c < 2; ++c)
        {
            r.cosinus[c] = r.cos;
            r.sinus[c] = r.sin;
            r.cosinus[c][0] = 0.6;
            r.sinus[c][0] = 0.8;
            r.gains[c] = r.t;
            r.gains[c][0].gainEntree = 1.5;
        }
        o.gainEtAngle(r.expm1.data(), r.gains[0].data(), r.cosinus[0].data(), r.sinus[0].data(), n - 1);
        o.gainEtAngle(seriesB.data(), r.gains[1].data(), nullptr, nullptr, n - 1);
        o.gainEtAngle(nullptr, r.gains[1].data(), r.cosinus[1].data(), r.sinus[1].data(), n - 1);
        r.flux.assign(nbFlux, detail::FluxSections{});
        for (int cas = 0; cas < nbFlux; ++cas)
        {
            const CasFlux& c = casFlux[cas];
            o.sectionsFlux(c.croisement, c.etage, c.diviseur, c.ton, fixes, r.flux[static_cast<std::size_t>(cas)],
                           nFlux);
        }
        return r;
    };
    const Resultats reference = calculer(detail::outilsPortables());
    EXPECT_NE(reference.expm1[1], 0.0);  // the reference computes something
    EXPECT_FALSE(reference.tenus[0]);
    EXPECT_TRUE(reference.tenus[1]);
    EXPECT_EQ(reference.arrivees[0], n);
    EXPECT_LT(reference.arrivees[1], n);
    EXPECT_EQ(reference.arrivees[2], n);
    EXPECT_EQ(reference.arrivees[3], 0);
    EXPECT_TRUE(reference.lisses[2][3][static_cast<std::size_t>(n) - 1] == 0.0
                && std::signbit(reference.lisses[2][3][static_cast<std::size_t>(n) - 1]));
    EXPECT_EQ(reference.comptes[0], -1);
    EXPECT_EQ(reference.comptes[1], n - 1);  // one step is 0
    EXPECT_EQ(reference.comptes[2], n);      // where the angle moved
    EXPECT_EQ(reference.comptes[3], -1);
    EXPECT_EQ(reference.comptes[4], n - 2);  // one step is 0
    EXPECT_EQ(reference.comptes[5], n - 2);  // one frame where neither moves
    EXPECT_EQ(reference.comptes[6], -1);
    EXPECT_EQ(reference.comptes[7], n - 2);  // one step is 0
    EXPECT_GT(reference.arriveeUn, 0);
    EXPECT_LT(reference.arriveeUn, n);
    // One value smoothed: each frame's step until the one at which it
    // lands on its target, nothing after it.
    const std::size_t arrivee = static_cast<std::size_t>(reference.arriveeUn);
    for (std::size_t k = 0; k < arrivee; ++k)
    {
        const double avant = k == 0 ? 0.4 : reference.lisse[k - 1];
        ASSERT_TRUE(reference.lisse[k] == avant + (0.7 - avant) * 0.02 && !(std::abs(0.7 - reference.lisse[k]) < 1e-7))
            << "frame " << k;
    }
    EXPECT_EQ(reference.lisse[arrivee], 0.7);
    EXPECT_EQ(reference.lisse[arrivee + 1], -1.0);
    EXPECT_EQ(reference.lisse.back(), 0.7);
    // Each chain's frame follows from the one before by its own formula.
    for (std::size_t k = 1; k + 1 < x.size(); ++k)
    {
        const Resultats& r = reference;
        const double sb = r.expm1[x.size() - 1 - k];  // the second series, backwards
        auto tangente = [](double p, double t) { return (p + t) / (1.0 - p * t); };
        const double gain0 = r.gains[0][k - 1].gainEntree, gain1 = r.gains[1][k - 1].gainEntree;
        ASSERT_TRUE(r.chaines[0][k] == r.chaines[0][k - 1] + r.chaines[0][k - 1] * r.expm1[k]
                    && r.chaines[1][k] == r.chaines[1][k - 1] + r.chaines[1][k - 1] * sb
                    && r.chaines[2][k] == r.chaines[2][k - 1] + r.chaines[2][k - 1] * sb
                    && r.chaines[3][k] == tangente(r.chaines[3][k - 1], r.tan[k])
                    && r.chaines[4][k] == tangente(r.chaines[4][k - 1], r.sin[k])
                    && r.chaines[5][k] == tangente(r.chaines[5][k - 1], r.sin[k])
                    && r.gains[0][k].gainEntree == gain0 + gain0 * r.expm1[k]
                    && r.gains[1][k].gainEntree == gain1 + gain1 * sb)
            << "frame " << k;
        for (int c = 0; c < 2; ++c)
            ASSERT_TRUE(r.cosinus[c][k] == r.cosinus[c][k - 1] * r.cos[k] - r.sinus[c][k - 1] * r.sin[k]
                        && r.sinus[c][k] == r.sinus[c][k - 1] * r.cos[k] + r.cosinus[c][k - 1] * r.sin[k])
                << "angle " << c << ", frame " << k;
    }

    // The plain sections' layout holds, frame by frame, the sections that the
    // records' own pass computes, or those that stay.
    for (int cas = 0; cas < nbFlux; ++cas)
    {
        const CasFlux& c = casFlux[cas];
        const detail::OutilsGlissement& o = detail::outilsPortables();
        std::vector<detail::Coefficients> t(static_cast<std::size_t>(nFlux) + 1, fixes);
        using C = detail::Coefficients;
        if (c.croisement != nullptr)
            for (auto [membre, k] :
                 {std::pair{&C::croisement, fixes.croisement.k}, std::pair{&C::passeHautA, fixes.passeHautA.k},
                  std::pair{&C::passeHautB, fixes.passeHautB.k}})
                o.sections(c.croisement + 1, 1.0, k, t.data() + 1, membre, nFlux);
        if (c.etage != nullptr)
            o.sections(c.etage + 1, c.diviseur, fixes.etagement.k, t.data() + 1, &C::etagement, nFlux);
        if (c.ton != nullptr)
            o.sections(c.ton + 1, 1.0, fixes.filtreTon.k, t.data() + 1, &C::filtreTon, nFlux);
        const detail::FluxSections& f = reference.flux[static_cast<std::size_t>(cas)];
        const double corvide::traitement::CoefsSvf::*const valeurs[3] = {
            &corvide::traitement::CoefsSvf::a1, &corvide::traitement::CoefsSvf::a2, &corvide::traitement::CoefsSvf::a3};
        for (std::size_t k = 1; k <= static_cast<std::size_t>(nFlux); ++k)
            for (int j = 0; j < 3; ++j)
            {
                const auto v = valeurs[j];
                ASSERT_TRUE(f.croisement[j][k] == t[k].croisement.*v && f.etageHautA[j][2 * k] == t[k].etagement.*v
                            && f.etageHautA[j][2 * k + 1] == t[k].passeHautA.*v
                            && f.hautBTon[j][2 * k] == t[k].passeHautB.*v
                            && f.hautBTon[j][2 * k + 1] == t[k].filtreTon.*v)
                    << "sections' layout " << cas << ", frame " << k << ", value " << j;
            }
    }

    // The plain shapers' coefficients read the table as the engine's own
    // interpolation does.
    auto pareils = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const auto e = corvide::traitement::TableSaturation::instance().interpoler(drive[i]);
        const detail::Coefficients& c = reference.saturation[i];
        ASSERT_TRUE(pareils(c.gainEntree, g[i]) && pareils(c.fondamentale, e.fond) && pareils(c.continu, e.moyenne)
                    && pareils(c.gainPair, e.normePair * reference.cos[i])
                    && pareils(c.gainImpair, e.normeImpair * reference.sin[i])
                    && pareils(reference.saturationFixe[i].gainPair, e.normePair * reference.cos[3])
                    && pareils(c.gainFinal, reference.t[i].gainFinal)
                    && pareils(reference.saturationFixe[i].gainFinal, 0.6 * drive[i]))
            << "drive " << drive[i];
        // Without input gains, the records keep theirs.
        const auto l = corvide::traitement::TableSaturation::instance().interpoler(driveLent[i]);
        const detail::Coefficients& cl = reference.saturationLente[i];
        ASSERT_TRUE(pareils(cl.gainEntree, reference.t[i].gainEntree) && pareils(cl.fondamentale, l.fond)
                    && pareils(cl.gainImpair, l.normeImpair * reference.sin[i])
                    && pareils(reference.saturationLenteFixe[i].gainEntree, g[i])
                    && pareils(cl.gainFinal, 0.6 * driveLent[i]))
            << "drive " << driveLent[i];
    }

    int essayes = 0;
    for (Noyau noyau : {Noyau::avx2, Noyau::avx512})
    {
        if (!corvide::traitement::noyauDisponible(noyau))
            continue;
        ++essayes;
        const Resultats r = calculer(noyau == Noyau::avx2 ? detail::outilsAvx2() : detail::outilsAvx512());
        auto memesCoefficients = [&](const detail::Coefficients& a, const detail::Coefficients& b) {
            return std::memcmp(&a, &b, sizeof a) == 0;
        };
        ASSERT_EQ(r.arrivees[0], reference.arrivees[0]) << nom(noyau);
        ASSERT_EQ(r.arrivees[1], reference.arrivees[1]) << nom(noyau);
        ASSERT_EQ(r.arrivees[2], reference.arrivees[2]) << nom(noyau);
        ASSERT_EQ(r.arrivees[3], reference.arrivees[3]) << nom(noyau);
        ASSERT_EQ(r.tenus[0], reference.tenus[0]) << nom(noyau);
        ASSERT_EQ(r.tenus[1], reference.tenus[1]) << nom(noyau);
        for (int cas = 0; cas < 8; ++cas)
            ASSERT_EQ(r.comptes[cas], reference.comptes[cas]) << nom(noyau) << ", steps counted " << cas;
        for (std::size_t i = 0; i <= x.size(); ++i)
        {
            ASSERT_TRUE(pareils(r.angles[i], reference.angles[i])
                        && pareils(r.anglesLarges[i], reference.anglesLarges[i]) && pareils(r.pas[i], reference.pas[i])
                        && pareils(r.pasExp[i], reference.pasExp[i]) && pareils(r.pasSin[i], reference.pasSin[i])
                        && pareils(r.pasCos[i], reference.pasCos[i]))
                << nom(noyau) << ", step " << i;
            for (int cas = 0; cas < 5; ++cas)
                ASSERT_TRUE(pareils(r.pasComptes[cas][i], reference.pasComptes[cas][i])
                            && pareils(r.pasExpComptes[cas][i], reference.pasExpComptes[cas][i]))
                    << nom(noyau) << ", steps counted " << cas << ", step " << i;
            for (int cas = 0; cas < 4; ++cas)
                for (int j = 0; j < 4; ++j)
                    ASSERT_TRUE(pareils(r.lisses[cas][j][i], reference.lisses[cas][j][i]))
                        << nom(noyau) << ", smoothing " << cas << ", value " << j << ", frame " << i;
        }
        ASSERT_EQ(r.arriveeUn, reference.arriveeUn) << nom(noyau);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_TRUE(pareils(r.lisse[i], reference.lisse[i])) << nom(noyau) << ", one value smoothed, frame " << i;
            for (int c = 0; c < 6; ++c)
                ASSERT_TRUE(pareils(r.chaines[c][i], reference.chaines[c][i]))
                    << nom(noyau) << ", chain " << c << ", frame " << i;
            for (int c = 0; c < 2; ++c)
                ASSERT_TRUE(pareils(r.cosinus[c][i], reference.cosinus[c][i])
                            && pareils(r.sinus[c][i], reference.sinus[c][i])
                            && memesCoefficients(r.gains[c][i], reference.gains[c][i]))
                    << nom(noyau) << ", gain and angle " << c << ", frame " << i;
        }
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_TRUE(memesCoefficients(r.saturation[i], reference.saturation[i])
                        && memesCoefficients(r.saturationFixe[i], reference.saturationFixe[i]))
                << nom(noyau) << ", drive " << drive[i];
            ASSERT_TRUE(memesCoefficients(r.saturationLente[i], reference.saturationLente[i])
                        && memesCoefficients(r.saturationLenteFixe[i], reference.saturationLenteFixe[i]))
                << nom(noyau) << ", gliding drive " << driveLent[i];
            const corvide::traitement::CoefsSvf& a = reference.t[i].passeHautB;
            const corvide::traitement::CoefsSvf& b = r.t[i].passeHautB;
            ASSERT_TRUE(memesCoefficients(r.t[i], reference.t[i])) << nom(noyau) << ", sections " << i;

            ASSERT_TRUE(pareils(r.expm1[i], reference.expm1[i]) && pareils(r.tan[i], reference.tan[i])
                        && pareils(r.sin[i], reference.sin[i]) && pareils(r.cos[i], reference.cos[i])
                        && pareils(a.k, b.k) && pareils(a.a1, b.a1) && pareils(a.a2, b.a2) && pareils(a.a3, b.a3))
                << nom(noyau) << ", value " << i << ": " << x[i];
        }
        // Frames 1 to nFlux of every array, interleaved or not.
        for (int cas = 0; cas < nbFlux; ++cas)
        {
            const detail::FluxSections& a = r.flux[static_cast<std::size_t>(cas)];
            const detail::FluxSections& b = reference.flux[static_cast<std::size_t>(cas)];
            for (int j = 0; j < 3; ++j)
                for (std::size_t i = 1; i <= static_cast<std::size_t>(nFlux); ++i)
                    ASSERT_TRUE(pareils(a.croisement[j][i], b.croisement[j][i])
                                && pareils(a.etageHautA[j][2 * i], b.etageHautA[j][2 * i])
                                && pareils(a.etageHautA[j][2 * i + 1], b.etageHautA[j][2 * i + 1])
                                && pareils(a.hautBTon[j][2 * i], b.hautBTon[j][2 * i])
                                && pareils(a.hautBTon[j][2 * i + 1], b.hautBTon[j][2 * i + 1]))
                        << nom(noyau) << ", sections' layout " << cas << ", value " << j << ", frame " << i;
        }
    }
    if (essayes == 0)
        GTEST_SKIP() << "skipped: this processor has neither the AVX2 nor the AVX-512 path";
#else
    GTEST_SKIP() << "skipped: no vector path on this processor family";
#endif
}

// The vector paths take a gliding frequency and its tangent in one pass,
// each frame from the last frame of the four before it instead of from the
// frame before: not the frame by frame chains' results to the bit, but
// within a few roundings of them (6e-15 of the value; 3.1e-15 measured),
// and as near the library's tangents as they are (3e-15; 1.4e-15 measured,
// the chains' 2.7e-15). Glides as the smoothing makes them, up and down, across the limit,
// with still frames; the frames that fill no register among them. Where the
// difference over four frames leaves the series' range, it declines (-1),
// and the engine takes the chains.
TEST(Noyaux, FrequencyAndTangentInOnePassStayWithinAFewRoundingsOfTheChains)
{
#if defined(OMBRELLE_X86_64)
    struct Cas
    {
        double fs, de, vers;  // Hz
        int n;
        int immobiles;  // every immobiles-th frame stays where it was (0: none)
        bool tenu;      // every step within the series' range
        bool unePasse;  // every difference over four frames too
    };
    const Cas cas[] = {
        {96000.0, 40.0, 250.0, 255, 0, true, true},   {44100.0, 8000.0, 1000.0, 256, 0, true, true},
        {44100.0, 250.0, 40.0, 202, 3, true, true},   {48000.0, 1500.0, 4000.0, 129, 5, true, true},
        {8000.0, 3400.0, 4000.0, 254, 0, true, true},  // to above the limit
        {8000.0, 1000.0, 8000.0, 64, 0, true, false}, {2000.0, 40.0, 250.0, 64, 0, false, false},
    };
    double pireChaine = 0.0, pireBibliotheque = 0.0, pireChaineBibliotheque = 0.0;
    int essayes = 0;
    for (Noyau noyau : {Noyau::avx2, Noyau::avx512})
    {
        if (!corvide::traitement::noyauDisponible(noyau))
            continue;
        ++essayes;
        const detail::OutilsGlissement& o = noyau == Noyau::avx2 ? detail::outilsAvx2() : detail::outilsAvx512();
        ASSERT_NE(o.frequencesTangentes, nullptr);
        const detail::OutilsGlissement& plain = detail::outilsPortables();
        for (const Cas& c : cas)
        {
            const std::size_t n = static_cast<std::size_t>(c.n);
            const double echelle = 3.141592653589793 / c.fs, limite = 0.45 * c.fs;
            const double cible = std::log(c.vers), lissage = 1.0 / (0.005 * c.fs);
            std::vector<double> ln(n + 1, std::log(c.de));
            for (std::size_t k = 1; k <= n; ++k)
                ln[k] = c.immobiles != 0 && k % static_cast<std::size_t>(c.immobiles) == 0
                            ? ln[k - 1]
                            : ln[k - 1] + (cible - ln[k - 1]) * lissage;
            // The frame by frame chains, on the plain path.
            std::vector<double> pas(n + 1), series(n + 1), f(n + 1), angles(n + 1), g(n + 1);
            f[0] = std::exp(ln[0]);
            g[0] = std::tan(echelle * std::min(f[0], limite));
            const long comptes = plain.pasExpm1Comptes(ln.data(), 1.0, pas.data(), series.data(), nullptr, 0.0, c.n);
            plain.frequences(series.data(), f.data(), nullptr, nullptr, c.n);
            const bool tenus = plain.angles(f.data(), echelle, limite, angles.data(), c.n);
            plain.tangentes(angles.data(), g.data(), nullptr, nullptr, c.n);
            std::vector<double> f2(n + 1), g2(n + 1);
            f2[0] = f[0];
            g2[0] = g[0];
            const long comptes2 = o.frequencesTangentes(ln.data(), echelle, limite, f2.data(), g2.data(), c.n);
            const std::string ici = std::string(nom(noyau)) + " at " + std::to_string(c.fs) + " Hz, from "
                                    + std::to_string(c.de) + " to " + std::to_string(c.vers);
            ASSERT_EQ(comptes >= 0 && tenus, c.tenu) << ici;
            if (!c.unePasse)
            {
                EXPECT_EQ(comptes2, -1) << ici;
                continue;
            }
            ASSERT_EQ(comptes2, comptes) << ici;
            for (std::size_t k = 1; k <= n; ++k)
            {
                const double bibliotheque = std::tan(echelle * std::min(std::exp(ln[k]), limite));
                const double ecart = std::max(std::abs(f2[k] / f[k] - 1.0), std::abs(g2[k] / g[k] - 1.0));
                pireChaine = std::max(pireChaine, ecart);
                pireBibliotheque = std::max(pireBibliotheque, std::abs(g2[k] / bibliotheque - 1.0));
                pireChaineBibliotheque = std::max(pireChaineBibliotheque, std::abs(g[k] / bibliotheque - 1.0));
                ASSERT_LE(ecart, 6e-15) << ici << ", frame " << k;
                ASSERT_LE(std::abs(g2[k] / bibliotheque - 1.0), 3e-15) << ici << ", frame " << k;
                if (ln[k] == ln[k - 1])
                {
                    ASSERT_TRUE(f2[k] == f2[k - 1] && g2[k] == g2[k - 1]) << ici << ", still frame " << k;
                }
            }
        }
    }
    std::printf("one pass against the chains: %.3g at most; against the library: %.3g (the chains: %.3g)\n", pireChaine,
                pireBibliotheque, pireChaineBibliotheque);
    if (essayes == 0)
        GTEST_SKIP() << "skipped: this processor has neither the AVX2 nor the AVX-512 path";
#else
    GTEST_SKIP() << "skipped: no vector path on this processor family";
#endif
}

// Likewise the shapers' input gain while Drive glides and the character's
// angle while the character glides, alone or together: within a few
// roundings of the frame by frame chains (4e-15 of the gain, 4e-15 of the
// cosine and the sine; 8.9e-16 and 1.4e-15 measured), and as near the
// library's values as they are (2e-15; 4.4e-16 and 4.4e-16 measured, the
// chains' 6.7e-16 and 1.4e-15), a still frame keeping the frame before's
// values to the bit; where a difference over four frames leaves the
// series' range, it declines.
TEST(Noyaux, GainAndAngleInOnePassStayWithinAFewRoundingsOfTheChains)
{
#if defined(OMBRELLE_X86_64)
    struct Cas
    {
        double fs;
        double driveDe, driveVers;  // the same: Drive stays
        double caractereDe, caractereVers;
        int n;
        int immobiles;  // every immobiles-th frame stays where it was (0: none)
        bool unePasse;  // every difference over four frames within the series' range
    };
    const Cas cas[] = {
        {96000.0, 0.0, 1.0, 0.3, 0.3, 255, 0, true}, {44100.0, 0.4, 0.4, 1.0, 0.0, 256, 0, true},
        {48000.0, 1.0, 0.1, 0.0, 1.0, 202, 3, true}, {44100.0, 0.4, 0.7, 0.3, 0.8, 129, 5, true},
        {2000.0, 0.0, 1.0, 0.0, 1.0, 64, 0, false},
    };
    constexpr double ln32 = 3.4657359027997265, demiPi = 1.5707963267948966;
    double pireGain = 0.0, pireAngle = 0.0, pireGainBibliotheque = 0.0, pireAngleBibliotheque = 0.0;
    double pireChaineGain = 0.0, pireChaineAngle = 0.0;
    int essayes = 0;
    for (Noyau noyau : {Noyau::avx2, Noyau::avx512})
    {
        if (!corvide::traitement::noyauDisponible(noyau))
            continue;
        ++essayes;
        const detail::OutilsGlissement& o = noyau == Noyau::avx2 ? detail::outilsAvx2() : detail::outilsAvx512();
        ASSERT_NE(o.gainEtAngleDirects, nullptr);
        const detail::OutilsGlissement& plain = detail::outilsPortables();
        for (const Cas& c : cas)
        {
            const std::size_t n = static_cast<std::size_t>(c.n);
            const double lissage = 1.0 / (0.005 * c.fs);
            auto glisse = [&](double de, double vers) {
                std::vector<double> v(n + 1, de);
                for (std::size_t k = 1; k <= n; ++k)
                    v[k] = c.immobiles != 0 && k % static_cast<std::size_t>(c.immobiles) == 0
                               ? v[k - 1]
                               : v[k - 1] + (vers - v[k - 1]) * lissage;
                return v;
            };
            const std::vector<double> drive = glisse(c.driveDe, c.driveVers);
            const std::vector<double> caractere = glisse(c.caractereDe, c.caractereVers);
            const bool driveGlisse = c.driveDe != c.driveVers, caractereGlisse = c.caractereDe != c.caractereVers;
            // The frame by frame chains, on the plain path.
            std::vector<double> pasDrive(n + 1), series(n + 1), pasCaractere(n + 1), sinus(n + 1), cosinus(n + 1);
            std::vector<detail::Coefficients> t(n + 1);
            t[0].gainEntree = 0.5 * std::pow(32.0, drive[0]);
            plain.pasSinCos(caractere.data(), demiPi, pasCaractere.data(), sinus.data(), cosinus.data(), c.n);
            const long comptes = driveGlisse
                                     ? plain.pasExpm1Comptes(drive.data(), ln32, pasDrive.data(), series.data(),
                                                             caractereGlisse ? pasCaractere.data() : nullptr, 0.05, c.n)
                                     : plain.compterPas(pasCaractere.data() + 1, 0.05, nullptr, 0.05, c.n);
            cosinus[0] = std::cos(caractere[0] * demiPi);
            sinus[0] = std::sin(caractere[0] * demiPi);
            plain.gainEtAngle(driveGlisse ? series.data() : nullptr, t.data(),
                              caractereGlisse ? cosinus.data() : nullptr, sinus.data(), c.n);
            std::vector<detail::Coefficients> t2(n + 1);
            std::vector<double> sinus2(n + 1), cosinus2(n + 1);
            t2[0].gainEntree = t[0].gainEntree;
            cosinus2[0] = cosinus[0];
            sinus2[0] = sinus[0];
            const long comptes2 = o.gainEtAngleDirects(driveGlisse ? drive.data() : nullptr, ln32, t2.data(),
                                                       caractereGlisse ? caractere.data() : nullptr, demiPi,
                                                       cosinus2.data(), sinus2.data(), c.n);
            const std::string ici = std::string(nom(noyau)) + " at " + std::to_string(c.fs) + " Hz, Drive "
                                    + std::to_string(c.driveDe) + " to " + std::to_string(c.driveVers) + ", character "
                                    + std::to_string(c.caractereDe) + " to " + std::to_string(c.caractereVers);
            if (!c.unePasse)
            {
                EXPECT_EQ(comptes2, -1) << ici;
                continue;
            }
            ASSERT_EQ(comptes2, comptes) << ici;
            for (std::size_t k = 1; k <= n; ++k)
            {
                if (driveGlisse)
                {
                    const double bibliotheque = 0.5 * std::pow(32.0, drive[k]);
                    const double ecart = std::abs(t2[k].gainEntree / t[k].gainEntree - 1.0);
                    pireGain = std::max(pireGain, ecart);
                    pireGainBibliotheque =
                        std::max(pireGainBibliotheque, std::abs(t2[k].gainEntree / bibliotheque - 1.0));
                    pireChaineGain = std::max(pireChaineGain, std::abs(t[k].gainEntree / bibliotheque - 1.0));
                    ASSERT_LE(ecart, 4e-15) << ici << ", frame " << k;
                    ASSERT_LE(std::abs(t2[k].gainEntree / bibliotheque - 1.0), 2e-15) << ici << ", frame " << k;
                    if (drive[k] == drive[k - 1])
                    {
                        ASSERT_EQ(t2[k].gainEntree, t2[k - 1].gainEntree) << ici << ", still frame " << k;
                    }
                }
                if (caractereGlisse)
                {
                    const double ecart = std::max(std::abs(cosinus2[k] - cosinus[k]), std::abs(sinus2[k] - sinus[k]));
                    const double ecartBibliotheque = std::max(std::abs(cosinus2[k] - std::cos(caractere[k] * demiPi)),
                                                              std::abs(sinus2[k] - std::sin(caractere[k] * demiPi)));
                    pireAngle = std::max(pireAngle, ecart);
                    pireAngleBibliotheque = std::max(pireAngleBibliotheque, ecartBibliotheque);
                    pireChaineAngle =
                        std::max(pireChaineAngle, std::max(std::abs(cosinus[k] - std::cos(caractere[k] * demiPi)),
                                                           std::abs(sinus[k] - std::sin(caractere[k] * demiPi))));
                    ASSERT_LE(ecart, 4e-15) << ici << ", frame " << k;
                    ASSERT_LE(ecartBibliotheque, 2e-15) << ici << ", frame " << k;
                    if (caractere[k] == caractere[k - 1])
                    {
                        ASSERT_TRUE(cosinus2[k] == cosinus2[k - 1] && sinus2[k] == sinus2[k - 1])
                            << ici << ", still frame " << k;
                    }
                }
            }
        }
    }
    std::printf("one pass against the chains: gain %.3g, angle %.3g; against the library: gain %.3g, angle %.3g "
                "(the chains: %.3g, %.3g)\n",
                pireGain, pireAngle, pireGainBibliotheque, pireAngleBibliotheque, pireChaineGain, pireChaineAngle);
    if (essayes == 0)
        GTEST_SKIP() << "skipped: this processor has neither the AVX2 nor the AVX-512 path";
#else
    GTEST_SKIP() << "skipped: no vector path on this processor family";
#endif
}

class ToutNoyau : public NoyauVectoriel
{};

// The vector generators carry their running decimation sums from one call to
// the next, so that a small block costs no more per frame than a large one:
// whatever the lengths of the stretches, the output is the same to the bit, as
// it is for the plain generator.
TEST_P(ToutNoyau, GeneratorOutputDoesNotDependOnTheStretchLengths)
{
    for (double fs : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        const std::vector<double> reference = genererParTranches(GetParam(), fs, 0.7, {256});
        EXPECT_EQ(genererParTranches(GetParam(), fs, 0.7, {32}), reference) << fs << " Hz";
        EXPECT_EQ(genererParTranches(GetParam(), fs, 0.7, {1, 7, 64, 300, 256, 31}), reference) << fs << " Hz";
    }
}

// The engine takes the input peak in its first pass, before it writes the
// block back: the largest finite magnitude of the processed channels' input,
// where NaN and infinities carry no level, whatever the block's length (over
// several stretches) and the channel count.
TEST_P(ToutNoyau, InputPeakIsTheLargestFiniteMagnitudeOfTheInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        int canaux, longueur;
        int canalPic, instantPic;
        float pic;
        int canalMauvais, instantMauvais;
        float mauvais;
    } cas[] = {
        {2, 64, 1, 10, -0.9f, 0, 3, nan},
        {2, 64, 0, 63, 0.7f, 1, 0, inf},
        {1, 64, 0, 0, -0.6f, 0, 1, -inf},
        {1, 1, 0, 0, -0.3f, 0, 0, 0.0f},
        {2, 700, 1, 600, 0.95f, 0, 300, nan},
        {2, 700, 0, 257, -0.8f, 1, 256, inf},
        {2, 40, 1, 5, 0.0f, 1, 30, nan},  // nothing but the bad sample and a quiet sine
        // A length that is no multiple of four or eight: the peak before the last few samples.
        {2, 70, 0, 9, 0.9f, 1, 69, nan},
    };
    for (const auto& c : cas)
    {
        Moteur m;
        ASSERT_TRUE(m.choisirNoyau(GetParam()));
        m.preparer(48000.0);
        std::vector<std::vector<float>> audio{corvide::essais::sinus(55.0, 0.25, 48000.0, c.longueur),
                                              corvide::essais::sinus(70.0, 0.2, 48000.0, c.longueur)};
        audio[static_cast<std::size_t>(c.canalPic)][static_cast<std::size_t>(c.instantPic)] = c.pic;
        audio[static_cast<std::size_t>(c.canalMauvais)][static_cast<std::size_t>(c.instantMauvais)] = c.mauvais;
        float attendu = 0.0f;
        for (int l = 0; l < c.canaux; ++l)
            for (float x : audio[static_cast<std::size_t>(l)])
                if (std::abs(x) <= std::numeric_limits<float>::max())
                    attendu = std::max(attendu, std::abs(x));
        float* canaux[2] = {audio[0].data(), audio[1].data()};
        m.traiter(canaux, c.canaux, c.longueur, Reglages{});
        EXPECT_EQ(m.creteEntree(), attendu) << c.canaux << " channels of " << c.longueur;
    }

    // Unprepared, the engine leaves the audio untouched without reading it.
    Moteur m;
    ASSERT_TRUE(m.choisirNoyau(GetParam()));
    std::vector<float> x(16, 0.5f);
    float* canal[1] = {x.data()};
    m.traiter(canal, 1, 16, Reglages{});
    EXPECT_EQ(m.creteEntree(), -1.0f);
}

// Blocks that run the left channel alone between stereo blocks leave it as if
// it ran alone throughout: its envelope's delay line and its peak window go on
// from the same state on either path. The paths without fused multiply-adds agree to
// the bit; the others round the filters once where the plain chain rounds
// twice.
TEST_P(ToutNoyau, LeftChannelDoesNotDependOnHowOftenTheRightOneRuns)
{
    constexpr double fs = 48000.0;
    constexpr int total = 9000;
    const std::vector<float> gauche = corvide::essais::bruit(0.5, total, 7u);
    const std::vector<float> droite = corvide::essais::bruit(0.5, total, 8u);
    Reglages r;
    r.drive = 80.0f;
    r.harmoniques = 6.0f;
    // Then every filter glides, over blocks of either kind: the two-channel
    // chain's pairs read the gliding sections from arrays of their own, the
    // one-channel chain from the records.
    Reglages r2 = r;
    r2.frequence = 250.0f;
    r2.sub = -6.0f;
    r2.ton = 1500.0f;
    constexpr int changement = 3000;

    // The same blocks through the plain one-channel chain, which keeps each
    // channel's delay line in the channel: the right channel too takes up
    // after the left one's blocks alone from the delay line the two-channel
    // chain left.
    Moteur seul, alterne, simple;
    ASSERT_TRUE(seul.choisirNoyau(GetParam()));
    ASSERT_TRUE(alterne.choisirNoyau(GetParam()));
    ASSERT_TRUE(simple.choisirNoyau(Noyau::portable));
    seul.preparer(fs);
    alterne.preparer(fs);
    simple.preparer(fs);
    std::vector<float> a = gauche, b = gauche, d = droite, e = gauche, f = droite;
    const int blocs[] = {100, 7, 256, 300, 13, 1, 480};
    int i = 0;
    for (int k = 0; i < total; ++k)
    {
        const int n = std::min(blocs[k % 7], total - i);
        const Reglages& ici = i < changement ? r : r2;
        float* c1[1] = {a.data() + i};
        seul.traiter(c1, 1, n, ici);
        float* c2[2] = {b.data() + i, d.data() + i};
        alterne.traiter(c2, k % 3 == 1 ? 1 : 2, n, ici);
        float* c3[2] = {e.data() + i, f.data() + i};
        simple.traiter(c3, k % 3 == 1 ? 1 : 2, n, ici);
        i += n;
    }
    const bool fusionne = GetParam() == Noyau::avx2 || GetParam() == Noyau::avx512;
    float ecart = 0.0f, ecartDroite = 0.0f;
    for (int k = 0; k < total; ++k)
    {
        const std::size_t j = static_cast<std::size_t>(k);
        ecart = std::max(ecart, std::abs(a[j] - b[j]));
        ecartDroite = std::max(ecartDroite, std::abs(d[j] - f[j]));
    }
    if (fusionne)
    {
        EXPECT_LT(ecart, 1e-5f);
        EXPECT_LT(ecartDroite, 1e-5f);
    }
    else
    {
        EXPECT_EQ(ecart, 0.0f);
        EXPECT_EQ(ecartDroite, 0.0f);
    }
    EXPECT_TRUE(std::isfinite(alterne.niveauHarmoniquesDb.load()));
}

// A generator taken up in the middle of the stream goes on from the state the
// one before left, whatever the blocks that one ran: long blocks or short ones
// leave it the same, to the bit.
TEST_P(ToutNoyau, TheNextGeneratorGoesOnFromTheSameState)
{
    constexpr double fs = 48000.0;
    constexpr int avant = 2048, apres = 1200;
    const std::vector<float> gauche = corvide::essais::bruit(0.5, avant + apres, 11u);
    const std::vector<float> droite = corvide::essais::bruit(0.5, avant + apres, 12u);
    Reglages r;
    r.drive = 80.0f;
    r.harmoniques = 6.0f;
    struct Cas
    {
        Noyau suivant;
        int canaux;
    } cas[] = {{Noyau::portable, 2}, {Noyau::portable, 1}, {Noyau::sse2, 2}};
    for (const Cas& c : cas)
    {
        if (!corvide::traitement::noyauDisponible(c.suivant))
            continue;
        std::vector<float> sortie[2][2];
        const int longueurs[2] = {256, 16};
        for (int v = 0; v < 2; ++v)
        {
            Moteur m;
            ASSERT_TRUE(m.choisirNoyau(GetParam()));
            m.preparer(fs);
            sortie[v][0] = gauche;
            sortie[v][1] = droite;
            for (int i = 0; i < avant + apres;)
            {
                if (i == avant)
                {
                    ASSERT_TRUE(m.choisirNoyau(c.suivant));
                }
                const int n = std::min(i < avant ? longueurs[v] : 100, (i < avant ? avant : avant + apres) - i);
                float* canaux[2] = {sortie[v][0].data() + i, sortie[v][1].data() + i};
                m.traiter(canaux, i < avant ? 2 : c.canaux, n, r);
                i += n;
            }
        }
        for (int l = 0; l < 2; ++l)
            for (int k = 0; k < avant + apres; ++k)
                ASSERT_EQ(sortie[0][l][static_cast<std::size_t>(k)], sortie[1][l][static_cast<std::size_t>(k)])
                    << nom(GetParam()) << " then " << nom(c.suivant) << ", channel " << l << ", frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Noyaux, ToutNoyau, ::testing::Values(Noyau::portable, Noyau::sse2, Noyau::avx2, Noyau::avx512),
                         [](const ::testing::TestParamInfo<Noyau>& i) {
                             return std::string(nom(i.param) == std::string("AVX-512") ? "AVX512" : nom(i.param));
                         });

// A generator the processor lacks is refused and the engine keeps the one it
// had. (A value no processor has stands for it, so that this runs on every
// processor, those that have every path included.)
TEST(Noyaux, RefusesAGeneratorTheProcessorLacks)
{
    Moteur m;
    const Noyau avant = m.noyau();
    const Noyau absent = static_cast<Noyau>(99);
    EXPECT_FALSE(corvide::traitement::noyauDisponible(absent));
    EXPECT_FALSE(m.choisirNoyau(absent));
    EXPECT_EQ(m.noyau(), avant);

    // Each real path: accepted exactly where this processor has it.
    for (Noyau n : {Noyau::portable, Noyau::sse2, Noyau::avx2, Noyau::avx512})
    {
        const Noyau ici = m.noyau();
        const bool disponible = corvide::traitement::noyauDisponible(n);
        EXPECT_EQ(m.choisirNoyau(n), disponible) << nom(n);
        EXPECT_EQ(m.noyau(), disponible ? n : ici) << nom(n);
    }
}
