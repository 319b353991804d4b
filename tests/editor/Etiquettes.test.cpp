#include "tests/editor/Montage.h"

#include <cmath>
#include <set>
#include <sstream>

// The diagram's texts never overprint each other, whatever the settings, and
// nothing painted later runs through the texts on the plot.
namespace
{
using corvide::essais::ecart;
using corvide::essais::Montage;
using Etiquettes = OmbrelleEditor::EtiquettesDiagramme;
using Etiquette = OmbrelleEditor::EtiquetteDiagramme;

// The texts painted on a backing: those that sit on the plot.
std::vector<const Etiquette*> surLeTrace(const Etiquettes& t)
{
    std::vector<const Etiquette*> v{&t.freq, &t.tone};
    if (t.fondamentale)
        v.push_back(&*t.fondamentale);
    if (t.eteint)
        v.push_back(&*t.eteint);
    return v;
}

// Empty when no two texts overlap, no backing covers another text and every
// text stays on the screen; otherwise what went wrong.
std::string chevauchements(const Etiquettes& t, juce::Rectangle<float> zone)
{
    std::ostringstream o;
    const auto toutes = t.toutes();
    const auto fonds = surLeTrace(t);
    const auto ecran = zone.reduced(3.0f);
    for (size_t i = 0; i < toutes.size(); ++i)
    {
        const auto* a = toutes[i];
        if (!ecran.contains(a->encre))
            o << a->texte << " leaves the screen " << a->encre.toString() << "; ";
        for (size_t j = i + 1; j < toutes.size(); ++j)
        {
            const auto* b = toutes[j];
            if (a->encre.intersects(b->encre))
                o << a->texte << " " << a->encre.toString() << " overlaps " << b->texte << " " << b->encre.toString()
                  << "; ";
        }
        for (const auto* f : fonds)
            if (f != a && OmbrelleEditor::fondEtiquette(*f).intersects(a->encre))
                o << "the backing of " << f->texte << " covers " << a->texte << "; ";
        for (const auto& p : t.pastilles)
            if (p.intersects(a->encre))
                o << a->texte << " covers a legend swatch; ";
    }
    return o.str();
}

juce::Rectangle<float> zoneDe(Montage& b)
{
    return b.editeur->zoneDiagramme.toFloat();
}

TEST(Etiquettes, AucunChevauchementSurTouteLaPlage)
{
    // The settings that move texts: crossover and tone move the markers, sub
    // moves the fundamental's bar (and the crossover with it, the shelf sits
    // there), drive and harmonics turn the bars on and off.
    Montage b;
    auto& e = *b.editeur;
    const auto zone = zoneDe(b);
    int cas = 0;
    const std::pair<float, float> extremes[] = {{100.0f, 12.0f}, {0.0f, -30.0f}, {100.0f, -30.0f}, {0.0f, 12.0f}};
    for (const auto& [drive, harmoniques] : extremes)
    {
        b.regler("drive", drive);
        b.regler("harmoniques", harmoniques);
        for (float sub = -12.0f; sub <= 6.0f; sub += 1.0f)
        {
            b.regler("sub", sub);
            // Every hertz where the crossover marker nears the fundamental.
            for (float f = 40.0f; f <= 250.0f; f += f < 80.0f ? 1.0f : 10.0f)
            {
                b.regler("frequence", f);
                e.majDiagramme();
                const auto fenetre = e.etiquettesDiagramme(zone);
                const auto erreurs = chevauchements(fenetre, zone);
                ASSERT_TRUE(erreurs.empty()) << "drive " << drive << ", harmonics " << harmoniques << ", sub " << sub
                                             << ", crossover " << f << ": " << erreurs;

                // The tone marker across its whole range, for the same bar.
                std::optional<double> d0;
                if (fenetre.fondamentale)
                    d0 = juce::jlimit(-54.0, 6.0, 20.0 * std::log10(e.amplitudes[0]));
                for (const double ton : {1000.0, 2000.0, 4000.0, 8000.0})
                {
                    const auto t = OmbrelleEditor::etiquettesDiagramme(zone, f, ton, d0, fenetre.eteint.has_value());
                    const auto pb = chevauchements(t, zone);
                    ASSERT_TRUE(pb.empty()) << "drive " << drive << ", harmonics " << harmoniques << ", sub " << sub
                                            << ", crossover " << f << ", tone " << ton << ": " << pb;
                    ++cas;
                }
            }
        }
    }
    EXPECT_GT(cas, 15000);
}

TEST(Etiquettes, LeNiveauDeLaFondamentaleSurToutSonDomaine)
{
    // Whatever gives the fundamental its level, its label finds a place from
    // the bottom of the scale to the top, with the markers anywhere.
    const auto zone = juce::Rectangle<float>(70, 118, 328, 318);
    for (double d0 = -54.0; d0 <= 6.0; d0 += 1.0)
        for (double f = 40.0; f <= 250.0; f += f < 80.0 ? 1.0 : 5.0)
            for (const double ton : {1000.0, 8000.0})
                for (const bool eteint : {false, true})
                {
                    const auto t = OmbrelleEditor::etiquettesDiagramme(zone, f, ton, d0, eteint);
                    const auto pb = chevauchements(t, zone);
                    ASSERT_TRUE(pb.empty())
                        << "fundamental " << d0 << " dB, crossover " << f << ", tone " << ton << ": " << pb;
                }
}

TEST(Etiquettes, PositionsDonneesQuandRienNeGene)
{
    // At the default settings every text is where the layout puts it.
    Montage b;
    const auto t = b.editeur->etiquettesDiagramme(zoneDe(b));
    const float xF = corvide::essais::Trace::X(120.0), xT = corvide::essais::Trace::X(4000.0);
    EXPECT_EQ(t.freq.boite, juce::Rectangle<float>(xF + 4.0f, 155.0f, 40.0f, 12.0f));
    EXPECT_EQ(t.freq.justification, juce::Justification::centredLeft);
    EXPECT_EQ(t.tone.boite, juce::Rectangle<float>(xT - 44.0f, 155.0f, 40.0f, 12.0f));
    EXPECT_EQ(t.tone.justification, juce::Justification::centredRight);
    ASSERT_TRUE(t.fondamentale);
    EXPECT_EQ(t.fondamentale->boite, juce::Rectangle<float>(corvide::essais::Trace::X(55.0) - 20.0f,
                                                            corvide::essais::Trace::Y(0.0) - 14.0f, 40.0f, 12.0f));
    EXPECT_FALSE(t.eteint);
}

// Lavender ink (the colour of "FREQ" and "808") in a rectangle of an image.
std::set<std::pair<int, int>> encreLavande(const juce::Image& im, juce::Rectangle<float> r)
{
    std::set<std::pair<int, int>> points;
    const auto z = r.getSmallestIntegerContainer();
    for (int y = z.getY(); y < z.getBottom(); ++y)
        for (int x = z.getX(); x < z.getRight(); ++x)
            if (ecart(im.getPixelAt(x, y), juce::Colour(0xffc4b5fdu)) <= 48)
                points.insert({x, y});
    return points;
}

TEST(Etiquettes, SondeCroisementA40Hz)
{
    // At 40 Hz the crossover's "FREQ" would sit on the fundamental's "808":
    // the "808" must look exactly as it does at the default crossover, and
    // "FREQ" must still be drawn, where the layout says.
    Montage b;
    const auto zone = zoneDe(b);
    const auto reference = b.rendu();
    const auto t120 = b.editeur->etiquettesDiagramme(zone);
    b.regler("frequence", 40.0f);
    b.editeur->majDiagramme();
    const auto im = b.rendu();
    const auto t40 = b.editeur->etiquettesDiagramme(zone);
    ASSERT_TRUE(t40.fondamentale && t120.fondamentale);
    ASSERT_EQ(t40.fondamentale->encre, t120.fondamentale->encre);

    const auto zone808 = OmbrelleEditor::fondEtiquette(*t40.fondamentale);
    const auto a = encreLavande(im, zone808), r = encreLavande(reference, zone808);
    EXPECT_GT(r.size(), 10u);
    EXPECT_EQ(a, r);

    const auto freq = encreLavande(im, t40.freq.encre);
    EXPECT_GT(freq.size(), 10u);
    // Nothing of "FREQ" outside its own place near the "808".
    const auto autour = encreLavande(im, zone808.expanded(12.0f, 6.0f));
    for (const auto& p : autour)
    {
        const auto centre = juce::Point<float>(float(p.first) + 0.5f, float(p.second) + 0.5f);
        const bool chezFreq = OmbrelleEditor::fondEtiquette(t40.freq).contains(centre);
        const bool chez808 = zone808.contains(centre);
        const bool ligne =
            p.first == int(corvide::essais::Trace::X(40.0)) || (centre.y >= corvide::essais::Trace::Y(0.0) - 1.0f);
        EXPECT_TRUE(chezFreq || chez808 || ligne) << "stray lavender at " << p.first << ", " << p.second;
    }
}

TEST(Etiquettes, SondeDrive100Harmoniques12)
{
    // The strongest bars, glowing: inside the backing of every text on the
    // plot, the picture is the same as with no bars at all.
    Montage b;
    auto& e = *b.editeur;
    b.regler("drive", 100.0f);
    b.regler("harmoniques", 12.0f);
    for (const float ton : {4000.0f, 1000.0f, 1300.0f})
    {
        b.regler("ton", ton);
        e.majDiagramme();
        e.lueur = 1.0f;
        const auto avec = b.rendu();
        const auto amplitudes = e.amplitudes;
        std::fill(e.amplitudes.begin() + 1, e.amplitudes.end(), 0.0);
        const auto sans = b.rendu();
        e.amplitudes = amplitudes;

        const auto t = e.etiquettesDiagramme(zoneDe(b));
        int differents = 0;
        for (const auto* l : surLeTrace(t))
        {
            const auto z = OmbrelleEditor::fondEtiquette(*l).getSmallestIntegerContainer();
            for (int y = z.getY(); y < z.getBottom(); ++y)
                for (int x = z.getX(); x < z.getRight(); ++x)
                    if (avec.getPixelAt(x, y) != sans.getPixelAt(x, y))
                        ++differents;
        }
        EXPECT_EQ(differents, 0) << "tone " << ton;

        // The bars are there, and strong, right of the crossover.
        const int x3 = int(corvide::essais::Trace::X(165.0));
        EXPECT_GT(ecart(avec.getPixelAt(x3, 200), sans.getPixelAt(x3, 200)), 40) << "tone " << ton;
    }
}
}  // namespace
