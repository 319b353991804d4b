/*
 * Builds the dark and light palettes, the pointer that painting reads, the desktop dark-mode query
 * and the title font. Suivi listens to the desktop and passes each real change of appearance to
 * its callback on the message thread. The light palette starts as a copy of the dark one and
 * overrides only the colours around the panel. SansDessin's single instance is created lazily
 * inside its accessor.
 */
#include "editor/Theme.h"

namespace corvide::theme
{
namespace
{
Palette creerSombre()
{
    Palette p;
    p.arrierePlan = juce::Colour(0xff0b0a0eu);
    p.surface = juce::Colour(0xff15131au);
    p.bordure = juce::Colour(0xff37323fu);
    p.surfaceHaute = juce::Colour(0xff37323fu);
    p.encre = juce::Colour(0xffeae6f2u);
    p.encreDiscrete = juce::Colour(0x8ceae6f2u);
    p.alerte = juce::Colour(0xfff37474u);
    p.accent = juce::Colour(0xff8b5cf6u);
    p.accentClair = juce::Colour(0xffc4b5fdu);
    p.logo = juce::Colour(0xffffffffu);
    p.panneauHaut = juce::Colour(0xff3a1c63u);
    p.panneauBas = juce::Colour(0xff1d0b36u);
    p.rail = juce::Colour(0xff52307fu);
    p.titre = juce::Colour(0xfff0eaffu);
    p.sousTitre = juce::Colour(0xffb7a6d8u);
    p.ecranBord = juce::Colour(0xff08060cu);
    p.ecranHaut = juce::Colour(0xff180e2cu);
    p.ecranBas = juce::Colour(0xff08050fu);
    p.grille = juce::Colour(0x1affffffu);
    p.pair = juce::Colour(0xfff0abfcu);
    p.impair = juce::Colour(0xffa5b4fcu);
    p.barreFondamentale = juce::Colour(0xff8b5cf6u);
    p.legende = juce::Colour(0xff9d90b8u);
    return p;
}

// The light look changes the window around the panel; the panel and the
// screen keep their colours.
Palette creerClair(const Palette& base)
{
    Palette p = base;
    p.arrierePlan = juce::Colour(0xfff4f3f8u);
    p.surface = juce::Colour(0xffffffffu);
    p.bordure = juce::Colour(0xffcbc8d8u);
    p.surfaceHaute = juce::Colour(0xfff3f1f7u);
    p.encre = juce::Colour(0xff17151fu);
    p.encreDiscrete = juce::Colour(0xff6d6a80u);
    p.alerte = juce::Colour(0xffa8323cu);
    p.accent = juce::Colour(0xff7c3aedu);
    p.accentClair = juce::Colour(0xff6d28d9u);
    p.logo = juce::Colour(0xff17151fu);
    return p;
}
}  // namespace

// clair is copied from sombre. Both are defined in this file in this order, so sombre is always
// initialised first.
const Palette sombre = creerSombre();
const Palette clair = creerClair(sombre);
const Palette* actuelle = &sombre;

bool estSombre()
{
    return juce::Desktop::getInstance().isDarkModeActive();
}

juce::Font policeTitre(float hauteur)
{
    return juce::Font(hauteur, juce::Font::bold).withExtraKerningFactor(0.14f);
}

// etatSombre starts from the current desktop state, so a notification that changes nothing never
// reaches rappel.
Suivi::Suivi(std::function<void(bool)> r) : rappel(std::move(r)), etatSombre(estSombre())
{
    juce::Desktop::getInstance().addDarkModeSettingListener(this);
}

Suivi::~Suivi()
{
    juce::Desktop::getInstance().removeDarkModeSettingListener(this);
}

void Suivi::darkModeSettingChanged()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // A call from another thread is posted again to the message thread. The posted lambda holds a
    // weak copy of vivant, whose owner dies with the follower, so it does nothing once the
    // follower is gone. With no message manager, the call runs in place.
    if (mm != nullptr && !mm->isThisTheMessageThread())
    {
        std::weak_ptr<bool> garde = vivant;
        juce::MessageManager::callAsync([this, garde] {
            if (garde.lock() != nullptr)
                darkModeSettingChanged();
        });
        return;
    }

    const bool s = estSombre();
    if (s == etatSombre)
        return;
    etatSombre = s;
    if (rappel)
        rappel(s);
}
}  // namespace corvide::theme

// Built on first use rather than at load: a look-and-feel built during static
// initialisation could run before the toolkit's own colour constants exist.
// It goes when the module is unloaded.
SansDessin& SansDessin::instance()
{
    static SansDessin unique;
    return unique;
}
