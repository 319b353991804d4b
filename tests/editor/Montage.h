#pragma once

// A processor with its window, rendered off screen with the software
// renderer, and the small tools the editor tests share.

#include "editor/OmbrelleEditor.h"
#include "processor/OmbrelleProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvide::essais
{
// Maximum difference over the three colour channels.
inline int ecart(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(int(a.getRed()) - int(b.getRed())), std::abs(int(a.getGreen()) - int(b.getGreen())),
                     std::abs(int(a.getBlue()) - int(b.getBlue()))});
}

// Pixels of `zone` within `tolerance` of `couleur`.
inline int compter(const juce::Image& im, juce::Rectangle<int> zone, juce::Colour couleur, int tolerance)
{
    int n = 0;
    for (int y = zone.getY(); y < zone.getBottom(); ++y)
        for (int x = zone.getX(); x < zone.getRight(); ++x)
            if (ecart(im.getPixelAt(x, y), couleur) <= tolerance)
                ++n;
    return n;
}

// Records what the window asks to repaint instead of painting it. While it
// is installed the window paints nothing.
struct Enregistreur : juce::CachedComponentImage
{
    std::vector<juce::Rectangle<int>> zones;
    bool tout = false;

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        tout = true;
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& zone) override
    {
        zones.push_back(zone);
        return false;
    }
    void releaseResources() override {}
};

// A mouse event on a component, at a position in its own coordinates.
inline juce::MouseEvent souris(juce::Component& c, juce::Point<float> pos, juce::Point<float> depart,
                               juce::ModifierKeys touches = juce::ModifierKeys::leftButtonModifier, int clics = 1)
{
    const auto maintenant = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, touches, 1.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &c, &c, maintenant, depart, maintenant, clics, pos != depart);
}

struct Montage
{
    OmbrelleProcessor processeur;
    std::unique_ptr<OmbrelleEditor> editeur;

    // The window's own timer stays off: the tests tick it by hand.
    explicit Montage(bool sombre = true)
    {
        editeur = std::make_unique<OmbrelleEditor>(processeur);
        editeur->stopTimer();
        editeur->setVisible(true);
        editeur->appliquerTheme(sombre);
    }

    ~Montage() { editeur.reset(); }

    void regler(const char* id, float valeur)
    {
        auto* p = processeur.parametres.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(valeur));
    }

    // Starts recording the window's repaint requests; the window owns the
    // recorder until `ecouter(false)`.
    Enregistreur* ecouter(bool oui = true)
    {
        auto* r = oui ? new Enregistreur() : nullptr;
        editeur->setCachedComponentImage(r);
        if (r != nullptr)
        {
            // Installing it asks for a full repaint: that one does not count.
            r->tout = false;
            r->zones.clear();
        }
        return r;
    }

    juce::Image rendu() const { return editeur->createComponentSnapshot(editeur->getLocalBounds(), true, 1.0f); }

    OmbrelleEditor::Bouton& bouton(int i) { return *editeur->boutons[static_cast<size_t>(i)]; }
    OmbrelleEditor::BoutonAuto& boutonAuto() { return *editeur->boutonAuto; }
};

// The plot of the diagram at the window's size and its two axes.
struct Trace
{
    static constexpr float px = 107.0f, py = 153.0f, pw = 274.0f, ph = 222.0f;
    static float X(double f) { return px + pw * float(std::log(f / 30.0) / std::log(10000.0 / 30.0)); }
    static float Y(double db) { return py + ph * float((6.0 - db) / 60.0); }
};
}  // namespace corvide::essais
