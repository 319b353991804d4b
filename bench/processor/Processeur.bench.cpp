// What the plug-in adds around its engine: OmbrelleProcessor::processBlock
// called as a host calls it (a stereo float buffer and an empty MidiBuffer,
// 48 kHz, steady default settings, Auto idle, nobody looking at the live
// figure), beside the engine alone on the same blocks. The processor's cost
// per frame minus the engine's is the plug-in's own per-block path.

#include "bench/processor/Lecture.h"
#include "engine/TableParametres.h"
#include "processor/OmbrelleProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double fs = 48000.0;

void compteurs(benchmark::State& state, long trames)
{
    state.counters["par_trame"] =
        benchmark::Counter(static_cast<double>(trames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Processeur(benchmark::State& state)
{
    const int bloc = static_cast<int>(state.range(0));
    OmbrelleProcessor p;
    p.prepareToPlay(fs, bloc);
    corvide::banc::LectureHote lecture(fs, bloc);
    juce::MidiBuffer midi;
    for (int i = 0; i < 64; ++i)
        p.processBlock(lecture.suivant(), midi);

    long trames = 0;
    for (auto _ : state)
    {
        p.processBlock(lecture.suivant(), midi);
        trames += bloc;
    }
    compteurs(state, trames);
}

// The same engine on the same blocks with the same settings (the processor's
// defaults), the same generator as the processor's engine picks.
void BM_Moteur(benchmark::State& state)
{
    const int bloc = static_cast<int>(state.range(0));
    corvide::traitement::Moteur m;
    m.preparer(fs);
    corvide::banc::LectureHote lecture(fs, bloc);
    const corvide::traitement::Reglages r;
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

BENCHMARK(BM_Processeur)->ArgName("bloc")->Arg(32)->Arg(64)->Arg(256);
BENCHMARK(BM_Moteur)->ArgName("bloc")->Arg(32)->Arg(64)->Arg(256);
}  // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
