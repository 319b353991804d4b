// The window on a screen: an X display (a virtual one in the test command),
// where its peer delivers the display's refresh as a host's window does.
#include "editor/OmbrelleEditor.h"
#include "processor/OmbrelleProcessor.h"
#include "tools/hostcheck/AtomesDuBureau.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// Turns the message loop until `fini` holds or `limiteMs` has passed.
template <typename F>
bool attendre(F fini, int limiteMs)
{
    const auto fin = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(limiteMs);
    while (!fini())
    {
        if (juce::Time::getMillisecondCounter() > fin)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return true;
}

TEST(Ecran, LesTopsViennentDuRafraichissementDeLEcran)
{
    OmbrelleProcessor processeur;
    processeur.prepareToPlay(48000.0, 256);
    std::unique_ptr<OmbrelleEditor> e(static_cast<OmbrelleEditor*>(processeur.createEditor()));
    e->setVisible(true);
    e->addToDesktop(0);
    ASSERT_NE(e->getPeer(), nullptr);

    // Once the display's refresh reaches the window, its own timer steps
    // back to watching, and the ticks go on without it.
    ASSERT_TRUE(attendre([&] { return e->getTimerInterval() == OmbrelleEditor::veilleMs; }, 10000))
        << "no refresh reached the window; its timer runs every " << e->getTimerInterval() << " ms";
    const int n = e->nbTops;
    EXPECT_TRUE(attendre([&] { return e->nbTops >= n + 10; }, 10000)) << e->nbTops - n << " ticks";
    EXPECT_EQ(e->getTimerInterval(), OmbrelleEditor::veilleMs);

    e->removeFromDesktop();
    e.reset();
}
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (std::getenv("DISPLAY") == nullptr)
    {
        std::fprintf(stderr, "no X display: run this test on one (the test command gives it a virtual one)\n");
        return 1;
    }
    // Before the toolkit connects (see AtomesDuBureau).
    const corvide::hote::AtomesDuBureau atomes;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
