/*
 * Draws the --report picture: a main panel of long-term spectra and, below it, one panel per
 * speaker. Each curve is sampled at 512 log-spaced frequencies from frequenceMin to frequenceMax.
 * At each point the power is smoothed by puissanceLissee over largeurLissage, converted to dB
 * against a reference power, and placed with xDe and yDe. echelle fixes a 100 dB window from the
 * main panel's curves. The speaker panels reuse that reference, raising their top only where the
 * speaker's response needs room. Every panel is drawn in the order grid, curves, titles, legend,
 * and the curves are clipped to their frame.
 */
#include "tools/render/Image.h"

#include "tools/render/Spectre.h"

#include <cmath>

namespace corvide::rendu
{
namespace
{
constexpr int colonnes = 512;  // points per curve

double frequenceColonne(int i)
{
    // Log spacing: i = 0 gives frequenceMin, i = 511 gives frequenceMax, and the column halfway
    // between them gives their geometric mean.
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
        // Zero power has no logarithm, so it takes the floor. Any level below the floor is raised
        // to it.
        n.push_back(p > 0.0 ? std::max(plancher, 10.0 * std::log10(p / ref)) : plancher);
    }
    return n;
}

juce::String texteFrequence(double f)
{
    // Truncates instead of rounding: 1000 gives "1k", 20000 gives "20k" and 500 gives "500".
    return f >= 1000.0 ? juce::String((int) (f / 1000.0)) + "k" : juce::String((int) f);
}
}  // namespace

namespace
{
const auto fond = juce::Colour(0xff15171c);
const auto grille = juce::Colour(0xff2c3039);
const auto texte = juce::Colour(0xffc9ccd3);
const auto couleurReponse = juce::Colour(0xffe8e8e8);

// One panel's level axis: 100 dB under a top set to the next 10 dB above the
// strongest curve, in dB relative to `ref`.
struct Echelle
{
    double ref = 1.0, dbHaut = 0.0, dbBas = -100.0;
};

Echelle echelle(const std::vector<Courbe>& courbes, double frequenceEch)
{
    Echelle e;
    e.ref = reference(courbes, frequenceEch);
    // -200 is a start value below any real level. If no point has power, the top becomes max(0,
    // -200) = 0 dB.
    double plusFort = -200.0;
    for (const auto& c : courbes)
        for (int i = 0; i < colonnes; ++i)
        {
            const double p = puissanceLissee(c.puissances, frequenceEch, frequenceColonne(i), largeurLissage);
            if (p > 0.0)
                plusFort = std::max(plusFort, 10.0 * std::log10(p / e.ref));
        }
    // The top is rounded up to 10 dB and never goes below 0. Since the reference is the first
    // curve's peak, that curve alone gives a top of 0. A later curve peaking at +7.5 dB gives a
    // top of 10 and a bottom of -90.
    e.dbHaut = std::max(0.0, std::ceil(plusFort / 10.0) * 10.0);
    e.dbBas = e.dbHaut - 100.0;
    return e;
}

float xDe(const juce::Rectangle<float>& zone, double f)
{
    // The fraction of the log range is 0 at frequenceMin and 1 at frequenceMax. A frequency
    // outside that range lands outside the zone.
    return zone.getX() + zone.getWidth() * (float) (std::log(f / frequenceMin) / std::log(frequenceMax / frequenceMin));
}

float yDe(const juce::Rectangle<float>& zone, const Echelle& e, double db)
{
    // dbHaut maps to the zone's top and dbBas to its bottom. With a top of 0, -50 dB sits halfway
    // down.
    return zone.getY() + zone.getHeight() * (float) ((e.dbHaut - db) / (e.dbHaut - e.dbBas));
}

void dessinerGrille(juce::Graphics& g, const juce::Rectangle<float>& zone, const Echelle& e)
{
    g.setFont(juce::Font(13.0f));
    // The 0.5 dB tolerance keeps the bottom line at dbBas despite rounding in the repeated
    // subtraction, giving 11 lines over 100 dB.
    for (double db = e.dbHaut; db >= e.dbBas - 0.5; db -= 10.0)
    {
        g.setColour(grille);
        g.drawHorizontalLine((int) std::lround(yDe(zone, e, db)), zone.getX(), zone.getRight());
        g.setColour(texte);
        // The dB labels sit in the left margin, right-aligned to 6 px before the zone.
        g.drawText(juce::String((int) db) + " dB",
                   juce::Rectangle<float>(0.0f, yDe(zone, e, db) - 8.0f, zone.getX() - 6.0f, 16.0f),
                   juce::Justification::centredRight);
    }
    for (const double f : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0})
    {
        g.setColour(grille);
        g.drawVerticalLine((int) std::lround(xDe(zone, f)), zone.getY(), zone.getBottom());
        g.setColour(texte);
        g.drawText(texteFrequence(f),
                   juce::Rectangle<float>(xDe(zone, f) - 30.0f, zone.getBottom() + 4.0f, 60.0f, 16.0f),
                   juce::Justification::centred);
    }
    // "Hz" goes under the rightmost frequency labels, still in the text colour set in the loop
    // above.
    g.drawText("Hz", juce::Rectangle<float>(zone.getRight() - 60.0f, zone.getBottom() + 20.0f, 60.0f, 16.0f),
               juce::Justification::centredRight);
}

// Curves, each point the mean power over 1/12 octave. The later curves go
// under the earlier ones, a little wider: where output and input coincide
// both stay visible.
void dessinerCourbes(juce::Graphics& g, const juce::Rectangle<float>& zone, const Echelle& e,
                     const std::vector<Courbe>& courbes, double frequenceEch)
{
    g.saveState();
    // The clip keeps points at the floor, 10 dB under the bottom, and any level above the top
    // inside the frame.
    g.reduceClipRegion(zone.toNearestInt());
    std::vector<juce::Path> chemins(courbes.size());
    for (int i = 0; i < colonnes; ++i)
    {
        const double f = frequenceColonne(i);
        // The floor is set 10 dB below the visible bottom, so silence draws just outside the
        // frame, where it is clipped, instead of along the bottom edge.
        const auto n = niveaux(courbes, frequenceEch, f, e.ref, e.dbBas - 10.0);
        for (size_t k = 0; k < courbes.size(); ++k)
        {
            const juce::Point<float> p(xDe(zone, f), yDe(zone, e, n[k]));
            if (i == 0)
                chemins[k].startNewSubPath(p);
            else
                chemins[k].lineTo(p);
        }
    }
    // Curves are stroked from last to first, so the first curve, which is thinner at 1.4 px, lies
    // on top.
    for (size_t k = courbes.size(); k-- > 0;)
    {
        g.setColour(courbes[k].couleur);
        g.strokePath(chemins[k], juce::PathStrokeType(k == 0 ? 1.4f : 2.4f, juce::PathStrokeType::curved));
    }
    // The clip is restored before the frame is drawn, so the frame's outer half is not cut off.
    g.restoreState();

    g.setColour(grille.brighter(0.3f));
    g.drawRect(zone, 1.0f);
}

// The legend at the top right of a panel whose top is `haut`.
void dessinerLegende(juce::Graphics& g, const juce::Rectangle<float>& zone, float haut,
                     const std::vector<std::pair<juce::String, juce::Colour>>& entrees)
{
    g.setFont(juce::Font(13.0f));
    for (size_t k = 0; k < entrees.size(); ++k)
    {
        // Legend rows are 18 px apart, starting 18 px below the panel's top, in a column 230 px
        // left of the zone's right edge.
        const float yl = haut + 18.0f + 18.0f * (float) k;
        const float xl = zone.getRight() - 230.0f;
        g.setColour(entrees[k].second);
        g.fillRect(xl, yl - 1.5f, 24.0f, 3.0f);
        g.setColour(texte);
        g.drawText(entrees[k].first, juce::Rectangle<float>(xl + 32.0f, yl - 8.0f, 200.0f, 16.0f),
                   juce::Justification::centredLeft);
    }
}

void dessinerTitres(juce::Graphics& g, const juce::Rectangle<float>& zone, float haut, const juce::StringArray& lignes)
{
    g.setColour(texte);
    for (int i = 0; i < lignes.size(); ++i)
    {
        // The first line is bold at 17 pt and the others are plain at 13 pt. The width leaves 250
        // px for the legend, and the last argument cuts overlong lines with an ellipsis.
        g.setFont(juce::Font(i == 0 ? 17.0f : 13.0f, i == 0 ? juce::Font::bold : juce::Font::plain));
        g.drawText(
            lignes[i],
            juce::Rectangle<float>(zone.getX(), haut + 10.0f + 20.0f * (float) i, zone.getWidth() - 250.0f, 20.0f),
            juce::Justification::centredLeft, true);
    }
}

std::vector<std::pair<juce::String, juce::Colour>> entreesDe(const std::vector<Courbe>& courbes)
{
    std::vector<std::pair<juce::String, juce::Colour>> e;
    for (const auto& c : courbes)
        e.emplace_back(c.nom, c.couleur);
    return e;
}
}  // namespace

juce::Image dessinerRapport(const std::vector<Courbe>& courbes, double frequenceEch, const juce::StringArray& legendes,
                            int largeur, int hauteur)
{
    // The same picture with no speaker panels.
    return dessinerRapport(courbes, frequenceEch, legendes, {}, largeur, hauteur);
}

juce::Image dessinerRapport(const std::vector<Courbe>& courbes, double frequenceEch, const juce::StringArray& legendes,
                            const std::vector<PanneauHautParleur>& panneaux, int largeur, int hauteur)
{
    // Each speaker panel adds hauteurPanneauHautParleur pixels under the main panel, which keeps
    // the height hauteur.
    const int total = hauteur + (int) panneaux.size() * hauteurPanneauHautParleur;
    juce::Image image(juce::Image::RGB, largeur, total, true);
    juce::Graphics g(image);
    g.fillAll(fond);

    // The title block takes 24 px plus 18 px per caption line. The zone leaves 64 px on the left
    // for the dB labels, 24 px on the right, and 44 px at the bottom for the frequency labels.
    const int hautTitre = 24 + 18 * legendes.size();
    const juce::Rectangle<float> zone(64.0f, (float) hautTitre + 16.0f, (float) largeur - 64.0f - 24.0f,
                                      (float) hauteur - (float) hautTitre - 16.0f - 44.0f);
    const auto e = echelle(courbes, frequenceEch);
    dessinerGrille(g, zone, e);
    dessinerCourbes(g, zone, e, courbes, frequenceEch);
    dessinerTitres(g, zone, 0.0f, legendes);
    dessinerLegende(g, zone, 0.0f, entreesDe(courbes));

    // Each speaker below, on the same level scale as the input above, so that
    // what the speaker takes away shows as a drop from the panel above. Its
    // response is drawn on that scale too: 0 dB where it leaves a frequency
    // as it is.
    for (size_t k = 0; k < panneaux.size(); ++k)
    {
        const auto& p = panneaux[k];
        const float haut = (float) (hauteur + (int) k * hauteurPanneauHautParleur);
        g.setColour(grille.brighter(0.3f));
        g.drawHorizontalLine((int) haut, 0.0f, (float) largeur);

        // Room above 0 dB for a resonance.
        auto ep = e;
        if (p.reponseDb)
            for (int i = 0; i < colonnes; ++i)
                ep.dbHaut = std::max(ep.dbHaut, std::ceil(p.reponseDb(frequenceColonne(i)) / 10.0) * 10.0);
        ep.dbBas = ep.dbHaut - 100.0;

        const juce::StringArray titres{p.titre, p.description};
        // The same layout as the main panel: 24 px, plus 18 px for each of the two title lines,
        // plus 16 px.
        const float hautZone = haut + 24.0f + 18.0f * (float) titres.size() + 16.0f;
        const juce::Rectangle<float> z(zone.getX(), hautZone, zone.getWidth(),
                                       haut + (float) hauteurPanneauHautParleur - 44.0f - hautZone);
        dessinerGrille(g, z, ep);
        dessinerCourbes(g, z, ep, p.courbes, frequenceEch);
        if (p.reponseDb)
        {
            g.saveState();
            g.reduceClipRegion(z.toNearestInt());
            juce::Path chemin;
            for (int i = 0; i < colonnes; ++i)
            {
                const double f = frequenceColonne(i);
                // The response in dB is drawn directly on the level axis, so 0 dB of response
                // falls on the 0 dB line. It is floored 10 dB under the bottom like the curves, so
                // deep notches fall out of view under the clip.
                const juce::Point<float> pt(xDe(z, f), yDe(z, ep, std::max(ep.dbBas - 10.0, p.reponseDb(f))));
                if (i == 0)
                    chemin.startNewSubPath(pt);
                else
                    chemin.lineTo(pt);
            }
            juce::Path pointilles;
            const float tirets[] = {6.0f, 4.0f};
            // The response is drawn dashed, 6 px on and 4 px off at 1.6 px wide, to set it apart
            // from the solid spectra.
            juce::PathStrokeType(1.6f).createDashedStroke(pointilles, chemin, tirets, 2);
            g.setColour(couleurReponse);
            g.fillPath(pointilles);
            g.restoreState();
        }
        dessinerTitres(g, z, haut, titres);
        auto entrees = entreesDe(p.courbes);
        entrees.emplace_back("speaker response", couleurReponse);
        dessinerLegende(g, z, haut, entrees);
    }
    return image;
}
}  // namespace corvide::rendu
