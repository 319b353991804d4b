/*
 * Checks that Moteur::traiter neither allocates nor locks, for each kernel this machine can run.
 * Each engine is prepared and its buffers built before the watch starts, so only the processing
 * calls are counted. Blocks of varied size and channel count, a NaN sample and settings that jump
 * or glide exercise several paths.
 */
#include "tests/support/Signaux.h"
#include "tests/support/TempsReel.h"
#include "engine/Moteur.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using corvide::traitement::Moteur;
using corvide::traitement::Noyau;
using corvide::traitement::Reglages;

TEST(TempsReel, TraiterNeitherAllocatesNorLocks)
{
    for (Noyau noyau : {Noyau::portable, Noyau::sse2, Noyau::avx2, Noyau::avx512})
    {
        Moteur m;
        // Kernels the machine cannot run are refused and skipped.
        if (!m.choisirNoyau(noyau))
            continue;
        m.preparer(44100.0);
        std::vector<float> g = corvide::essais::sinus(55.0, 0.5, 44100.0, 8192), d = corvide::essais::bruit(0.3, 8192);
        g[5000] = std::numeric_limits<float>::quiet_NaN();  // the reset path too
        float* canaux[] = {g.data(), d.data()};
        Reglages autres{90, 60, 6, 80, -12, 1000, -3, 50};

        // Created after preparer and the buffers, so their allocations fall outside the counts.
        corvide::essais::SurveillanceTempsReel garde;
        // Sixteen blocks of 512 frames; from frame 4096 the large blocks switch from the defaults
        // to other settings.
        for (int debut = 0; debut + 512 <= 8192; debut += 512)
        {
            float* p[] = {canaux[0] + debut, canaux[1] + debut};
            m.traiter(p, 2, 512, debut < 4096 ? Reglages{} : autres);
            // A single channel and 7 frames: an odd size over the same data.
            m.traiter(p, 1, 7, autres);
            // A setting moved before every small block: the glide.
            Reglages drive = autres;
            // Drive steps through 0 to 96 as debut advances, so it changes before every 32-frame
            // block.
            drive.drive = static_cast<float>(debut % 97);
            m.traiter(p, 2, 32, drive);
            (void) m.niveauHarmoniquesDb.load();
        }
        EXPECT_EQ(garde.comptes().allocations, 0);
        EXPECT_EQ(garde.comptes().verrous, 0);
    }
}
