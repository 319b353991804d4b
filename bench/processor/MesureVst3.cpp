// As MesureProcesseur.cpp, through the built VST3 module loaded by JUCE's VST3
// hosting (vst3), or driven through the VST3 interfaces directly as a host
// does, with input and output buffers apart (direct, Linux), or the engine
// alone in the same program:
//
//   valgrind --tool=callgrind --toggle-collect='*blocsMesures*' ombrelle_bench_vst3_instructions
//       [vst3|direct|moteur] [frames] [block] [rate]

#include "bench/processor/Lecture.h"
#include "bench/processor/Vst3.h"
#include "engine/Moteur.h"
#if defined(OMBRELLE_VST3_MODULE)
#include "bench/processor/Vst3Direct.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Any first argument other than "moteur" or "direct", and no argument at all, selects the
    // module loaded through JUCE's hosting.
    const char* mode = argc > 1 ? argv[1] : "vst3";
    const bool moteur = std::strcmp(mode, "moteur") == 0;
    const bool direct = std::strcmp(mode, "direct") == 0;
    const bool vst3 = !moteur && !direct;
    // An unreadable frame count reads as 0, which gives 0 measured blocks below.
    const long trames = argc > 2 ? std::atol(argv[2]) : 48000;
    // The block size is kept at 1 or more, so the division into blocks and the buffer sizes stay
    // valid.
    const int bloc = argc > 3 ? std::max(1, std::atoi(argv[3])) : 256;
    const double lue = argc > 4 ? std::atof(argv[4]) : 0.0;
    // A rate that is missing, zero, negative or unreadable falls back to the benchmarks' 48000.
    const double fs = lue > 0.0 ? lue : corvide::banc::frequenceBanc;

    juce::String erreur;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    // The module is loaded in vst3 mode only; the assignment inside the condition keeps the
    // instance for the processing lambda and for releaseResources at the end.
    if (vst3 && (instance = corvide::banc::chargerVst3(fs, bloc, erreur)) == nullptr)
    {
        std::fprintf(stderr, "%s\n", erreur.toRawUTF8());
        return 1;
    }
#if defined(OMBRELLE_VST3_MODULE)
    std::string raison;
    std::unique_ptr<corvide::banc::HoteVst3Direct> hote;
    if (direct)
    {
        hote = std::make_unique<corvide::banc::HoteVst3Direct>(OMBRELLE_VST3_MODULE, fs, bloc, raison);
        if (!hote->pret())
        {
            std::fprintf(stderr, "%s\n", raison.c_str());
            return 1;
        }
    }
    // Output channels kept apart from the input, as a host keeps them; the module writes them
    // every block.
    juce::AudioBuffer<float> sortie(2, bloc);
#else
    if (direct)
    {
        std::fprintf(stderr, "the module is driven directly on Linux only\n");
        return 1;
    }
#endif
    // The engine is prepared in every mode, though only the moteur lambda calls it.
    corvide::traitement::Moteur m;
    m.preparer(fs);
    const corvide::traitement::Reglages r;
    juce::MidiBuffer midi;

    std::function<void(juce::AudioBuffer<float>&)> traiter;
    if (vst3)
        traiter = [&](juce::AudioBuffer<float>& b) { instance->processBlock(b, midi); };
#if defined(OMBRELLE_VST3_MODULE)
    else if (direct)
        traiter = [&](juce::AudioBuffer<float>& b) {
            hote->traiter(b.getArrayOfWritePointers(), sortie.getArrayOfWritePointers(), b.getNumSamples());
        };
#endif
    else
        traiter = [&](juce::AudioBuffer<float>& b) { m.traiter(b.getArrayOfWritePointers(), 2, b.getNumSamples(), r); };

    corvide::banc::LectureHote lecture(fs, bloc);
    // The warm-up covers at least one second, in whole blocks: at 48000 Hz with blocks of 256 the
    // loop runs 188 times.
    for (long t = 0; t < static_cast<long>(fs); t += bloc)
        traiter(lecture.suivant());

    // Frames left over past whole blocks are dropped: 48000 frames in blocks of 256 give 187
    // blocks, so 47872 frames are reported.
    const long blocs = trames / bloc;
    corvide::banc::blocsMesures(traiter, lecture, blocs);
    std::printf("%ld stereo frames measured through the %s\n", blocs * bloc,
                vst3     ? "VST3 module and JUCE's hosting"
                : direct ? "VST3 module, driven directly"
                         : "engine");
    // Only vst3 mode holds an instance; the direct host stops and unloads the module in its
    // destructor when it leaves scope.
    if (instance != nullptr)
        instance->releaseResources();
    return 0;
}
