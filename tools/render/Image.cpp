#include "Image.h"

#include "Spectre.h"

#include <cmath>

namespace ombrelle::rendu
{
namespace
{
constexpr int colonnes = 512;  // points per curve

double frequenceColonne(int i)
{
    return frequenceMin * std::pow(frequenceMax / frequenceMin, (double) i / (colonnes - 1));
}

double reference(const std::vector<Courbe>& courbes, double frequenceEch)
{
    auto maximum = [&](const Courbe& c) {
        double m = 0.0;
        for (int i = 0; i < colonnes; ++i)
            m = std::max(m, puissanceLissee(c.puissances, frequenceEch, frequenceColonne(i), largeurLissage));
        return m;
    };
    if (courbes.empty())
        return 1.0;
    double r = maximum(courbes.front());
    for (size_t k = 1; k < courbes.size() && r <= 0.0; ++k)
        r = maximum(courbes[k]);
    return r > 0.0 ? r : 1.0;
}

// The level of each curve at f, in dB relative to `ref`, with a floor.
std::vector<double> niveaux(const std::vector<Courbe>& courbes, double frequenceEch, double f, double ref,
                            double plancher)
{
    std::vector<double> n;
    for (const auto& c : courbes)
    {
        const double p = puissanceLissee(c.puissances, frequenceEch, f, largeurLissage);
        n.push_back(p > 0.0 ? std::max(plancher, 10.0 * std::log10(p / ref)) : plancher);
    }
    return n;
}

juce::String texteFrequence(double f)
{
    return f >= 1000.0 ? juce::String((int) (f / 1000.0)) + "k" : juce::String((int) f);
}
} // namespace

juce::Image dessinerRapport(const std::vector<Courbe>& courbes, double frequenceEch, const juce::StringArray& legendes,
                            int largeur, int hauteur)
{
    juce::Image image(juce::Image::RGB, largeur, hauteur, true);
    juce::Graphics g(image);

    const auto fond = juce::Colour(0xff15171c);
    const auto grille = juce::Colour(0xff2c3039);
    const auto texte = juce::Colour(0xffc9ccd3);
    g.fillAll(fond);

    const int hautTitre = 24 + 18 * legendes.size();
    const juce::Rectangle<float> zone(64.0f, (float) hautTitre + 16.0f, (float) largeur - 64.0f - 24.0f,
                                      (float) hauteur - (float) hautTitre - 16.0f - 44.0f);

    // Level axis: 100 dB under a top set to the next 10 dB above the
    // strongest curve.
    const double ref = reference(courbes, frequenceEch);
    double plusFort = -200.0;
    for (const auto& c : courbes)
        for (int i = 0; i < colonnes; ++i)
        {
            const double p = puissanceLissee(c.puissances, frequenceEch, frequenceColonne(i), largeurLissage);
            if (p > 0.0)
                plusFort = std::max(plusFort, 10.0 * std::log10(p / ref));
        }
    const double dbHaut = std::max(0.0, std::ceil(plusFort / 10.0) * 10.0);
    const double dbBas = dbHaut - 100.0;

    auto x = [&](double f) {
        return zone.getX() + zone.getWidth() * (float) (std::log(f / frequenceMin) / std::log(frequenceMax / frequenceMin));
    };
    auto y = [&](double db) {
        return zone.getY() + zone.getHeight() * (float) ((dbHaut - db) / (dbHaut - dbBas));
    };

    g.setFont(juce::Font(13.0f));
    for (double db = dbHaut; db >= dbBas - 0.5; db -= 10.0)
    {
        g.setColour(grille);
        g.drawHorizontalLine((int) std::lround(y(db)), zone.getX(), zone.getRight());
        g.setColour(texte);
        g.drawText(juce::String((int) db) + " dB", juce::Rectangle<float>(0.0f, y(db) - 8.0f, zone.getX() - 6.0f, 16.0f),
                   juce::Justification::centredRight);
    }
    for (const double f : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0})
    {
        g.setColour(grille);
        g.drawVerticalLine((int) std::lround(x(f)), zone.getY(), zone.getBottom());
        g.setColour(texte);
        g.drawText(texteFrequence(f), juce::Rectangle<float>(x(f) - 30.0f, zone.getBottom() + 4.0f, 60.0f, 16.0f),
                   juce::Justification::centred);
    }
    g.drawText("Hz", juce::Rectangle<float>(zone.getRight() - 60.0f, zone.getBottom() + 20.0f, 60.0f, 16.0f),
               juce::Justification::centredRight);

    // Curves, each point the mean power over 1/12 octave.
    g.saveState();
    g.reduceClipRegion(zone.toNearestInt());
    std::vector<juce::Path> chemins(courbes.size());
    for (int i = 0; i < colonnes; ++i)
    {
        const double f = frequenceColonne(i);
        const auto n = niveaux(courbes, frequenceEch, f, ref, dbBas - 10.0);
        for (size_t k = 0; k < courbes.size(); ++k)
        {
            const juce::Point<float> p(x(f), y(n[k]));
            if (i == 0)
                chemins[k].startNewSubPath(p);
            else
                chemins[k].lineTo(p);
        }
    }
    // The later curves under the earlier ones, a little wider: where output
    // and input coincide both stay visible.
    for (size_t k = courbes.size(); k-- > 0;)
    {
        g.setColour(courbes[k].couleur);
        g.strokePath(chemins[k], juce::PathStrokeType(k == 0 ? 1.4f : 2.4f, juce::PathStrokeType::curved));
    }
    g.restoreState();

    g.setColour(grille.brighter(0.3f));
    g.drawRect(zone, 1.0f);

    // Title lines, then the legend at the top right.
    g.setColour(texte);
    for (int i = 0; i < legendes.size(); ++i)
    {
        g.setFont(juce::Font(i == 0 ? 17.0f : 13.0f, i == 0 ? juce::Font::bold : juce::Font::plain));
        g.drawText(legendes[i], juce::Rectangle<float>(zone.getX(), 10.0f + 20.0f * (float) i, zone.getWidth() - 250.0f, 20.0f),
                   juce::Justification::centredLeft, true);
    }
    g.setFont(juce::Font(13.0f));
    for (size_t k = 0; k < courbes.size(); ++k)
    {
        const float yl = 18.0f + 18.0f * (float) k;
        const float xl = zone.getRight() - 230.0f;
        g.setColour(courbes[k].couleur);
        g.fillRect(xl, yl - 1.5f, 24.0f, 3.0f);
        g.setColour(texte);
        g.drawText(courbes[k].nom, juce::Rectangle<float>(xl + 32.0f, yl - 8.0f, 200.0f, 16.0f),
                   juce::Justification::centredLeft);
    }
    return image;
}
} // namespace ombrelle::rendu
