// The Auto capture runs on the audio thread: no allocation, no lock, whatever
// blocks the host hands over while listening.
#include "autoadjust/Auto.h"

#include "tests/support/TempsReel.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using corvide::autoreglage::Auto;
using corvide::autoreglage::Resultat;

TEST(AutoCaptureTempsReel, CapturerNAlloueNiNeVerrouille)
{
    for (const int canauxCapture : {1, 2})
    {
        Auto a;
        a.analyse = [](const juce::AudioBuffer<float>&, double, const std::atomic<bool>&) { return Resultat{}; };
        a.preparer(48000.0, canauxCapture);
        a.demarrer();
        ASSERT_TRUE(a.enEcoute.load());

        // The blocks are made before the audio thread runs.
        juce::AudioBuffer<float> stereo(2, 4096), mono(1, 333), large(4, 1024), silence(2, 512), nan(2, 64);
        for (auto* b : {&stereo, &mono, &large})
            for (int c = 0; c < b->getNumChannels(); ++c)
                for (int i = 0; i < b->getNumSamples(); ++i)
                    b->setSample(c, i, 0.3f * std::sin(0.01f * static_cast<float>(i + 17 * c)));
        silence.clear();
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(nan.getWritePointer(c), std::numeric_limits<float>::quiet_NaN(), 64);

        corvide::essais::Comptes comptes;
        std::thread audio([&] {
            corvide::essais::SurveillanceTempsReel garde;
            // Enough to fill the capture and go past its end.
            for (int k = 0; k < 80; ++k)
            {
                a.capturer(stereo);
                a.capturer(mono);
                a.capturer(large);
                a.capturer(silence);
                a.capturer(nan);
            }
            comptes = garde.comptes();
        });
        audio.join();

        EXPECT_EQ(comptes.allocations, 0) << canauxCapture;
        EXPECT_EQ(comptes.verrous, 0) << canauxCapture;
        EXPECT_EQ(a.ecrits.load(), a.capacite());
        EXPECT_FALSE(a.enEcoute.load());
    }
}
