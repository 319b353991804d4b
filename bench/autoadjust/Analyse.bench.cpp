// Time of the bass analysis on a full capture: six seconds of 48 kHz stereo
// bass, as the Auto engine hands it to its worker.
#include "autoadjust/Analyse.h"
#include "engine/Constantes.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// A bass line of four notes with a little second harmonic, slightly different
// on the two sides, and a quiet high-hat-like hiss.
juce::AudioBuffer<float> ligneDeBasse(double sr, double secondes)
{
    const int n = static_cast<int>(sr * secondes);
    juce::AudioBuffer<float> b(2, n);
    const double notes[4] = {55.0, 41.2, 49.0, 61.7};
    juce::Random hasard(7);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sr;
        const int note = static_cast<int>(t / 0.75) % 4;
        const double dansNote = std::fmod(t, 0.75);
        phase += 2.0 * corvide::traitement::pi * notes[note] / sr;
        const double enveloppe = std::exp(-dansNote * 2.0);
        const double basse = enveloppe * (0.6 * std::sin(phase) + 0.15 * std::sin(2.0 * phase));
        const double souffle = 0.01 * (hasard.nextFloat() * 2.0f - 1.0f);
        b.setSample(0, i, static_cast<float>(basse + souffle));
        b.setSample(1, i, static_cast<float>(0.95 * basse - souffle));
    }
    return b;
}

void analyseComplete(benchmark::State& etat)
{
    const double sr = 48000.0;
    const auto capture = ligneDeBasse(sr, 6.0);
    for (auto _ : etat)
    {
        auto r = corvide::autoreglage::analyser(capture, sr);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(analyseComplete)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One engine pass, of which the analysis makes thirteen.
void passeMoteur(benchmark::State& etat)
{
    const double sr = 48000.0;
    const auto capture = ligneDeBasse(sr, 6.0);
    corvide::traitement::Reglages r;
    r.drive = 45.0f;
    r.frequence = 100.0f;
    for (auto _ : etat)
        benchmark::DoNotOptimize(corvide::autoreglage::niveauAjoute(capture, sr, r));
}
BENCHMARK(passeMoteur)->Unit(benchmark::kMillisecond);

// The same pass as one stereo engine on this thread, for comparison with the
// measure's split of the channels over two threads.
void passeStereoUnFil(benchmark::State& etat)
{
    const double sr = 48000.0;
    const auto capture = ligneDeBasse(sr, 6.0);
    corvide::traitement::Reglages r;
    r.drive = 45.0f;
    r.frequence = 100.0f;
    juce::AudioBuffer<float> travail(2, 1024);
    for (auto _ : etat)
    {
        corvide::traitement::Moteur moteur;
        moteur.preparer(sr);
        double somme = 0.0;
        for (int debut = 0; debut < capture.getNumSamples(); debut += 1024)
        {
            const int n = std::min(1024, capture.getNumSamples() - debut);
            for (int c = 0; c < 2; ++c)
                travail.copyFrom(c, 0, capture, c, debut, n);
            moteur.traiter(travail.getArrayOfWritePointers(), 2, n, r);
            somme += travail.getSample(0, 0);
        }
        benchmark::DoNotOptimize(somme);
    }
}
BENCHMARK(passeStereoUnFil)->Unit(benchmark::kMillisecond);

// The pitch search alone.
void recherche(benchmark::State& etat)
{
    const double sr = 48000.0;
    const auto capture = ligneDeBasse(sr, 6.0);
    for (auto _ : etat)
        benchmark::DoNotOptimize(corvide::autoreglage::hauteurBasse(capture, sr));
}
BENCHMARK(recherche)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
