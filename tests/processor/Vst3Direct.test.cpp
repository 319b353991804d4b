// The built VST3 module driven through the VST3 interfaces directly, as a
// host does, with buffers that JUCE's own hosting never hands over: the
// toolkit's wrapper must still give the processor a buffer of the layout's
// channels and write the host's outputs.
#include "bench/processor/Vst3Direct.h"
#include "engine/Moteur.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// A host whose input buffers do not match the stereo layout (a channel
// missing, or the bus's channel list missing) gets silence processed in
// their place: every output sample written, and 0 from an instance that has
// heard nothing yet. Blocks that match then sound again.
TEST(Vst3Direct, EntreesManquantesTraiteesCommeDuSilence)
{
    constexpr int bloc = 32;
    std::vector<float> gauche(bloc), droite(bloc), sortieG(bloc), sortieD(bloc);
    float* sorties[2] = {sortieG.data(), sortieD.data()};
    float* sansDroite[2] = {gauche.data(), nullptr};
    float* completes[2] = {gauche.data(), droite.data()};
    const struct
    {
        const char* nom;
        float* const* entrees;
    } cas[] = {{"right channel missing", sansDroite}, {"no channel list", nullptr}};

    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        std::string erreur;
        corvide::banc::HoteVst3Direct hote(OMBRELLE_VST3_MODULE, 48000.0, bloc, erreur);
        ASSERT_TRUE(hote.pret()) << erreur;
        int t = 0;
        auto remplir = [&] {
            for (int i = 0; i < bloc; ++i, ++t)
            {
                gauche[(size_t) i] = 0.5f * std::sin(0.01f * (float) t);
                droite[(size_t) i] = 0.5f * std::cos(0.01f * (float) t);
            }
        };
        for (int k = 0; k < 4; ++k)
        {
            remplir();
            std::fill(sortieG.begin(), sortieG.end(), 7.0f);
            std::fill(sortieD.begin(), sortieD.end(), 7.0f);
            hote.traiter(c.entrees, sorties, bloc);
            for (int i = 0; i < bloc; ++i)
            {
                ASSERT_EQ(sortieG[(size_t) i], 0.0f) << "block " << k << ", frame " << i;
                ASSERT_EQ(sortieD[(size_t) i], 0.0f) << "block " << k << ", frame " << i;
            }
        }
        float crete = 0.0f;
        for (int k = 0; k < 8; ++k)
        {
            remplir();
            hote.traiter(completes, sorties, bloc);
            for (int i = 0; i < bloc; ++i)
                crete = std::max({crete, std::abs(sortieG[(size_t) i]), std::abs(sortieD[(size_t) i])});
        }
        EXPECT_GT(crete, 0.1f);
        EXPECT_TRUE(std::isfinite(crete));
    }
}

// Blocks that match the layout come out of the module as the engine alone
// makes them from the same input, to the bit: the wrapper's copies in and
// out and its mapping of the channels lose nothing, whatever the block's
// length up to the size the host announced.
TEST(Vst3Direct, SortieDuModuleEgaleAuMoteur)
{
    for (const int maximum : {32, 256})
    {
        SCOPED_TRACE(maximum);
        std::string erreur;
        corvide::banc::HoteVst3Direct hote(OMBRELLE_VST3_MODULE, 48000.0, maximum, erreur);
        ASSERT_TRUE(hote.pret()) << erreur;
        corvide::traitement::Moteur moteur;
        moteur.preparer(48000.0);
        const corvide::traitement::Reglages r;

        std::vector<float> entreeG((size_t) maximum), entreeD((size_t) maximum), sortieG((size_t) maximum),
            sortieD((size_t) maximum), attenduG((size_t) maximum), attenduD((size_t) maximum);
        float* entrees[2] = {entreeG.data(), entreeD.data()};
        float* sorties[2] = {sortieG.data(), sortieD.data()};
        float* attendus[2] = {attenduG.data(), attenduD.data()};
        int t = 0;
        for (int k = 0; k < 40; ++k)
        {
            // Full blocks, and shorter ones of odd lengths now and then.
            const int n = k % 5 == 3 ? 1 + (k * 7) % maximum : maximum;
            for (int i = 0; i < n; ++i, ++t)
            {
                entreeG[(size_t) i] = 0.6f * std::sin(0.0072f * (float) t) + 0.2f * std::sin(0.043f * (float) t);
                entreeD[(size_t) i] = 0.6f * std::sin(0.0072f * (float) t + 1.0f);
            }
            std::copy_n(entreeG.begin(), n, attenduG.begin());
            std::copy_n(entreeD.begin(), n, attenduD.begin());
            const auto avantG = entreeG, avantD = entreeD;
            hote.traiter(entrees, sorties, n);
            {
                juce::ScopedNoDenormals sansDenormaux;
                moteur.traiter(attendus, 2, n, r);
            }
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ(sortieG[(size_t) i], attenduG[(size_t) i]) << "block " << k << ", frame " << i;
                ASSERT_EQ(sortieD[(size_t) i], attenduD[(size_t) i]) << "block " << k << ", frame " << i;
            }
            // The host's input buffers are read, never written.
            ASSERT_TRUE(std::equal(entreeG.begin(), entreeG.begin() + n, avantG.begin())) << "block " << k;
            ASSERT_TRUE(std::equal(entreeD.begin(), entreeD.begin() + n, avantD.begin())) << "block " << k;
        }
    }
}
}  // namespace
