// The plug-in as a host calls it, through the built VST3 module and JUCE's
// VST3 hosting (the processing call, its buffers and its empty event lists),
// and through the VST3 interfaces directly as a host does (BM_Vst3Direct,
// Linux), beside the engine alone on the same blocks in the same process.
// Besides what the processor adds, the difference holds what the VST3
// wrapper adds around every call, and with JUCE's hosting what that adds.

#include "bench/processor/Bancs.h"
#include "bench/processor/Vst3.h"
#include "engine/Moteur.h"
#if defined(OMBRELLE_VST3_MODULE)
#include "bench/processor/Vst3Direct.h"
#endif

#include <benchmark/benchmark.h>

namespace
{
constexpr double fs = corvide::banc::frequenceBanc;

using corvide::banc::compteurs;

void BM_Vst3(benchmark::State& state)
{
    const int bloc = static_cast<int>(state.range(0));
    juce::String erreur;
    auto instance = corvide::banc::chargerVst3(fs, bloc, erreur);
    if (instance == nullptr)
    {
        state.SkipWithError(erreur.toRawUTF8());
        return;
    }
    corvide::banc::LectureHote lecture(fs, bloc);
    juce::MidiBuffer midi;
    for (int i = 0; i < 64; ++i)
        instance->processBlock(lecture.suivant(), midi);

    long trames = 0;
    for (auto _ : state)
    {
        instance->processBlock(lecture.suivant(), midi);
        trames += bloc;
    }
    compteurs(state, trames);
    instance->releaseResources();
}

#if defined(OMBRELLE_VST3_MODULE)
void BM_Vst3Direct(benchmark::State& state)
{
    const int bloc = static_cast<int>(state.range(0));
    std::string erreur;
    corvide::banc::HoteVst3Direct hote(OMBRELLE_VST3_MODULE, fs, bloc, erreur);
    if (!hote.pret())
    {
        state.SkipWithError(erreur.c_str());
        return;
    }
    corvide::banc::LectureHote lecture(fs, bloc);
    juce::AudioBuffer<float> sortie(2, bloc);
    for (int i = 0; i < 64; ++i)
        hote.traiter(lecture.suivant().getArrayOfWritePointers(), sortie.getArrayOfWritePointers(), bloc);

    long trames = 0;
    for (auto _ : state)
    {
        hote.traiter(lecture.suivant().getArrayOfWritePointers(), sortie.getArrayOfWritePointers(), bloc);
        trames += bloc;
    }
    compteurs(state, trames);
}
BENCHMARK(BM_Vst3Direct)->ArgName("bloc")->Arg(32)->Arg(64)->Arg(256);
#endif

// The engine alone on the same blocks.
void BM_Moteur(benchmark::State& state)
{
    corvide::banc::moteurSeul(state);
}

BENCHMARK(BM_Vst3)->ArgName("bloc")->Arg(32)->Arg(64)->Arg(256);
BENCHMARK(BM_Moteur)->ArgName("bloc")->Arg(32)->Arg(64)->Arg(256);
}  // namespace

int main(int argc, char** argv)
{
    return corvide::banc::lancerBancs(argc, argv);
}
