#include "bench/engine/Cas.h"
#include "bench/engine/Signal808.h"
#include "engine/EcouteDirecte.h"
#include "engine/Moteur.h"
#include "engine/Spectre.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using corvide::traitement::Moteur;
using corvide::traitement::Noyau;
using corvide::traitement::Reglages;

namespace
{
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

// One cell of the grid: the engine on one generator, in one case, at one rate
// and block size.
void BM_Moteur(benchmark::State& state, Noyau noyau, corvide::banc::Cas cas, double fs, int bloc)
{
    Moteur m;
    if (!m.choisirNoyau(noyau))
    {
        state.SkipWithError("generator not available");
        return;
    }
    m.preparer(fs);
    Lecteur lecteur(fs, bloc);
    corvide::banc::Automation automation(cas);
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

// The whole grid on every generator this processor runs, named
// BM_Moteur/<generator>/<case>/fs:<rate>/bloc:<frames>, so that a filter picks a
// generator, a case, a rate or a block size.
const bool grilleEnregistree = [] {
    for (const auto& n : corvide::banc::nomsNoyaux)
    {
        if (!corvide::traitement::noyauDisponible(n.noyau))
            continue;
        for (const auto& c : corvide::banc::nomsCas)
            for (double fs : corvide::banc::frequencesGrille)
                for (int bloc : corvide::banc::blocsGrille)
                {
                    const std::string nom = std::string("BM_Moteur/") + n.nom + "/" + c.nom + "/fs:"
                                            + std::to_string(static_cast<int>(fs)) + "/bloc:" + std::to_string(bloc);
                    benchmark::RegisterBenchmark(nom.c_str(), BM_Moteur, n.noyau, c.cas, fs, bloc);
                }
    }
    return true;
}();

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
