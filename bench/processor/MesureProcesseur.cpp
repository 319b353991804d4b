// A fixed amount of work for counting instructions under callgrind, through
// the plug-in's processor or its engine alone:
//
//   valgrind --tool=callgrind --toggle-collect='*blocsMesures*' ombrelle_bench_processor_instructions
//       [processeur|moteur] [frames] [block] [rate]
//
// After one second of warm-up, processes that many stereo frames (48000 by
// default) of the 808-like signal at 48 kHz (or the given rate) in blocks of
// 256 (or the given size) with steady default settings, each block copied
// into the host's buffer first, all inside blocsMesures: the collected count
// divided by the frames is the cost per stereo frame. The processor's count
// minus the engine's is what the plug-in adds around the engine.

#include "bench/processor/Lecture.h"
#include "processor/OmbrelleProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const bool processeur = argc < 2 || std::strcmp(argv[1], "moteur") != 0;
    const long trames = argc > 2 ? std::atol(argv[2]) : 48000;
    const int bloc = argc > 3 ? std::max(1, std::atoi(argv[3])) : 256;
    const double lue = argc > 4 ? std::atof(argv[4]) : 0.0;
    const double fs = lue > 0.0 ? lue : corvide::banc::frequenceBanc;

    OmbrelleProcessor p;
    p.prepareToPlay(fs, bloc);
    corvide::traitement::Moteur m;
    m.preparer(fs);
    const corvide::traitement::Reglages r;
    juce::MidiBuffer midi;

    std::function<void(juce::AudioBuffer<float>&)> traiter;
    if (processeur)
        traiter = [&](juce::AudioBuffer<float>& b) { p.processBlock(b, midi); };
    else
        traiter = [&](juce::AudioBuffer<float>& b) { m.traiter(b.getArrayOfWritePointers(), 2, b.getNumSamples(), r); };

    corvide::banc::LectureHote lecture(fs, bloc);
    for (long t = 0; t < static_cast<long>(fs); t += bloc)
        traiter(lecture.suivant());

    const long blocs = trames / bloc;
    corvide::banc::blocsMesures(traiter, lecture, blocs);
    std::printf("%ld stereo frames measured through the %s\n", blocs * bloc, processeur ? "processor" : "engine");
    return 0;
}
