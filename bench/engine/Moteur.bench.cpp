#include "bench/engine/Cas.h"
#include "bench/engine/Signal808.h"
#include "engine/EcouteDirecte.h"
#include "engine/Moteur.h"
#include "engine/Spectre.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using corvide::traitement::Moteur;
using corvide::traitement::Noyau;
using corvide::traitement::Reglages;

namespace
{
const double frequences[] = {44100.0, 48000.0, 96000.0};

// Rounds through two seconds of the stereo signal, block after block. Copies
// the block first, as a host hands fresh audio every time.
class Lecteur
{
public:
    Lecteur(double fs, int bloc)
        : bloc(bloc), gauche(corvide::banc::note808(fs, static_cast<int>(2 * fs), 0.0)),
          droite(corvide::banc::note808(fs, static_cast<int>(2 * fs), 0.7)),
          tampon{std::vector<float>(static_cast<std::size_t>(bloc)), std::vector<float>(static_cast<std::size_t>(bloc))}
    {}

    float* const* suivant()
    {
        if (position + bloc > static_cast<int>(gauche.size()))
            position = 0;
        std::copy_n(gauche.begin() + position, bloc, tampon[0].begin());
        std::copy_n(droite.begin() + position, bloc, tampon[1].begin());
        position += bloc;
        canaux[0] = tampon[0].data();
        canaux[1] = tampon[1].data();
        return canaux;
    }

    const int bloc;

private:
    std::vector<float> gauche, droite;
    std::vector<float> tampon[2];
    float* canaux[2] = {nullptr, nullptr};
    int position = 0;
};

void compteurs(benchmark::State& state, double fs, long trames)
{
    // Time per stereo frame, and how many times faster than real time.
    state.counters["par_trame"] =
        benchmark::Counter(static_cast<double>(trames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_temps_reel"] = benchmark::Counter(static_cast<double>(trames) / fs, benchmark::Counter::kIsRate);
}

// Arguments: the rate index, the block size, the generator and the case
// (0 steady, 1 Drive moved before every block, 2 four settings gliding).
void BM_Moteur(benchmark::State& state)
{
    const double fs = frequences[state.range(0)];
    const Noyau noyau = static_cast<Noyau>(state.range(2));
    Moteur m;
    if (!m.choisirNoyau(noyau))
    {
        state.SkipWithError("generator not available");
        return;
    }
    m.preparer(fs);
    Lecteur lecteur(fs, static_cast<int>(state.range(1)));
    corvide::banc::Automation automation(static_cast<corvide::banc::Cas>(state.range(3)));
    for (int i = 0; i < 64; ++i)
        m.traiter(lecteur.suivant(), 2, lecteur.bloc, automation.suivants(lecteur.bloc));

    long trames = 0;
    for (auto _ : state)
    {
        m.traiter(lecteur.suivant(), 2, lecteur.bloc, automation.suivants(lecteur.bloc));
        trames += lecteur.bloc;
    }
    compteurs(state, fs, trames);
}

void argumentsMoteur(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"fs", "bloc", "noyau", "cas"});
    const int meilleur = static_cast<int>(corvide::traitement::meilleurNoyau());
    for (int cas : {0, 1, 2})
        for (int f = 0; f < 3; ++f)
            for (int bloc : {32, 64, 256, 1024})
                b->Args({f, bloc, meilleur, cas});
    // Each generator at 48 kHz in blocks of 256.
    for (int noyau = 0; noyau < 4; ++noyau)
        if (noyau != meilleur)
            for (int cas : {0, 1, 2})
                b->Args({1, 256, noyau, cas});
}
BENCHMARK(BM_Moteur)->Apply(argumentsMoteur);

// The engine steady at 48 kHz in blocks of 256, with the live speaker
// figure's hand-over around it as the plug-in does it: argument 0 nobody
// looks, 1 someone looks (the measuring side drains the ring every 40 blocks,
// outside the timing, as the measurement thread would), 2 the plain
// measure run on the audio thread itself, for comparison.
void BM_EcouteDirecte(benchmark::State& state)
{
    const double fs = 48000.0;
    const int mode = static_cast<int>(state.range(0));
    Moteur m;
    m.preparer(fs);
    corvide::ecoute::PasserelleEcoute passerelle;
    passerelle.preparer(fs);
    if (mode == 1)
        passerelle.regarder();
    corvide::ecoute::EcouteDirecte direct;
    direct.preparer(fs, *corvide::ecoute::chercherModele("phone"));
    Lecteur lecteur(fs, 256);
    std::vector<float> copie[2] = {std::vector<float>(256), std::vector<float>(256)};
    const Reglages r;
    long trames = 0;
    int blocs = 0;
    for (auto _ : state)
    {
        float* const* canaux = lecteur.suivant();
        if (mode == 2)
            for (int c = 0; c < 2; ++c)
                std::copy_n(canaux[c], 256, copie[c].begin());
        passerelle.entree(canaux, 2, 256);
        m.traiter(canaux, 2, 256, r);
        passerelle.sortie(canaux, 2, 256);
        if (mode == 2)
        {
            const float* e[2] = {copie[0].data(), copie[1].data()};
            direct.ajouter(e, canaux, 2, 256);
        }
        trames += 256;
        if (mode == 1 && ++blocs % 40 == 0)
        {
            state.PauseTiming();
            passerelle.mesurer();
            state.ResumeTiming();
        }
    }
    compteurs(state, fs, trames);
}
BENCHMARK(BM_EcouteDirecte)->ArgName("mode")->DenseRange(0, 2);

void BM_SpectreHarmoniques(benchmark::State& state)
{
    Reglages r;
    double sortie[corvide::traitement::nbHarmoniques];
    float drive = 40.0f;
    for (auto _ : state)
    {
        // A different drive every call, as when a knob turns.
        drive = drive >= 90.0f ? 10.0f : drive + 0.5f;
        r.drive = drive;
        corvide::traitement::spectreHarmoniques(r, 48000.0, 55.0, sortie);
        benchmark::DoNotOptimize(sortie);
    }
}
BENCHMARK(BM_SpectreHarmoniques)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
