// What the plug-in adds around its engine: OmbrelleProcessor::processBlock
// called as a host calls it (a stereo float buffer and an empty MidiBuffer,
// 48 kHz, steady default settings, Auto idle, nobody looking at the live
// figure), beside the engine alone on the same blocks. The processor's cost
// per frame minus the engine's is the plug-in's own per-block path.

#include "bench/processor/Bancs.h"
#include "engine/TableParametres.h"
#include "processor/OmbrelleProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double fs = corvide::banc::frequenceBanc;

using corvide::banc::compteurs;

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

// The engine alone on the same blocks.
void BM_Moteur(benchmark::State& state)
{
    corvide::banc::moteurSeul(state);
}

BENCHMARK(BM_Processeur)->ArgName("bloc")->Arg(32)->Arg(64)->Arg(256);
BENCHMARK(BM_Moteur)->ArgName("bloc")->Arg(32)->Arg(64)->Arg(256);
}  // namespace

int main(int argc, char** argv)
{
    return corvide::banc::lancerBancs(argc, argv);
}
