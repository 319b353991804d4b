// The window's costs on the message thread, in the software renderer: one full
// paint into an image, and one timer tick followed by the repaint of the areas
// it invalidated (the diagram and the status line), at rest.

#include "editor/OmbrelleEditor.h"
#include "processor/OmbrelleProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Collects what the window asks to repaint instead of painting it.
struct Zones : juce::CachedComponentImage
{
    juce::RectangleList<int> zones;

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override { return false; }
    bool invalidate(const juce::Rectangle<int>& zone) override
    {
        zones.add(zone);
        return false;
    }
    void releaseResources() override {}
};

struct Fenetre
{
    OmbrelleProcessor processeur;
    std::unique_ptr<OmbrelleEditor> editeur;
    juce::Image image{juce::Image::ARGB, 980, 572, true, juce::SoftwareImageType()};

    explicit Fenetre(bool sombre)
    {
        processeur.prepareToPlay(48000.0, 512);
        editeur = std::make_unique<OmbrelleEditor>(processeur);
        editeur->stopTimer();
        editeur->setVisible(true);
        editeur->appliquerTheme(sombre);
    }
};

void PeintureComplete(benchmark::State& etat)
{
    Fenetre f(etat.range(0) != 0);
    for (auto _ : etat)
    {
        juce::Graphics g(f.image);
        f.editeur->paintEntireComponent(g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PeintureComplete)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void TopAuRepos(benchmark::State& etat)
{
    Fenetre f(true);
    f.editeur->timerCallback();
    int nbZones = 0;

    for (auto _ : etat)
    {
        // The tick, with the window's repaint requests collected...
        auto* zones = new Zones();
        f.editeur->setCachedComponentImage(zones);
        zones->zones.clear();
        f.editeur->timerCallback();
        const auto aRepeindre = zones->zones;
        f.editeur->setCachedComponentImage(nullptr);

        // ...then what the window's peer would paint: those areas only.
        juce::Graphics g(f.image);
        g.reduceClipRegion(aRepeindre);
        f.editeur->paintEntireComponent(g, true);
        nbZones = aRepeindre.getNumRectangles();
        benchmark::ClobberMemory();
    }
    etat.counters["zones"] = nbZones;
}
BENCHMARK(TopAuRepos)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
