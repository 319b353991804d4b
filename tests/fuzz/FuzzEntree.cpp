// Fuzz target for the renderer's input path: any bytes, opened and read as
// ombrelle-render reads its input, with and without --allow-truncated. A
// refusal is one line; an accepted input gives one or two channels at a rate
// the engine runs at, finite samples, and no more frames than it declares or
// than its bytes hold. libFuzzer's malloc limit (see scripts/test.sh) stands
// for memory bounded by the block size whatever the header claims.

#include "tools/render/Lecture.h"

#include "engine/Moteur.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void echec(const char* raison)
{
    std::fprintf(stderr, "input fuzzing: %s\n", raison);
    std::abort();
}

void uneLigne(const juce::String& erreur)
{
    if (erreur.isEmpty() || erreur.containsChar('\n'))
        echec("a refusal that is not one line");
}
}  // namespace

// The entry point libFuzzer calls with each input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    for (const bool permettre : {false, true})
    {
        corvide::rendu::Lecture lecture;
        juce::String erreur;
        if (!lecture.ouvrir(std::make_unique<corvide::fichiers::SourceMemoire>(donnees, taille), "fuzz", permettre,
                            erreur))
        {
            uneLigne(erreur);
            continue;
        }
        const auto& d = lecture.description();
        if (d.canaux < 1 || d.canaux > 2)
            echec("a channel count the renderer does not take");
        if (!corvide::traitement::Moteur::frequenceEchValide(d.frequenceEch))
            echec("a rate the engine does not run at");
        if (d.presentes >= 0 && d.declarees >= 0 && d.presentes > d.declarees)
            echec("more frames present than declared");

        constexpr int bloc = 1024;
        juce::AudioBuffer<float> tampon(d.canaux, bloc);
        juce::int64 lues = 0;
        for (int n; (n = lecture.lire(tampon, bloc)) > 0;)
        {
            if (n > bloc)
                echec("more frames than asked for");
            for (int c = 0; c < d.canaux; ++c)
                for (int i = 0; i < n; ++i)
                    if (!std::isfinite(tampon.getSample(c, i)))
                        echec("a sample that is not finite");
            lues += n;
        }
        if (lues != lecture.lues())
            echec("the frames counted differ from those delivered");
        if (d.presentes >= 0 && lues > d.presentes)
            echec("more frames read than present");
        // FLAC packs at most 65535 frames in a frame of a few bytes; nothing
        // else comes near.
        if (d.format != "FLAC" && lues * d.canaux * (d.bits / 8) > (juce::int64) taille)
            echec("more sound read than the bytes hold");
        const bool fini = lecture.terminer(erreur);
        if (!fini)
            uneLigne(erreur);
        if (!fini && permettre)
            echec("--allow-truncated still refused");
    }
    return 0;
}
