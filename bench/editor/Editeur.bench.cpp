// The window's costs on the message thread, in the software renderer: a timer
// tick at rest and one while a track plays, each followed by the repaint of
// the areas it invalidated as the window's peer would paint them; a full
// paint into an image; a switch of theme with the full paint it asks for.
// Each with the static layers painted from their cached image (cache:1) and
// painted every time (cache:0). The counters give the areas and the pixels
// each tick repainted.

#include "editor/OmbrelleEditor.h"
#include "processor/OmbrelleProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Collects what the window asks to repaint instead of painting it.
struct Zones : juce::CachedComponentImage
{
    juce::RectangleList<int> zones;
    int nbDemandes = 0;

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override { return false; }
    bool invalidate(const juce::Rectangle<int>& zone) override
    {
        zones.add(zone);
        ++nbDemandes;
        return false;
    }
    void releaseResources() override {}
};

struct Fenetre
{
    OmbrelleProcessor processeur;
    std::unique_ptr<OmbrelleEditor> editeur;
    juce::Image image{juce::Image::ARGB, 980, 572, true, juce::SoftwareImageType()};
    double t = 0.0;
    int nbTops = 0;

    Fenetre(bool sombre, bool caches)
    {
        processeur.prepareToPlay(48000.0, 512);
        editeur = std::make_unique<OmbrelleEditor>(processeur);
        editeur->stopTimer();
        editeur->setVisible(true);
        editeur->appliquerTheme(sombre);
        editeur->utiliserCaches(caches);
        t = editeur->dernierTopMs;
    }

    void peindreTout()
    {
        juce::Graphics g(image);
        editeur->paintEntireComponent(g, true);
    }

    // A block of a playing track arrives: the input peak and the harmonics'
    // level swing from tick to tick, so that the readouts and the glow move
    // on every one.
    void bloc()
    {
        const bool fort = (nbTops % 2) == 0;
        processeur.creteBloc = fort ? 0.5f : 0.2f;
        processeur.moteur.niveauHarmoniquesDb = fort ? -16.0f : -40.0f;
        processeur.nbBlocs.fetch_add(1);
    }

    // One tick 33 ms after the last, then the repaint of what it invalidated:
    // the number of areas and of pixels asked for.
    std::pair<int, int> top()
    {
        auto* zones = new Zones();
        editeur->setCachedComponentImage(zones);
        zones->zones.clear();
        zones->nbDemandes = 0;
        editeur->top(t += 33.0);
        ++nbTops;
        const auto aRepeindre = zones->zones;
        const int nb = zones->nbDemandes;
        editeur->setCachedComponentImage(nullptr);

        int pixels = 0;
        for (const auto& r : aRepeindre)
            pixels += r.getWidth() * r.getHeight();
        if (!aRepeindre.isEmpty())
        {
            juce::Graphics g(image);
            g.reduceClipRegion(aRepeindre);
            editeur->paintEntireComponent(g, true);
        }
        return {nb, pixels};
    }
};

void compterZones(benchmark::State& etat, double zones, double pixels)
{
    const auto n = static_cast<double>(etat.iterations());
    etat.counters["zones"] = n > 0.0 ? zones / n : 0.0;
    etat.counters["pixels"] = n > 0.0 ? pixels / n : 0.0;
}

void PeintureComplete(benchmark::State& etat)
{
    Fenetre f(etat.range(0) != 0, etat.range(1) != 0);
    f.peindreTout();
    for (auto _ : etat)
    {
        f.peindreTout();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PeintureComplete)
    ->ArgNames({"sombre", "cache"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

void TopAuRepos(benchmark::State& etat)
{
    Fenetre f(true, etat.range(0) != 0);
    f.peindreTout();
    f.top();
    double zones = 0.0, pixels = 0.0;
    for (auto _ : etat)
    {
        const auto [n, p] = f.top();
        zones += n;
        pixels += p;
        benchmark::ClobberMemory();
    }
    compterZones(etat, zones, pixels);
}
BENCHMARK(TopAuRepos)->ArgName("cache")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void TopEnLecture(benchmark::State& etat)
{
    Fenetre f(true, etat.range(0) != 0);
    f.peindreTout();
    for (int i = 0; i < 30; ++i)
    {
        f.bloc();
        f.top();
    }
    double zones = 0.0, pixels = 0.0;
    for (auto _ : etat)
    {
        f.bloc();
        const auto [n, p] = f.top();
        zones += n;
        pixels += p;
        benchmark::ClobberMemory();
    }
    compterZones(etat, zones, pixels);
}
BENCHMARK(TopEnLecture)->ArgName("cache")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void ChangementDeTheme(benchmark::State& etat)
{
    Fenetre f(true, etat.range(0) != 0);
    f.peindreTout();
    bool sombre = true;
    for (auto _ : etat)
    {
        sombre = !sombre;
        f.editeur->appliquerTheme(sombre);
        f.peindreTout();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ChangementDeTheme)->ArgName("cache")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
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
