#include "tests/engine/MoteurReference.h"
#include "tests/support/Signaux.h"
#include "engine/Moteur.h"
#include "engine/TableParametres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using corvide::essais::MoteurReference;
using corvide::traitement::Moteur;
using corvide::traitement::Noyau;
using corvide::traitement::Reglages;
using corvide::traitement::tableParametres;

namespace
{
using Stereo = std::vector<std::vector<float>>;

// The audio rates; and 2 kHz, where a 5 ms glide moves so far from one frame
// to the next that its steps leave the short series' range and take the
// library's functions within a stretch.
constexpr double frequences[] = {2000.0, 8000.0, 44100.0, 48000.0, 96000.0, 192000.0};

// Six records across the ranges: the defaults, both extremes, and three
// between them.
const Reglages reglages[] = {
    Reglages{},
    Reglages{100, 250, 12, 100, 6, 8000, 12, 100},
    Reglages{0, 40, -30, 0, -12, 1000, -24, 0},
    Reglages{15, 40, -12, 0, -12, 1000, -6, 60},
    Reglages{70, 200, 3, 80, -4, 1500, -2, 90},
    Reglages{55, 90, -6, 50, 3, 2500, 0, 75},
};

// A small deterministic generator, the same on every platform.
struct Hasard
{
    std::uint64_t x;
    unsigned suivant()
    {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(x >> 33);
    }
    int entre(int a, int b) { return a + static_cast<int>(suivant() % static_cast<unsigned>(b - a + 1)); }
    double unite() { return suivant() / 2147483648.0; }
};

// One run: its blocks and the settings record of each, drawn from the
// record it starts from. The settings hold for the first tenth of a second;
// then come spans of a tenth of a second each, in turn: still, so that glides
// end; small moves of every setting, block after block, as an automation lane
// writes them; and jumps across the whole range, some to the extremes, some
// of all eight settings at once, which the glide's series cannot follow and
// take the library's functions for.
struct Scenario
{
    std::vector<int> blocs;
    std::vector<Reglages> valeurs;
};

Scenario scenario(double fs, int numero, int n)
{
    Hasard h{static_cast<std::uint64_t>(fs) * 31u + static_cast<std::uint64_t>(numero)};
    Scenario s;
    Reglages r = reglages[numero];
    const int span = static_cast<int>(fs / 10);
    for (int debut = 0; debut < n;)
    {
        const int bloc = std::min(h.entre(1, 700), n - debut);
        const int genre = debut < span ? 0 : (debut / span) % 3;
        for (const auto& d : tableParametres)
        {
            float& v = r.*d.champ;
            const float etendue = d.fin - d.debut;
            const int tirage = h.entre(0, 99);
            if (genre == 1 && tirage < 60)
                v = std::clamp(v + etendue * static_cast<float>(h.unite() * 0.02 - 0.01), d.debut, d.fin);
            else if (genre == 2 && tirage < 4)
                v = d.debut + etendue * static_cast<float>(h.unite());
            else if (genre == 2 && tirage < 6)
                v = tirage == 4 ? d.debut : d.fin;
        }
        if (genre == 2 && h.entre(0, 19) == 0)
            r = reglages[h.entre(0, 5)];
        s.blocs.push_back(bloc);
        s.valeurs.push_back(r);
        debut += bloc;
    }
    return s;
}

// Two thirds of a second of a decaying 55 Hz bass with noise and a loud burst
// on the left, an 80 Hz tone with noise on the right; the left alone for one
// channel.
Stereo entree(double fs, int canaux)
{
    const int n = static_cast<int>(fs * 2 / 3);
    std::vector<float> g = corvide::essais::sinus(55.0, 0.6, fs, n);
    std::vector<float> d = corvide::essais::sinus(80.0, 0.4, fs, n, 1.0);
    const std::vector<float> b = corvide::essais::bruit(0.05, n);
    const std::vector<float> b2 = corvide::essais::bruit(0.2, n, 4321u);
    for (std::size_t i = 0; i < g.size(); ++i)
    {
        const double t = static_cast<double>(i) / fs;
        g[i] = static_cast<float>(g[i] * std::exp(-1.5 * t) * (t > 0.4 && t < 0.43 ? 3.0 : 1.0)) + b[i];
        d[i] += b2[i];
    }
    if (canaux == 1)
        return {g};
    return {g, d};
}

template <typename Moteur_>
Stereo jouer(Moteur_& m, const Scenario& s, Stereo canaux)
{
    const int n = static_cast<int>(canaux.size());
    int debut = 0;
    for (std::size_t i = 0; i < s.blocs.size(); ++i)
    {
        float* p[] = {canaux[0].data() + debut, canaux[static_cast<std::size_t>(n - 1)].data() + debut};
        m.traiter(p, n, s.blocs[i], s.valeurs[i]);
        debut += s.blocs[i];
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
            return "AVX512";
        default:
            return "portable";
    }
}

// The reference's output for each rate, record and number of channels,
// computed once for every implementation.
struct Attendu
{
    Stereo sortie;
    MoteurReference::Formes formes;
};

const Attendu& attendu(double fs, int numero, int canaux)
{
    static std::map<std::tuple<double, int, int>, Attendu> cache;
    const auto cle = std::make_tuple(fs, numero, canaux);
    auto it = cache.find(cle);
    if (it == cache.end())
    {
        const Stereo x = entree(fs, canaux);
        MoteurReference ref(fs);
        Stereo sortie = jouer(ref, scenario(fs, numero, static_cast<int>(x[0].size())), x);
        it = cache.emplace(cle, Attendu{std::move(sortie), ref.formes()}).first;
    }
    return it->second;
}

// How far apart two floats are, in steps of the float grid.
long pas(float a, float b)
{
    auto rang = [](float v) {
        std::int32_t i;
        std::memcpy(&i, &v, sizeof i);
        return i < 0 ? -static_cast<std::int64_t>(i & 0x7fffffff) : static_cast<std::int64_t>(i);
    };
    return static_cast<long>(std::llabs(rang(a) - rang(b)));
}

// What each implementation may differ from the reference by, over all the
// runs: the portable and SSE2 paths, none at all (the SSE2 generator sums the
// decimation in another order, which has never shown in a float output); the
// AVX2 and AVX-512 paths fuse their multiply-adds, which rounds once where the
// reference rounds twice: a sample may round to the neighbouring float, one
// sample in 100 000 at most; a glide there takes its frequencies, their
// tangents, the shapers' gain and the character's angle from the last frame
// of the four before, within a few roundings of the reference's frame by
// frame chains. Measured over these 3.4 million samples on the portable,
// SSE2 and AVX2 paths: no sample differs on any of them.
struct Borne
{
    long pasMax;            // float steps, any sample
    double partDifferente;  // share of samples that differ at all
};

Borne borne(Noyau n)
{
    switch (n)
    {
        case Noyau::avx2:
        case Noyau::avx512:
            return {1, 1e-5};
        default:
            return {0, 0.0};
    }
}

class Reference : public ::testing::TestWithParam<Noyau>
{
protected:
    void SetUp() override
    {
        if (!corvide::traitement::noyauDisponible(GetParam()))
            GTEST_SKIP() << "skipped: this processor cannot run the " << nom(GetParam()) << " path";
    }
};
}  // namespace

// Every implementation of the engine against the plain reference, at every
// rate, from every record in stereo (the two-channel chain of the vector
// paths) and from one of them in mono (the one-channel chain with the path's
// generator), through random blocks and automation of all eight settings.
// One engine for each channel count goes through all the runs, prepared again
// for each, as a host changing its rate does.
TEST_P(Reference, EveryRateAndRecordStaysWithinTheImplementationsBound)
{
    const Borne b = borne(GetParam());
    Moteur stereo, mono;
    ASSERT_TRUE(stereo.choisirNoyau(GetParam()));
    ASSERT_TRUE(mono.choisirNoyau(GetParam()));
    struct Passage
    {
        double fs;
        int numero, canaux;
    };
    std::vector<Passage> passages;
    for (std::size_t i = 0; i < std::size(frequences); ++i)
    {
        for (int numero = 0; numero < 6; ++numero)
            passages.push_back({frequences[i], numero, 2});
        passages.push_back({frequences[i], static_cast<int>(i % 6), 1});
    }
    long total = 0, differents = 0, pire = 0;
    MoteurReference::Formes formes;
    for (const Passage& passage : passages)
    {
        const double fs = passage.fs;
        const int numero = passage.numero;
        const Attendu& a = attendu(fs, numero, passage.canaux);
        const Stereo x = entree(fs, passage.canaux);
        Moteur& m = passage.canaux == 2 ? stereo : mono;
        m.preparer(fs);
        const Stereo sortie = jouer(m, scenario(fs, numero, static_cast<int>(x[0].size())), x);
        long ici = 0, pireIci = 0;
        for (std::size_t l = 0; l < x.size(); ++l)
            for (std::size_t i = 0; i < x[0].size(); ++i)
            {
                const long d = pas(sortie[l][i], a.sortie[l][i]);
                ici += d != 0;
                pireIci = std::max(pireIci, d);
            }
        EXPECT_LE(pireIci, b.pasMax) << fs << " Hz, record " << numero << ", " << passage.canaux << " channels";
        total += static_cast<long>(x.size() * x[0].size());
        differents += ici;
        pire = std::max(pire, pireIci);
        formes.bibliotheque += a.formes.bibliotheque;
        formes.seriesCourtes += a.formes.seriesCourtes;
        formes.seriesLongues += a.formes.seriesLongues;
        formes.horsSeries += a.formes.horsSeries;
    }
    EXPECT_LE(differents, static_cast<long>(b.partDifferente * total));
    std::printf("%s: %ld of %ld samples differ, by at most %ld float steps\n", nom(GetParam()), differents, total,
                pire);
    std::printf("glide frames: %ld from the library, %ld short series, %ld long series, %ld beyond their range\n",
                formes.bibliotheque, formes.seriesCourtes, formes.seriesLongues, formes.horsSeries);
    // The automation reached every way of computing a glide's coefficients.
    EXPECT_GT(formes.bibliotheque, 0);
    EXPECT_GT(formes.seriesCourtes, 0);
    EXPECT_GT(formes.seriesLongues, 0);
    EXPECT_GT(formes.horsSeries, 0);
}

INSTANTIATE_TEST_SUITE_P(Moteur, Reference, ::testing::Values(Noyau::portable, Noyau::sse2, Noyau::avx2, Noyau::avx512),
                         [](const ::testing::TestParamInfo<Noyau>& i) { return std::string(nom(i.param)); });
