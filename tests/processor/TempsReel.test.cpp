#include "processor/OmbrelleProcessor.h"

#include "tests/support/TempsReel.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

namespace
{
using corvide::essais::SurveillanceTempsReel;

// The harness itself must see what it is there to catch, on the calling
// thread only.
TEST(TempsReel, LeCompteurVoitAllocationsEtVerrous)
{
    std::mutex m;
    SurveillanceTempsReel garde;
    auto p = std::make_unique<int>(3);
    {
        std::lock_guard<std::mutex> verrou(m);
    }
    juce::CriticalSection section;
    {
        const juce::ScopedLock verrou(section);
    }
    EXPECT_GE(garde.comptes().allocations, 1);
    EXPECT_EQ(garde.comptes().verrous, 2);

    const auto avant = garde.comptes();
    std::thread autre([] {
        auto q = std::make_unique<long>(1);
        std::mutex n;
        std::lock_guard<std::mutex> v(n);
    });
    autre.join();  // creating a thread allocates here; what it does does not count
    EXPECT_EQ(garde.comptes().verrous, avant.verrous);
}

// Whether or not someone looks at the live speaker figure: looking, the audio
// thread hands its blocks over to the measuring thread, which here runs beside
// it the whole time.
TEST(TempsReel, ProcessBlockSansAllocationNiVerrou)
{
    OmbrelleProcessor p;
    juce::MidiBuffer midi;
    for (const bool regarde : {false, true})
    {
        if (regarde)
            p.ecoute.regarder();
        for (double sr : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
            for (int taille : {1, 17, 64, 256, 1024, 4096})
            {
                SCOPED_TRACE(regarde ? "looked at" : "nobody looks");
                p.prepareToPlay(sr, taille);
                juce::AudioBuffer<float> b(2, taille);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < taille; ++i)
                        b.setSample(c, i, 0.5f * std::sin(0.01f * (float) i));

                // Played, then bypassed by the host.
                SurveillanceTempsReel garde;
                for (int n = 0; n < 8; ++n)
                    p.processBlock(b, midi);
                for (int n = 0; n < 8; ++n)
                    p.processBlockBypassed(b, midi);
                EXPECT_EQ(garde.comptes().allocations, 0) << sr << " Hz, " << taille;
                EXPECT_EQ(garde.comptes().verrous, 0) << sr << " Hz, " << taille;
            }
    }
}
}  // namespace
