// A fixed amount of work for instruction counting under callgrind:
//   valgrind --tool=callgrind --toggle-collect='*Moteur::traiter*' \
//       ombrelle_mesure_instructions [portable|sse2|avx2] [frames]
// processes that many stereo frames at 48 kHz in blocks of 256, with steady
// default settings, after one second of warm-up outside the collection.

#include "Signal808.h"
#include "engine/Moteur.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using corvide::traitement::Moteur;
using corvide::traitement::Noyau;

int main(int argc, char** argv)
{
    Noyau noyau = corvide::traitement::meilleurNoyau();
    if (argc > 1)
        noyau = std::strcmp(argv[1], "portable") == 0 ? Noyau::portable
                : std::strcmp(argv[1], "sse2") == 0   ? Noyau::sse2
                                                      : Noyau::avx2;
    const long trames = argc > 2 ? std::atol(argv[2]) : 48000;

    const double fs = 48000.0;
    const int bloc = 256;
    Moteur m;
    if (!m.choisirNoyau(noyau))
    {
        std::fprintf(stderr, "generator not available\n");
        return 1;
    }
    m.preparer(fs);
    const int n = static_cast<int>(2 * fs);
    const std::vector<float> gauche = banc::note808(fs, n, 0.0), droite = banc::note808(fs, n, 0.7);
    std::vector<float> g(bloc), d(bloc);
    float* canaux[] = {g.data(), d.data()};
    const corvide::traitement::Reglages r;

    long position = 0;
    auto blocSuivant = [&] {
        if (position + bloc > n)
            position = 0;
        std::memcpy(g.data(), gauche.data() + position, bloc * sizeof(float));
        std::memcpy(d.data(), droite.data() + position, bloc * sizeof(float));
        position += bloc;
    };

    for (long t = 0; t < static_cast<long>(fs); t += bloc)
    {
        blocSuivant();
        m.traiter(canaux, 2, bloc, r);
    }
    const long blocs = trames / bloc;
    for (long b = 0; b < blocs; ++b)
    {
        blocSuivant();
        m.traiter(canaux, 2, bloc, r);
    }
    std::printf("%ld stereo frames processed\n", blocs * bloc);
    return 0;
}
