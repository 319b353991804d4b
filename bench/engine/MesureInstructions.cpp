// A fixed amount of work for counting instructions under callgrind:
//
//   valgrind --tool=callgrind --toggle-collect='*blocsMesures*' ombrelle_bench_engine_instructions
//       [portable|sse2|avx2|avx512] [frames] [stable|un|quatre] [block] [rate]
//
// After one second of warm-up, processes that many stereo frames (48000 by
// default) of the 808-like signal at 48 kHz (or the given rate) in blocks of
// 256 (or the given size) with steady default settings (or Drive moved before
// every block, or four settings gliding), all inside blocsMesures: the
// collected count divided by the frames it prints is the cost per stereo frame
// (copying the input in is a fraction of an instruction per frame).
//
//   ombrelle_bench_engine_instructions --grid
//
// prints the benchmark grid, one item a line: "generator <name> <label> yes"
// (or "no <reason>"), "case <name> <label>", "rate <Hz>", "block <frames>".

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

// Why a generator this build knows cannot run here.
const char* raisonIndisponible()
{
#if defined(__x86_64__) || defined(_M_X64)
    return "this processor or its operating system lacks the instructions";
#else
    return "built for a processor other than x86-64";
#endif
}

void grille()
{
    for (const auto& n : corvide::banc::nomsNoyaux)
        if (corvide::traitement::noyauDisponible(n.noyau))
            std::printf("generator %s %s yes\n", n.nom, n.libelle);
        else
            std::printf("generator %s %s no %s\n", n.nom, n.libelle, raisonIndisponible());
    for (const auto& c : corvide::banc::nomsCas)
        std::printf("case %s %s\n", c.nom, c.libelle);
    for (double f : corvide::banc::frequencesGrille)
        std::printf("rate %d\n", static_cast<int>(f));
    for (int b : corvide::banc::blocsGrille)
        std::printf("block %d\n", b);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--grid") == 0)
    {
        grille();
        return 0;
    }
    Noyau noyau = corvide::traitement::meilleurNoyau();
    if (argc > 1)
    {
        const auto* n = corvide::banc::chercherNoyau(argv[1]);
        if (n == nullptr)
        {
            std::fprintf(stderr, "unknown generator %s\n", argv[1]);
            return 2;
        }
        noyau = n->noyau;
    }
    const long trames = argc > 2 ? std::atol(argv[2]) : 48000;
    corvide::banc::Cas cas = corvide::banc::Cas::stable;
    if (argc > 3)
    {
        const auto* c = corvide::banc::chercherCas(argv[3]);
        if (c == nullptr)
        {
            std::fprintf(stderr, "unknown case %s\n", argv[3]);
            return 2;
        }
        cas = c->cas;
    }
    corvide::banc::Automation automation(cas);
    if (argc > 4)
        bloc = std::max(1, std::atoi(argv[4]));
    if (argc > 5)
        fs = std::atof(argv[5]);
    // The signal rounds through two seconds: a block must fit in them.
    if (!Moteur::frequenceEchValide(fs) || 2.0 * fs < bloc)
    {
        std::fprintf(stderr, "rate %g out of range for blocks of %d\n", fs, bloc);
        return 2;
    }

    Moteur m;
    if (!m.choisirNoyau(noyau))
    {
        std::fprintf(stderr, "generator not available: %s\n", raisonIndisponible());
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
