// Time of the bass analysis on a full capture: six seconds of 48 kHz stereo
// bass, as the Auto engine hands it to its worker.
#include "autoadjust/Analyse.h"
#include "autoadjust/Auto.h"
#include "engine/Constantes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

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

// How long closing the plug-in waits when an analysis is under way: the Auto
// engine's destructor, 30 ms into the analysis of a full capture. Argument 0
// is an analysis that never looks at the cancellation flag (what closing cost
// before the flag), 1 the plug-in's own; argument 1 is the rate.
void attenteALaFermeture(benchmark::State& etat)
{
    using corvide::autoreglage::Auto;
    const bool annulable = etat.range(0) != 0;
    const double sr = static_cast<double>(etat.range(1));
    const auto piste = ligneDeBasse(sr, 6.0);
    for (auto _ : etat)
    {
        auto a = std::make_unique<Auto>();
        a->analyse = [annulable](const juce::AudioBuffer<float>& b, double fs, const std::atomic<bool>& annulee) {
            return corvide::autoreglage::analyser(b, fs, annulable ? &annulee : nullptr);
        };
        a->preparer(sr, 2);
        // Listening as a click starts it, without the timer: the ticks are
        // called here.
        a->etat = Auto::ecoute;
        a->enEcoute = true;
        for (int debut = 0; debut < piste.getNumSamples(); debut += 512)
        {
            const int n = std::min(512, piste.getNumSamples() - debut);
            juce::AudioBuffer<float> bloc(const_cast<float* const*>(piste.getArrayOfReadPointers()), 2, debut, n);
            a->capturer(bloc);
        }
        a->timerCallback();
        if (a->etat.load() != Auto::calcul)
        {
            etat.SkipWithError("the analysis did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto debut = std::chrono::steady_clock::now();
        a.reset();
        etat.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count());
    }
}
BENCHMARK(attenteALaFermeture)
    ->ArgsProduct({{0, 1}, {48000, 192000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
}  // namespace

BENCHMARK_MAIN();
