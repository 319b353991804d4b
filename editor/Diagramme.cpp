#include "editor/OmbrelleEditor.h"

#include "editor/Textes.h"

#include <algorithm>
#include <cmath>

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

// Dashes of 3 pixels every 6 pixels down the plot.
void ligneTiretee(juce::Graphics& g, float xm, juce::Colour couleur, float py, float ph)
{
    g.setColour(couleur);
    const float x = static_cast<float>(static_cast<int>(xm));
    for (float t = py; t < py + ph; t += 6.0f)
        g.fillRect(juce::Rectangle<float>(x, t, 1.0f, std::min(t + 3.0f, py + ph) - t));
}
} // namespace

void OmbrelleEditor::dessinerDiagramme(juce::Graphics& g, juce::Rectangle<float> zone)
{
    const auto& pal = *corvide::theme::actuelle;
    const float x = zone.getX(), y = zone.getY(), w = zone.getWidth(), h = zone.getHeight();

    // Shadow (only where the bezel leaves it visible), bezel and screen.
    {
        juce::Graphics::ScopedSaveState etat(g);
        exclureSousLEcran(g);
        g.setColour(juce::Colours::black.withAlpha(0.5f));
        g.fillRoundedRectangle(x - 4.0f, y - 2.0f, std::max(0.0f, w + 8.0f), std::max(0.0f, h + 8.0f), 9.0f);
    }
    g.setColour(pal.ecranBord);
    g.fillRoundedRectangle(x - 3.0f, y - 3.0f, std::max(0.0f, w + 6.0f), std::max(0.0f, h + 6.0f), 9.0f);

    const float sx = x + 3.0f, sy = y + 3.0f, sw = std::max(0.0f, w - 6.0f), sh = std::max(0.0f, h - 6.0f);
    g.setGradientFill(juce::ColourGradient(pal.ecranHaut, 0.0f, sy, pal.ecranBas, 0.0f, sy + sh, false));
    g.fillRoundedRectangle(sx, sy, sw, sh, 5.0f);

    g.setColour(pal.sousTitre);
    g.setFont(corvide::theme::policeTitre(9.5f));
    g.drawText("HARMONICS ADDED TO A 808", juce::Rectangle<float>(sx + 12.0f, sy + 8.0f, 200.0f, 14.0f),
               juce::Justification::centredLeft, true);

    // Legend, from the right: swatch "EVEN", swatch "ODD".
    {
        const auto police = policeGras(9.5f);
        g.setFont(police);
        float droite = sx + sw - 12.0f;
        const std::pair<const char*, juce::Colour> elements[] = {{"ODD", pal.impair}, {"EVEN", pal.pair}};
        for (const auto& [texte, couleur] : elements)
        {
            juce::GlyphArrangement ga;
            ga.addLineOfText(police, texte, 0.0f, 0.0f);
            const float tw = ga.getBoundingBox(0, -1, true).getWidth();
            g.setColour(pal.legende);
            g.drawText(texte, juce::Rectangle<float>(droite - tw, sy + 8.0f, tw, 14.0f),
                       juce::Justification::centredRight, true);
            droite -= tw + 5.0f;
            g.setColour(couleur);
            g.fillRoundedRectangle(droite - 7.0f, sy + 11.5f, 7.0f, 7.0f, 1.5f);
            droite -= 18.0f;
        }
    }

    // Plot and its axes.
    const float px = sx + 34.0f, py = sy + 32.0f, pw = sw - 48.0f, ph = sh - 90.0f;
    const auto X = [&](double f) {
        return px + pw * static_cast<float>((std::log(f) - std::log(30.0)) / std::log(10000.0 / 30.0));
    };
    const auto Y = [&](double d) { return py + ph * static_cast<float>((6.0 - d) / 60.0); };

    // The markers clamp the crossover and the tone to their ranges; a value
    // that is not a number takes the parameter's default, as in the model.
    const auto borne = [](float v, double bas, double haut, double defaut) {
        return std::isnan(v) ? defaut : juce::jlimit(bas, haut, static_cast<double>(v));
    };
    const double F = borne(reglagesVus[1], 40.0, 250.0, 120.0);
    const double T = borne(reglagesVus[5], 1000.0, 8000.0, 4000.0);
    const float xF = X(F);
    g.setColour(juce::Colour(0xff8b5cf6u).withAlpha(0.1f));
    g.fillRect(juce::Rectangle<float>(px, py, xF - px, ph));

    const auto petite = policeGras(9.5f);
    for (int d = 0; d >= -48; d -= 12)
    {
        const float yd = Y(d);
        g.setColour(d == 0 ? juce::Colours::white.withAlpha(0.16f) : pal.grille);
        if (pw > 0.0f)
            g.fillRect(juce::Rectangle<float>(px, static_cast<float>(static_cast<int>(yd)), pw, 1.0f));
        g.setColour(pal.legende);
        g.setFont(petite);
        const juce::String texte =
            d == 0 ? juce::String("0") : juce::String::charToString(static_cast<juce::juce_wchar>(0x2212)) + juce::String(-d);
        g.drawText(texte, juce::Rectangle<float>(sx + 2.0f, yd - 7.0f, px - sx - 7.0f, 14.0f),
                   juce::Justification::centredRight, true);
    }

    const std::pair<double, const char*> frequences[] = {{50.0, "50"},   {100.0, "100"}, {200.0, "200"},
                                                         {500.0, "500"}, {1000.0, "1k"}, {2000.0, "2k"},
                                                         {5000.0, "5k"}, {10000.0, "10k"}};
    for (const auto& [f, texte] : frequences)
    {
        const float xf = X(f);
        g.setColour(pal.grille);
        if (ph > 0.0f)
            g.fillRect(juce::Rectangle<float>(static_cast<float>(static_cast<int>(xf)), py, 1.0f, ph));
        g.setColour(pal.legende);
        g.drawText(texte, juce::Rectangle<float>(xf - 16.0f, py + ph + 4.0f, 32.0f, 12.0f),
                   juce::Justification::centred, false);
    }

    const float xT = X(T);
    ligneTiretee(g, xF, juce::Colour(0xffc4b5fdu).withAlpha(0.7f), py, ph);
    ligneTiretee(g, xT, pal.sousTitre.withAlpha(0.55f), py, ph);

    g.setFont(petite);
    g.setColour(juce::Colour(0xffc4b5fdu));
    g.drawText("FREQ", juce::Rectangle<float>(xF + 4.0f, py + 2.0f, 40.0f, 12.0f), juce::Justification::centredLeft,
               true);
    g.setColour(pal.sousTitre);
    g.drawText("TONE", juce::Rectangle<float>(xT - 44.0f, py + 2.0f, 40.0f, 12.0f), juce::Justification::centredRight,
               true);

    const bool eteint = !reglagesValides || reglagesVus[0] <= 0.0f || reglagesVus[2] <= -29.95f;
    const float glow = lueur;
    const bool fondamentale = reglagesValides && amplitudes[0] > 0.0;
    float top0 = 0.0f;

    {
        juce::Graphics::ScopedSaveState etat(g);
        g.reduceClipRegion(juce::Rectangle<float>(px, py, pw, ph).toNearestInt());

        if (!eteint)
        {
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
                const float bw = juce::jlimit(1.2f, 8.0f, 0.55f * (x2 - x1));
                const juce::Colour c = n % 2 == 1 ? pal.impair : pal.pair;
                const float top = Y(d);
                const float bh = py + ph - top;
                const float bx = x1 - bw / 2.0f;

                if (glow > 0.02f)
                {
                    const float e = 0.6f * bw + 1.0f;
                    g.setColour(c.withAlpha(0.16f * glow));
                    g.fillRect(juce::Rectangle<float>(bx - e, top - 2.0f, std::max(0.0f, 2.0f * e + bw),
                                                      std::max(0.0f, top + std::max(0.0f, bh) - (top - 2.0f))));
                }
                g.setGradientFill(juce::ColourGradient(c.withAlpha(o), 0.0f, top, c.withAlpha(0.25f * o), 0.0f,
                                                       py + ph, false));
                g.fillRect(juce::Rectangle<float>(bx, top, bw, bh));
                g.setColour(c.withAlpha(std::min(1.0f, o + 0.2f)));
                g.fillRect(juce::Rectangle<float>(bx, top, bw, 1.5f));
            }
        }

        if (fondamentale)
        {
            const double d0 = juce::jlimit(-54.0, 6.0, 20.0 * std::log10(amplitudes[0]));
            top0 = Y(d0);
            const float x0 = X(55.0) - 5.0f;
            g.setGradientFill(juce::ColourGradient(pal.barreFondamentale, 0.0f, top0, juce::Colour(0xff3b0f7au), 0.0f,
                                                   py + ph, false));
            g.fillRect(juce::Rectangle<float>(x0, top0, 10.0f, py + ph - top0));
            g.setColour(juce::Colour(0xffc4b5fdu));
            g.fillRect(juce::Rectangle<float>(x0, top0, 10.0f, 2.0f));
        }
    }

    if (fondamentale)
    {
        g.setColour(juce::Colour(0xffc4b5fdu));
        g.setFont(petite);
        g.drawText("808", juce::Rectangle<float>(X(55.0) - 20.0f, top0 - 14.0f, 40.0f, 12.0f),
                   juce::Justification::centred, false);
    }

    if (eteint)
    {
        g.setColour(pal.sousTitre);
        g.setFont(corvide::theme::policeTitre(11.0f));
        g.drawText("HARMONICS OFF", juce::Rectangle<float>(xF, py, std::max(0.0f, px + pw - xF), ph),
                   juce::Justification::centred, true);
    }

    // Readouts: input level and level of the added harmonics.
    const float moitie = (sw - 24.0f) * 0.5f;
    const float ty = sy + sh - 30.0f;
    const float b1 = sx + 12.0f, b2 = sx + 12.0f + moitie + 6.0f;
    const float t1 = std::max(0.0f, std::max(0.0f, moitie - 6.0f) - 16.0f);
    const float t2 = std::max(0.0f, std::max(0.0f, sx + 12.0f + (sw - 24.0f) - b2) - 16.0f);

    g.setColour(juce::Colours::white.withAlpha(0.05f));
    g.fillRoundedRectangle(b1, ty - 2.0f, std::max(0.0f, t1 + 16.0f), 24.0f, 4.0f);
    g.fillRoundedRectangle(b2, ty - 2.0f, std::max(0.0f, t2 + 16.0f), 24.0f, 4.0f);

    g.setColour(pal.legende);
    g.setFont(corvide::theme::policeTitre(9.0f));
    g.drawText("INPUT", juce::Rectangle<float>(b1 + 8.0f, ty, t1, 20.0f), juce::Justification::centredLeft, true);
    g.drawText("HARMONICS", juce::Rectangle<float>(b2 + 8.0f, ty, t2, 20.0f), juce::Justification::centredLeft, true);

    const auto texteNiveau = [](float niveau) {
        return niveau <= -99.0f ? tiret() : corvide::textes::decibelsSignes(niveau);
    };
    g.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::bold));
    g.setColour(pal.titre);
    g.drawText(texteNiveau(niveauEntreeAffiche), juce::Rectangle<float>(b1 + 8.0f, ty, t1, 20.0f),
               juce::Justification::centredRight, true);
    g.setColour(glow > 0.02f ? pal.pair.interpolatedWith(pal.impair, 0.5f) : pal.titre);
    g.drawText(texteNiveau(niveauHarmoniquesAffiche), juce::Rectangle<float>(b2 + 8.0f, ty, t2, 20.0f),
               juce::Justification::centredRight, true);

    // Glass.
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.07f), sx, sy,
                                           juce::Colours::white.withAlpha(0.0f), sx + 0.45f * sw, sy + 0.5f * sh,
                                           false));
    g.fillRoundedRectangle(sx, sy, sw, sh, 5.0f);
}
