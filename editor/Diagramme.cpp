/*
 * Lays out and paints the harmonics plot inside the diagram area of OmbrelleEditor: a bezelled
 * screen, a log-frequency by decibel grid, bars for the harmonics of a 55 Hz fundamental, the
 * crossover and tone markers, and two readouts. Ecran turns a zone into the screen and plot
 * rectangles, and Lectures places the readouts relative to that screen. The texts are measured
 * once by etiquettesDiagramme, which also moves marker labels away from collisions. The result is
 * cached in etiquettesRetenues and shared by dessinerDiagrammeFixe and dessinerDiagrammeMobile.
 * The mobile layer is drawn after the fixed one and repaints backings under its own labels.
 */
#include "editor/OmbrelleEditor.h"

#include "editor/Textes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
juce::String tiret()
{
    return juce::String::charToString(static_cast<juce::juce_wchar>(0x2014));
}

juce::Font policeGras(float hauteur)
{
    return juce::Font(hauteur, juce::Font::bold);
}

// The frequency scale under the plot.
const std::vector<std::pair<double, const char*>>& graduationsFrequence()
{
    // The order matters: dessinerDiagrammeFixe finds the x of frequences[i] by reading entry i of
    // this list.
    static const std::vector<std::pair<double, const char*>> g = {{50.0, "50"},   {100.0, "100"},  {200.0, "200"},
                                                                  {500.0, "500"}, {1000.0, "1k"},  {2000.0, "2k"},
                                                                  {5000.0, "5k"}, {10000.0, "10k"}};
    return g;
}

// Dashes of 3 pixels every 6 pixels down the plot.
void ligneTiretee(juce::Graphics& g, float xm, juce::Colour couleur, float py, float ph)
{
    g.setColour(couleur);
    // Truncating to a whole pixel keeps each 1-pixel-wide dash on a single column rather than
    // spread over two.
    const float x = static_cast<float>(static_cast<int>(xm));
    // The last dash is cut at the plot's bottom; with ph = 20, dashes start at offsets 0, 6, 12
    // and 18, and the last one is 2 pixels long.
    for (float t = py; t < py + ph; t += 6.0f)
        g.fillRect(juce::Rectangle<float>(x, t, 1.0f, std::min(t + 3.0f, py + ph) - t));
}

// The screen inside the bezel, the plot on it and the plot's two axes:
// 30 Hz to 10 kHz on a log scale, +6 dB down to -54 dB.
struct Ecran
{
    // s* is the screen (3 pixels inside the zone), p* the plot (34 left, 32 top, 14 right and 58
    // bottom margins inside the screen); pw and ph can go negative on a small zone, so callers
    // clamp them.
    float sx, sy, sw, sh, px, py, pw, ph;

    // For a 400 by 300 zone at the origin: screen (3, 3, 394, 294), plot (37, 35, 346, 204).
    explicit Ecran(juce::Rectangle<float> zone)
        : sx(zone.getX() + 3.0f), sy(zone.getY() + 3.0f), sw(std::max(0.0f, zone.getWidth() - 6.0f)),
          sh(std::max(0.0f, zone.getHeight() - 6.0f)), px(sx + 34.0f), py(sy + 32.0f), pw(sw - 48.0f), ph(sh - 90.0f)
    {}

    // X(30) is px and X(10000) is px + pw; frequencies outside that range map outside the plot,
    // and f must be positive for the logarithm.
    float X(double f) const
    {
        return px + pw * static_cast<float>((std::log(f) - std::log(30.0)) / std::log(10000.0 / 30.0));
    }
    // Linear in decibels, 60 dB over ph: with py = 35 and ph = 204, Y(0) = 55.4 and Y(-12) = 96.2.
    float Y(double d) const { return py + ph * static_cast<float>((6.0 - d) / 60.0); }
};

// The two readouts under the plot: their boxes' left edges, their row and
// the width of their texts.
struct Lectures
{
    float b1, b2, ty, t1, t2;

    // The screen's inner width minus 12-pixel side margins is split in two, with a 6-pixel gap
    // between the halves; t1 and t2 leave 8 pixels of padding on each side of a box. For sw = 394
    // at sx = 3: b1 = 15, b2 = 206, and t1 = t2 = 163.
    explicit Lectures(const Ecran& e)
    {
        const float moitie = (e.sw - 24.0f) * 0.5f;
        ty = e.sy + e.sh - 30.0f;
        b1 = e.sx + 12.0f;
        b2 = e.sx + 12.0f + moitie + 6.0f;
        t1 = std::max(0.0f, std::max(0.0f, moitie - 6.0f) - 16.0f);
        t2 = std::max(0.0f, std::max(0.0f, e.sx + 12.0f + (e.sw - 24.0f) - b2) - 16.0f);
    }

    // Where the label and the value of readout i (0 input, 1 harmonics) go.
    juce::Rectangle<float> texte(int i) const { return {(i == 0 ? b1 : b2) + 8.0f, ty, i == 0 ? t1 : t2, 20.0f}; }
};

// Levels at or below -99 show a dash instead of a number.
juce::String texteNiveau(float niveau)
{
    return niveau <= -99.0f ? tiret() : corvide::textes::decibelsSignes(niveau);
}

using Etiquette = OmbrelleEditor::EtiquetteDiagramme;

// A text as drawText lays it out in `boite`: its glyphs take the text's
// width and the font's height, placed by the justification.
Etiquette etiquette(const juce::String& texte, const juce::Font& police, juce::Rectangle<float> boite,
                    juce::Justification justification, bool ellipse)
{
    // The text is laid out at the origin only to measure it; the ink rectangle is then placed in
    // boite by the same justification that drawText will use.
    juce::GlyphArrangement ga;
    ga.addLineOfText(police, texte, 0.0f, 0.0f);
    // Trailing blanks count towards the width only for left- or right-justified texts, so the
    // measured box stays where the glyphs would be.
    const bool blancs =
        !justification.testFlags(juce::Justification::horizontallyJustified | juce::Justification::horizontallyCentred);
    const auto bb = ga.getBoundingBox(0, -1, blancs);
    const auto encre = justification.appliedToRectangle(juce::Rectangle<float>(bb.getWidth(), bb.getHeight()), boite);
    return {texte, police, boite, justification, ellipse, encre};
}

// Drawing from the recorded font, box and justification keeps the painted text where its encre
// says it is, and the collision tests depend on that.
void dessiner(juce::Graphics& g, const Etiquette& e)
{
    g.setFont(e.police);
    g.drawText(e.texte, e.boite, e.justification, e.ellipse);
}

}  // namespace

juce::Rectangle<int> OmbrelleEditor::zoneTrace() const
{
    const Ecran e(zoneDiagramme.toFloat());
    // The negative sizes Ecran can produce are clamped to zero before rounding to whole pixels.
    return juce::Rectangle<float>(e.px, e.py, std::max(0.0f, e.pw), std::max(0.0f, e.ph)).toNearestInt();
}

juce::Rectangle<int> OmbrelleEditor::zoneBarres() const
{
    const Ecran e(zoneDiagramme.toFloat());
    float haut = std::numeric_limits<float>::infinity();
    // The same harmonics as dessinerDiagrammeMobile draws: n from 2 to 180, at 55 n Hz up to 10
    // kHz, using amplitudes[n - 1].
    for (int n = 2; n <= 180 && 55.0 * n <= 10000.0; ++n)
    {
        const double a = amplitudes[static_cast<size_t>(n - 1)];
        if (a > 0.0 && 20.0 * std::log10(a) >= -54.0)
            haut = std::min(haut, e.Y(20.0 * std::log10(a)) - 2.0f);
    }
    const auto trace = zoneTrace();
    // With no bar at or above -54 dB, nothing is drawn there and an empty rectangle is returned.
    if (!std::isfinite(haut))
        return {};
    // Whole rows from the one the highest glow touches down.
    const int y = std::max(trace.getY(), static_cast<int>(std::floor(haut)) - 1);
    return trace.withTop(y);
}

juce::Rectangle<int> OmbrelleEditor::zoneLecture(int i) const
{
    const Ecran e(zoneDiagramme.toFloat());
    return Lectures(e).texte(i).getSmallestIntegerContainer();
}

OmbrelleEditor::Affichage OmbrelleEditor::affichage() const
{
    // The bars take the glow only when they are drawn.
    using corvide::traitement::Reglages;
    const Reglages r = corvide::traitement::reglagesDe(reglagesVus);
    // Same off condition as etiquettesDiagramme: invalid settings, no drive, or harmonics at or
    // below -29.95.
    const bool eteint = !reglagesValides || r.drive <= 0.0f || r.harmoniques <= -29.95f;

    Affichage a;
    a.lueurTrace = eteint ? 0.0f : lueur;
    a.entree = texteNiveau(niveauEntreeAffiche);
    a.harmoniques = texteNiveau(niveauHarmoniquesAffiche);
    // The 0.02 threshold matches the one dessinerDiagrammeMobile uses for the halo and the
    // readout's colour.
    a.harmoniquesEnLueur = lueur > 0.02f;
    a.statut = ligneStatut();
    return a;
}

std::vector<const OmbrelleEditor::EtiquetteDiagramme*> OmbrelleEditor::EtiquettesDiagramme::toutes() const
{
    // The fixed texts come first, then the lists and then the optional labels. The pointers refer
    // into this object, so they are only usable while it lives.
    std::vector<const EtiquetteDiagramme*> v{&titre, &freq, &tone};
    for (const auto* liste : {&legende, &niveaux, &frequences})
        for (const auto& e : *liste)
            v.push_back(&e);
    if (fondamentale)
        v.push_back(&*fondamentale);
    if (eteint)
        v.push_back(&*eteint);
    return v;
}

// Worked through: an ink of (10.3, 5.2, 20, 9) grows to (9.3, 4.2, 22, 11) and becomes (9, 4, 23,
// 12).
juce::Rectangle<float> OmbrelleEditor::fondEtiquette(const EtiquetteDiagramme& e)
{
    // Whole pixels, so that what lies under it never shows at its edges.
    return e.encre.expanded(1.0f).getSmallestIntegerContainer().toFloat();
}

OmbrelleEditor::EtiquettesDiagramme OmbrelleEditor::etiquettesDiagramme(juce::Rectangle<float> zone) const
{
    using corvide::traitement::Reglages;
    const Reglages r = corvide::traitement::reglagesDe(reglagesVus);
    const bool eteint = !reglagesValides || r.drive <= 0.0f || r.harmoniques <= -29.95f;
    std::optional<double> d0;
    // The fundamental's label exists only with valid settings and a positive amplitude; its level
    // is clamped into the plot's range, so an amplitude of 0.5 gives about -6.02 dB.
    if (reglagesValides && amplitudes[0] > 0.0)
        d0 = juce::jlimit(-54.0, 6.0, 20.0 * std::log10(amplitudes[0]));
    // The markers stand where the model puts the crossover and the tone.
    return etiquettesDiagramme(zone, corvide::traitement::valeurBornee(r, &Reglages::frequence),
                               corvide::traitement::valeurBornee(r, &Reglages::ton), d0, eteint);
}

const OmbrelleEditor::EtiquettesDiagramme& OmbrelleEditor::etiquettesRetenues(juce::Rectangle<float> zone)
{
    // Laying the texts out measures every one of them: not on every tick.
    const auto memes = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    auto& t = textesRetenus;
    // The cache is rebuilt when the zone, the validity, the fundamental's amplitude or any watched
    // setting changes. Settings compare equal when both are NaN, so a NaN does not force a rebuild
    // on every paint. The comparison reads as many stored settings as reglagesVus holds.
    if (!t || t->zone != zone || t->valides != reglagesValides || !(t->fondamentale == amplitudes[0])
        || !std::equal(reglagesVus.begin(), reglagesVus.end(), t->reglages.begin(), memes))
        t = TextesRetenus{zone, reglagesVus, reglagesValides, amplitudes[0], etiquettesDiagramme(zone)};
    return t->textes;
}

// Builds every text from explicit inputs: F and T are the crossover and tone frequencies, d0 is
// the fundamental's level in dB (or none), and eteint adds the off label.
OmbrelleEditor::EtiquettesDiagramme OmbrelleEditor::etiquettesDiagramme(juce::Rectangle<float> zone, double F, double T,
                                                                        std::optional<double> d0, bool eteint)
{
    const Ecran e(zone);
    const auto gauche = juce::Justification::centredLeft;
    const auto droite = juce::Justification::centredRight;
    const auto centre = juce::Justification::centred;
    const auto petite = policeGras(9.5f);
    EtiquettesDiagramme r;

    r.titre = etiquette("HARMONICS ADDED TO A 808", corvide::theme::policeTitre(9.5f),
                        {e.sx + 12.0f, e.sy + 8.0f, 200.0f, 14.0f}, gauche, true);

    // Legend, from the right: swatch "EVEN", swatch "ODD".
    float bord = e.sx + e.sw - 12.0f;
    // Starting 12 pixels from the screen's right edge, each word takes its width, then 5 pixels of
    // gap and its 7-pixel swatch, then 11 more pixels. The pairs are pushed in the order ODD then
    // EVEN, which is the order the drawing's colours expect.
    for (const char* texte : {"ODD", "EVEN"})
    {
        juce::GlyphArrangement ga;
        ga.addLineOfText(petite, texte, 0.0f, 0.0f);
        const float tw = ga.getBoundingBox(0, -1, true).getWidth();
        r.legende.push_back(etiquette(texte, petite, {bord - tw, e.sy + 8.0f, tw, 14.0f}, droite, true));
        bord -= tw + 5.0f;
        r.pastilles.push_back({bord - 7.0f, e.sy + 11.5f, 7.0f, 7.0f});
        bord -= 18.0f;
    }

    // Five labels, 0 to -48 in steps of 12; dessinerDiagrammeFixe derives d = -12 i from each
    // index.
    for (int d = 0; d >= -48; d -= 12)
    {
        // Negative levels are written as a sign character followed by the magnitude, so -24 is
        // shown with the sign before "24".
        const juce::String texte =
            d == 0 ? juce::String("0")
                   : juce::String::charToString(static_cast<juce::juce_wchar>(0x2212)) + juce::String(-d);
        // Right-aligned in a 14-pixel box centred on the grid line, ending 5 pixels left of the
        // plot.
        r.niveaux.push_back(
            etiquette(texte, petite, {e.sx + 2.0f, e.Y(d) - 7.0f, e.px - e.sx - 7.0f, 14.0f}, droite, true));
    }

    // Each label is centred in a 32-pixel box on its tick, 4 pixels below the plot, without an
    // ellipsis.
    for (const auto& [f, texte] : graduationsFrequence())
        r.frequences.push_back(
            etiquette(texte, petite, {e.X(f) - 16.0f, e.py + e.ph + 4.0f, 32.0f, 12.0f}, centre, false));

    // What is placed so far: the fixed texts as they are, the texts on the
    // plot with their backings.
    std::vector<juce::Rectangle<float>> pris(r.pastilles);
    pris.push_back(r.titre.encre);
    for (const auto* liste : {&r.legende, &r.niveaux, &r.frequences})
        for (const auto& l : *liste)
            pris.push_back(l.encre);

    // The fundamental's label sits over its bar, but never into the title
    // above the plot (the bar reaches the plot's top from +5.6 dB on).
    const float xF = e.X(F), xT = e.X(T);
    if (d0)
    {
        // The box is 40 pixels wide, centred on the fundamental's x, and its bottom sits 2 pixels
        // above the bar's top.
        auto l = etiquette("808", petite, {e.X(55.0) - 20.0f, e.Y(*d0) - 14.0f, 40.0f, 12.0f}, centre, false);
        // dy is the distance the label must drop to leave one pixel under the title's ink. For
        // example, a title ink bottom of 22.4 gives 24, and a label ink at y 20 moves down by 4;
        // when dy is zero or negative, the label stays where it is.
        const float dy = std::ceil(r.titre.encre.getBottom()) + 1.0f - l.encre.getY();
        if (dy > 0.0f)
        {
            l.boite.translate(0.0f, dy);
            l.encre.translate(0.0f, dy);
        }
        r.fondamentale = l;
        pris.push_back(fondEtiquette(l));
    }
    if (eteint)
    {
        // The label is centred in the part of the plot right of the crossover line, over the full
        // plot height.
        r.eteint = etiquette("HARMONICS OFF", corvide::theme::policeTitre(11.0f),
                             {xF, e.py, std::max(0.0f, e.px + e.pw - xF), e.ph}, centre, true);
        pris.push_back(fondEtiquette(*r.eteint));
    }

    // The markers' labels keep their place beside the top of their line
    // unless they would touch a text placed before them; then they move as
    // little as they can: to the other side of the line, then a row up or
    // down along it, on the screen and above the frequency scale. "TONE"
    // goes first and "FREQ" yields to it.
    const juce::Rectangle<float> permis(e.sx, e.sy, e.sw, e.py + e.ph - e.sy);
    const auto libre = [&](const Etiquette& l) {
        const auto f = fondEtiquette(l);
        if (!permis.contains(f))
            return false;
        return std::none_of(pris.begin(), pris.end(), [&](const auto& p) { return p.intersects(f); });
    };
    const auto placer = [&](const Etiquette& prevue, const Etiquette& autreCote) {
        // The candidate rows run from 20 rows up to 20 rows down, 12 pixels apart. At each row the
        // preferred side is tried before the other side, and the first free backing is recorded so
        // that later labels avoid it.
        for (int i = 0; i <= 40; ++i)
        {
            const int rang = (i + 1) / 2 * (i % 2 == 1 ? -1 : 1);  // 0, -1, 1, -2, 2...
            for (const auto* l : {&prevue, &autreCote})
            {
                auto essai = *l;
                essai.boite.translate(0.0f, 12.0f * static_cast<float>(rang));
                essai.encre.translate(0.0f, 12.0f * static_cast<float>(rang));
                if (libre(essai))
                {
                    pris.push_back(fondEtiquette(essai));
                    return essai;
                }
            }
        }
        // When no row fits, the preferred place is used as it is and is not added to pris.
        return prevue;
    };
    // TONE prefers the left of its line (right-aligned, ending 4 pixels before it); FREQ, placed
    // second, prefers the right of its own line.
    r.tone = placer(etiquette("TONE", petite, {xT - 44.0f, e.py + 2.0f, 40.0f, 12.0f}, droite, true),
                    etiquette("TONE", petite, {xT + 4.0f, e.py + 2.0f, 40.0f, 12.0f}, gauche, true));
    r.freq = placer(etiquette("FREQ", petite, {xF + 4.0f, e.py + 2.0f, 40.0f, 12.0f}, gauche, true),
                    etiquette("FREQ", petite, {xF - 44.0f, e.py + 2.0f, 40.0f, 12.0f}, droite, true));
    return r;
}

void OmbrelleEditor::dessinerDiagramme(juce::Graphics& g, juce::Rectangle<float> zone)
{
    // The moving layer goes second because it paints over the fixed one, including the backings
    // behind the plot's labels.
    dessinerDiagrammeFixe(g, zone);
    dessinerDiagrammeMobile(g, zone);
}

void OmbrelleEditor::dessinerDiagrammeFixe(juce::Graphics& g, juce::Rectangle<float> zone)
{
    const auto& pal = *corvide::theme::actuelle;
    const float x = zone.getX(), y = zone.getY(), w = zone.getWidth(), h = zone.getHeight();
    const Ecran ecran(zone);
    const float sx = ecran.sx, sy = ecran.sy, sw = ecran.sw, sh = ecran.sh;
    const float px = ecran.px, py = ecran.py, pw = ecran.pw, ph = ecran.ph;
    const auto X = [&](double f) { return ecran.X(f); };
    const auto Y = [&](double d) { return ecran.Y(d); };
    // The same cached layout is used by both layers, so labels and their backings line up.
    const auto& textes = etiquettesRetenues(zone);

    // Shadow (only where the bezel leaves it visible), bezel and screen.
    {
        juce::Graphics::ScopedSaveState etat(g);
        // The save state limits this clip to the shadow; it is lifted before the bezel is drawn.
        exclureSousLEcran(g);
        g.setColour(juce::Colours::black.withAlpha(0.5f));
        g.fillRoundedRectangle(x - 4.0f, y - 2.0f, std::max(0.0f, w + 8.0f), std::max(0.0f, h + 8.0f), 9.0f);
    }
    g.setColour(pal.ecranBord);
    // The bezel extends 3 pixels outside the zone, and the screen starts 3 pixels inside it
    // (Ecran), which leaves a ring of bezel colour.
    g.fillRoundedRectangle(x - 3.0f, y - 3.0f, std::max(0.0f, w + 6.0f), std::max(0.0f, h + 6.0f), 9.0f);

    const juce::ColourGradient fondEcran(pal.ecranHaut, 0.0f, sy, pal.ecranBas, 0.0f, sy + sh, false);
    g.setGradientFill(fondEcran);
    g.fillRoundedRectangle(sx, sy, sw, sh, 5.0f);

    g.setColour(pal.sousTitre);
    dessiner(g, textes.titre);

    // Legend, from the right: swatch "EVEN", swatch "ODD".
    const juce::Colour couleursLegende[] = {pal.impair, pal.pair};
    // Index i pairs legende[i], pastilles[i] and couleursLegende[i]: index 0 is ODD with
    // pal.impair.
    for (size_t i = 0; i < textes.legende.size(); ++i)
    {
        g.setColour(pal.legende);
        dessiner(g, textes.legende[i]);
        g.setColour(couleursLegende[i]);
        g.fillRoundedRectangle(textes.pastilles[i], 1.5f);
    }

    // The band below the crossover, whose content feeds the generator, is tinted.
    using corvide::traitement::Reglages;
    const Reglages r = corvide::traitement::reglagesDe(reglagesVus);
    const float xF = X(corvide::traitement::valeurBornee(r, &Reglages::frequence));
    const float xT = X(corvide::traitement::valeurBornee(r, &Reglages::ton));
    const juce::Colour couleurTeinte = juce::Colour(0xff8b5cf6u).withAlpha(0.1f);
    // The tint runs from the plot's left edge to the crossover's x; surFond repeats it under
    // labels that cross it.
    const juce::Rectangle<float> zoneTeintee(px, py, xF - px, ph);
    g.setColour(couleurTeinte);
    g.fillRect(zoneTeintee);

    for (size_t i = 0; i < textes.niveaux.size(); ++i)
    {
        const int d = -12 * static_cast<int>(i);
        g.setColour(d == 0 ? juce::Colours::white.withAlpha(0.16f) : pal.grille);
        if (pw > 0.0f)
            g.fillRect(juce::Rectangle<float>(px, static_cast<float>(static_cast<int>(Y(d))), pw, 1.0f));
        g.setColour(pal.legende);
        dessiner(g, textes.niveaux[i]);
    }

    for (size_t i = 0; i < textes.frequences.size(); ++i)
    {
        // The x is recomputed from the list entry with the same index as the label.
        const float xf = X(graduationsFrequence()[i].first);
        g.setColour(pal.grille);
        if (ph > 0.0f)
            g.fillRect(juce::Rectangle<float>(static_cast<float>(static_cast<int>(xf)), py, 1.0f, ph));
        g.setColour(pal.legende);
        dessiner(g, textes.frequences[i]);
    }

    ligneTiretee(g, xF, juce::Colour(0xffc4b5fdu).withAlpha(0.7f), py, ph);
    ligneTiretee(g, xT, pal.sousTitre.withAlpha(0.55f), py, ph);

    // Readouts' boxes and labels: input level and level of the added harmonics.
    const Lectures lectures(ecran);
    const float b1 = lectures.b1, b2 = lectures.b2, ty = lectures.ty, t1 = lectures.t1, t2 = lectures.t2;

    // (Below the plot and its scale: nothing that moves reaches them.)

    g.setColour(juce::Colours::white.withAlpha(0.05f));
    // Each box starts 2 pixels above the text row, is 24 pixels high, and is 16 pixels wider than
    // its text.
    g.fillRoundedRectangle(b1, ty - 2.0f, std::max(0.0f, t1 + 16.0f), 24.0f, 4.0f);
    g.fillRoundedRectangle(b2, ty - 2.0f, std::max(0.0f, t2 + 16.0f), 24.0f, 4.0f);

    g.setColour(pal.legende);
    g.setFont(corvide::theme::policeTitre(9.0f));
    // Labels are left-aligned here; dessinerDiagrammeMobile right-aligns the values in the same
    // rectangles.
    g.drawText("INPUT", lectures.texte(0), juce::Justification::centredLeft, true);
    g.drawText("HARMONICS", lectures.texte(1), juce::Justification::centredLeft, true);
}

void OmbrelleEditor::dessinerDiagrammeMobile(juce::Graphics& g, juce::Rectangle<float> zone)
{
    const auto& pal = *corvide::theme::actuelle;
    const Ecran ecran(zone);
    const float sx = ecran.sx, sy = ecran.sy, sw = ecran.sw, sh = ecran.sh;
    const float px = ecran.px, py = ecran.py, pw = ecran.pw, ph = ecran.ph;
    const auto X = [&](double f) { return ecran.X(f); };
    const auto Y = [&](double d) { return ecran.Y(d); };
    const auto& textes = etiquettesRetenues(zone);
    const juce::ColourGradient fondEcran(pal.ecranHaut, 0.0f, sy, pal.ecranBas, 0.0f, sy + sh, false);
    using corvide::traitement::Reglages;
    const Reglages r = corvide::traitement::reglagesDe(reglagesVus);
    const float xF = X(corvide::traitement::valeurBornee(r, &Reglages::frequence));
    const juce::Colour couleurTeinte = juce::Colour(0xff8b5cf6u).withAlpha(0.1f);
    const juce::Rectangle<float> zoneTeintee(px, py, xF - px, ph);

    // The off state comes from the cached layout, so bars and the off label always agree.
    const bool eteint = textes.eteint.has_value();
    const float glow = lueur;
    // top0 is only used when the fundamental's label exists, which the cache guarantees only for a
    // positive amplitudes[0] at build time.
    const float top0 = textes.fondamentale ? Y(juce::jlimit(-54.0, 6.0, 20.0 * std::log10(amplitudes[0]))) : 0.0f;

    {
        juce::Graphics::ScopedSaveState etat(g);
        // Bars and their halos are clipped to the plot; the clip is lifted at the end of this
        // block, before the labels are drawn.
        g.reduceClipRegion(juce::Rectangle<float>(px, py, pw, ph).toNearestInt());

        if (!eteint)
        {
            // The bars' opacity grows with the glow: 0.42 with no glow, and 1.0 at a glow of 1.
            const float o = 0.42f + 0.58f * glow;
            for (int n = 2; n <= 180 && 55.0 * n <= 10000.0; ++n)
            {
                const double a = amplitudes[static_cast<size_t>(n - 1)];
                if (!(a > 0.0))
                    continue;
                const double d = 20.0 * std::log10(a);
                if (d < -54.0)
                    continue;

                const float x1 = X(55.0 * n), x2 = X(55.0 * (n + 1));
                // A bar takes 55% of the gap to the next harmonic, between 1.2 and 8 pixels, and
                // is centred on its own frequency.
                const float bw = juce::jlimit(1.2f, 8.0f, 0.55f * (x2 - x1));
                const juce::Colour c = n % 2 == 1 ? pal.impair : pal.pair;
                const float top = Y(d);
                const float bh = py + ph - top;
                const float bx = x1 - bw / 2.0f;

                if (glow > 0.02f)
                {
                    // The halo extends e pixels on each side and 2 pixels above the bar: for bw =
                    // 8, e = 5.8 and the halo is 19.6 wide. zoneBarres assumes the same 2 pixels.
                    const float e = 0.6f * bw + 1.0f;
                    g.setColour(c.withAlpha(0.16f * glow));
                    g.fillRect(juce::Rectangle<float>(bx - e, top - 2.0f, std::max(0.0f, 2.0f * e + bw),
                                                      std::max(0.0f, top + std::max(0.0f, bh) - (top - 2.0f))));
                }
                // The fill fades to a quarter of o at the plot's bottom; a brighter cap 1.5 pixels
                // high marks the bar's top.
                g.setGradientFill(
                    juce::ColourGradient(c.withAlpha(o), 0.0f, top, c.withAlpha(0.25f * o), 0.0f, py + ph, false));
                g.fillRect(juce::Rectangle<float>(bx, top, bw, bh));
                g.setColour(c.withAlpha(std::min(1.0f, o + 0.2f)));
                g.fillRect(juce::Rectangle<float>(bx, top, bw, 1.5f));
            }
        }

        if (textes.fondamentale)
        {
            // The fundamental's bar is 10 pixels wide, centred on 55 Hz, and is drawn whether or
            // not the harmonics are off.
            const float x0 = X(55.0) - 5.0f;
            g.setGradientFill(juce::ColourGradient(pal.barreFondamentale, 0.0f, top0, juce::Colour(0xff3b0f7au), 0.0f,
                                                   py + ph, false));
            g.fillRect(juce::Rectangle<float>(x0, top0, 10.0f, py + ph - top0));
            g.setColour(juce::Colour(0xffc4b5fdu));
            g.fillRect(juce::Rectangle<float>(x0, top0, 10.0f, 2.0f));
        }
    }

    // The texts on the plot go over the bars, the grid and the markers, each
    // on a little of the plot's own colour (tinted where the crossover zone is).
    const auto surFond = [&](const EtiquetteDiagramme& l, juce::Colour couleur) {
        // Repaints the screen's gradient, plus the tint where the backing meets the band, so each
        // label hides the bars and grid under it but keeps the background's look.
        const auto derriere = fondEtiquette(l);
        g.setGradientFill(fondEcran);
        g.fillRect(derriere);
        const auto teinte = derriere.getIntersection(zoneTeintee);
        if (!teinte.isEmpty())
        {
            g.setColour(couleurTeinte);
            g.fillRect(teinte);
        }
        g.setColour(couleur);
        dessiner(g, l);
    };
    // Order follows the layout: TONE and FREQ, then the fundamental, then the off label; later
    // ones cover earlier ones where they overlap.
    surFond(textes.tone, pal.sousTitre);
    surFond(textes.freq, juce::Colour(0xffc4b5fdu));
    if (textes.fondamentale)
        surFond(*textes.fondamentale, juce::Colour(0xffc4b5fdu));
    if (textes.eteint)
        surFond(*textes.eteint, pal.sousTitre);

    // Readouts' values.
    const Lectures lectures(ecran);
    g.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::bold));
    g.setColour(pal.titre);
    // Values are right-aligned in the same boxes where the fixed layer left-aligned the labels.
    g.drawText(texteNiveau(niveauEntreeAffiche), lectures.texte(0), juce::Justification::centredRight, true);
    // With a visible glow, the harmonics value takes a half-and-half blend of the even and odd
    // colours.
    g.setColour(glow > 0.02f ? pal.pair.interpolatedWith(pal.impair, 0.5f) : pal.titre);
    g.drawText(texteNiveau(niveauHarmoniquesAffiche), lectures.texte(1), juce::Justification::centredRight, true);

    // Glass. It fades to nothing at its gradient's end and adds nothing
    // past it: only the screen's part before that line, in bands of whole
    // pixels with a margin, is filled.
    const juce::Point<float> debutVerre(sx, sy), finVerre(sx + 0.45f * sw, sy + 0.5f * sh);
    juce::Graphics::ScopedSaveState etat(g);
    const auto d = finVerre - debutVerre;
    // A linear gradient keeps its end colour past the line through finVerre that is perpendicular
    // to the gradient, so only the screen's part before that line needs filling. With d not
    // strictly positive, nothing is clipped.
    if (d.x > 0.0f && d.y > 0.0f)
    {
        juce::RectangleList<int> verre;
        const int gauche = static_cast<int>(std::floor(sx)) - 1;
        const int bas = static_cast<int>(std::ceil(sy + sh)) + 1;
        // The bands are 8 rows tall, from one pixel above the screen to one pixel below it, and
        // all start one pixel left of it.
        for (int y0 = static_cast<int>(std::floor(sy)) - 1; y0 < bas; y0 += 8)
        {
            // The line's farthest point on the band is on its first row.
            const float limite =
                debutVerre.x + (d.getDotProduct(d) - (static_cast<float>(y0) - debutVerre.y) * d.y) / d.x;
            const int droite = static_cast<int>(std::ceil(limite)) + 3;
            // Lower rows only move the limit further left, so once a band is empty all the later
            // ones are too.
            if (droite <= gauche)
                break;
            verre.add({gauche, y0, droite - gauche, 8});
        }
        g.reduceClipRegion(verre);
    }
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.07f), debutVerre.x, debutVerre.y,
                                           juce::Colours::white.withAlpha(0.0f), finVerre.x, finVerre.y, false));
    // The glass covers the whole rounded screen; the band clip and the transparent end limit where
    // it shows. The save state restores the clip when the method returns.
    g.fillRoundedRectangle(sx, sy, sw, sh, 5.0f);
}
