// A fixed amount of work for counting instructions under callgrind:
//
//   valgrind --tool=callgrind --toggle-collect='*blocsMesures*' ombrelle_bench_engine_instructions
//       [portable|sse2|avx2|avx512] [frames] [stable|un|quatre] [block] [rate]
//
// After one second of warm-up, processes that many stereo frames (48000 by
// default) of the 808-like signal at 48 kHz (or the given rate) in blocks of
// 256 (or the given size) with steady default settings (or Drive moved before
// every block, or four settings gliding), all inside blocsMesures: the
// collected count divided by the frames is the cost per stereo frame (copying
// the input in is a fraction of an instruction per frame).

#include "bench/engine/Cas.h"
#include "bench/engine/Signal808.h"
#include "engine/Moteur.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using corvide::traitement::Moteur;
using corvide::traitement::Noyau;

namespace
{
double fs = 48000.0;
int bloc = 256;

struct Lecture
{
    std::vector<float> gauche, droite, g, d;
    long position = 0;

    Lecture()
        : gauche(corvide::banc::note808(fs, static_cast<int>(2 * fs), 0.0)),
          droite(corvide::banc::note808(fs, static_cast<int>(2 * fs), 0.7)), g(static_cast<std::size_t>(bloc)),
          d(static_cast<std::size_t>(bloc))
    {}

    float* const* suivant(float** canaux)
    {
        if (position + bloc > static_cast<long>(gauche.size()))
            position = 0;
        std::memcpy(g.data(), gauche.data() + position, bloc * sizeof(float));
        std::memcpy(d.data(), droite.data() + position, bloc * sizeof(float));
        position += bloc;
        canaux[0] = g.data();
        canaux[1] = d.data();
        return canaux;
    }
};

#if defined(__GNUC__)
__attribute__((noinline))
#endif
void blocsMesures(Moteur& m, Lecture& lecture, corvide::banc::Automation& automation, long blocs)
{
    float* canaux[2];
    for (long b = 0; b < blocs; ++b)
        m.traiter(lecture.suivant(canaux), 2, bloc, automation.suivants(bloc));
}
}  // namespace

int main(int argc, char** argv)
{
    Noyau noyau = corvide::traitement::meilleurNoyau();
    if (argc > 1)
        noyau = std::strcmp(argv[1], "portable") == 0 ? Noyau::portable
                : std::strcmp(argv[1], "sse2") == 0   ? Noyau::sse2
                : std::strcmp(argv[1], "avx2") == 0   ? Noyau::avx2
                                                      : static_cast<Noyau>(3);
    const long trames = argc > 2 ? std::atol(argv[2]) : 48000;
    corvide::banc::Automation automation(argc > 3 ? corvide::banc::casNomme(argv[3]) : corvide::banc::Cas::stable);
    if (argc > 4)
        bloc = std::max(1, std::atoi(argv[4]));
    if (argc > 5)
        fs = std::atof(argv[5]);

    Moteur m;
    if (!m.choisirNoyau(noyau))
    {
        std::fprintf(stderr, "generator not available\n");
        return 1;
    }
    m.preparer(fs);
    Lecture lecture;

    float* canaux[2];
    for (long t = 0; t < static_cast<long>(fs); t += bloc)
        m.traiter(lecture.suivant(canaux), 2, bloc, automation.suivants(bloc));

    const long blocs = trames / bloc;
    blocsMesures(m, lecture, automation, blocs);
    std::printf("%ld stereo frames measured\n", blocs * bloc);
    return 0;
}
