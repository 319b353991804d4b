#pragma once

// What the plug-in's Google Benchmark programs share: the rate they run at,
// the cost-per-frame counter the benchmark script reads, the engine alone on
// the host's blocks (what each of them measures beside), and their main.

#include "bench/processor/Lecture.h"
#include "engine/Moteur.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace corvide::banc
{
// The time per stereo frame, as the benchmark script reads it ("par_trame").
inline void compteurs(benchmark::State& state, long trames)
{
    state.counters["par_trame"] =
        benchmark::Counter(static_cast<double>(trames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same engine on the same blocks with the same settings (the processor's
// defaults), the same generator as the processor's engine picks.
inline void moteurSeul(benchmark::State& state)
{
    const int bloc = static_cast<int>(state.range(0));
    traitement::Moteur m;
    m.preparer(frequenceBanc);
    LectureHote lecture(frequenceBanc, bloc);
    const traitement::Reglages r;
    for (int i = 0; i < 64; ++i)
        m.traiter(lecture.suivant().getArrayOfWritePointers(), 2, bloc, r);

    long trames = 0;
    for (auto _ : state)
    {
        m.traiter(lecture.suivant().getArrayOfWritePointers(), 2, bloc, r);
        trames += bloc;
    }
    compteurs(state, trames);
}

// A benchmark program's main: JUCE initialised for the plug-in's classes.
inline int lancerBancs(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
}  // namespace corvide::banc
