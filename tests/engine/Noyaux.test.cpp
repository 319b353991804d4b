#include "Signaux.h"
#include "engine/Noyau.h"
#include "engine/Moteur.h"
#include "engine/TableSaturation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    std::vector<float> basse = essais::sinus(55.0, 0.7, fs, n);
    const std::vector<float> b = essais::bruit(0.2, n);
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

std::vector<Noyau> noyauxVectoriels()
{
    std::vector<Noyau> noyaux;
    for (Noyau n : {Noyau::sse2, Noyau::avx2})
        if (corvide::traitement::noyauDisponible(n))
            noyaux.push_back(n);
    return noyaux;
}

detail::FonctionGenerateur fonction(Noyau n)
{
#if defined(OMBRELLE_X86_64)
    if (n == Noyau::sse2)
        return &detail::genererSse2;
    if (n == Noyau::avx2)
        return &detail::genererAvx2;
#endif
    return &detail::genererPortable;
}
} // namespace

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
#endif
    Moteur m;
    EXPECT_EQ(m.noyau(), corvide::traitement::meilleurNoyau());
}

// The generators differ only in how their sums are grouped (the vector ones
// add the decimation in other orders) and rounded (the AVX2 one fuses
// multiply-adds). Fed the same band in stretches of any length, their outputs
// agree to within 1e-14 of the largest output value; the largest difference
// measured over the rates from 8 to 192 kHz and drives 0 to 1 is 2.8e-15 of it.
TEST(Noyaux, GeneratorsAgreeWithinTheStatedBound)
{
    const std::vector<Noyau> noyaux = noyauxVectoriels();
    if (noyaux.empty())
        GTEST_SKIP() << "only the portable generator here";

    for (double fs : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (double drive : {0.0, 0.4, 1.0})
        {
            Moteur m;
            m.preparer(fs);
            const int p = m.prisesParPhase, l = m.longueurDecimation;
            const corvide::traitement::EntreeSaturation t = corvide::traitement::TableSaturation::instance().interpoler(drive);
            detail::ParametresGenerateur pg{};
            m.parametresGenerateur(pg);
            pg.gainEntree = 0.5 * std::pow(32.0, drive);
            pg.fondamentale = t.fond;
            pg.continu = t.moyenne;
            pg.gainPair = t.normePair * 0.8;
            pg.gainImpair = t.normeImpair * 0.6;

            // A normalised band with noise, and an attack far beyond 1.
            constexpr int n = 12000;
            const std::vector<float> b = essais::bruit(0.3, n);
            std::vector<double> xn(n);
            for (int i = 0; i < n; ++i)
                xn[static_cast<std::size_t>(i)] =
                    (std::sin(2.0 * essais::pi * 55.0 * i / fs) + b[static_cast<std::size_t>(i)])
                    * (i >= 6000 && i < 6100 ? 20.0 : 1.0);

            // Each generator runs the band in stretches of varied lengths,
            // single frames included.
            auto jouerGenerateur = [&](Noyau noyau) {
                corvide::traitement::ListeAlignee historique(static_cast<std::size_t>(2 * p), 0.0);
                corvide::traitement::ListeAlignee anneau(static_cast<std::size_t>(2 * l), 0.0);
                int ph = 0, pa = 0;
                const detail::CanalGenerateur c{historique.data(), &ph, anneau.data(), &pa};
                std::vector<double> hg(n);
                const int longueurs[] = {1, 256, 31, 32, 7, 200, 1, 1, 64, 255};
                for (int debut = 0, i = 0; debut < n; ++i)
                {
                    const int m = std::min(longueurs[i % 10], n - debut);
                    fonction(noyau)(pg, c, xn.data() + debut, hg.data() + debut, m, 1);
                    debut += m;
                }
                return hg;
            };

            const std::vector<double> reference = jouerGenerateur(Noyau::portable);
            double crete = 0.0;
            for (double v : reference)
                crete = std::max(crete, std::abs(v));
            double pire = 0.0;
            for (Noyau noyau : noyaux)
            {
                const std::vector<double> hg = jouerGenerateur(noyau);
                for (std::size_t i = 0; i < hg.size(); ++i)
                    pire = std::max(pire, std::abs(hg[i] - reference[i]));
            }
            EXPECT_LE(pire, 1e-14 * crete) << fs << " Hz, drive " << drive;
        }
}

// Through the whole engine the difference is far below the float output's
// resolution: a sample may at most round to the neighbouring float (over a
// million stereo samples at 44.1, 48 and 96 kHz, none did).
TEST(Noyaux, EngineOutputsAgreeToTheLastFloatStep)
{
    const std::vector<Noyau> noyaux = noyauxVectoriels();
    if (noyaux.empty())
        GTEST_SKIP() << "only the portable generator here";

    const Reglages reglages[] = {Reglages{}, Reglages{100, 250, 12, 50, 6, 8000, 12, 100},
                                 Reglages{15, 40, -12, 0, -12, 1000, -6, 60}};
    for (double fs : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (const Reglages& r : reglages)
        {
            const auto reference = jouer(Noyau::portable, fs, r, 300);
            for (Noyau n : noyaux)
            {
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
}

TEST(Noyaux, RefusesAGeneratorTheProcessorLacks)
{
    Moteur m;
    const Noyau avant = m.noyau();
    const bool avx2 = corvide::traitement::noyauDisponible(Noyau::avx2);
    EXPECT_EQ(m.choisirNoyau(Noyau::avx2), avx2);
    if (!avx2)
        EXPECT_EQ(m.noyau(), avant);
}
