// The built VST3 module driven through the VST3 interfaces directly, as a
// host does, with buffers that JUCE's own hosting never hands over: the
// toolkit's wrapper must still give the processor a buffer of the layout's
// channels and write the host's outputs.
#include "bench/processor/Vst3Direct.h"

#include <gtest/gtest.h>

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
}  // namespace
