// The window on a screen: an X display (a virtual one in the test command),
// where its peer delivers the display's refresh as a host's window does.
#include "editor/OmbrelleEditor.h"
#include "processor/OmbrelleProcessor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>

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
    // A bare X server, with no window manager, lacks the window manager's
    // atoms, which the toolkit only looks up and then uses as they are. Make
    // them, as a desktop's window manager has, and keep this connection
    // open: the server forgets them when its last client leaves.
    Display* affichage = XOpenDisplay(nullptr);
    if (affichage == nullptr)
    {
        std::fprintf(stderr, "no X display: run this test on one (the test command gives it a virtual one)\n");
        return 1;
    }
    for (const char* nom : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
        XInternAtom(affichage, nom, False);
    XSync(affichage, False);

    int resultat = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        resultat = RUN_ALL_TESTS();
    }
    XCloseDisplay(affichage);
    return resultat;
}
