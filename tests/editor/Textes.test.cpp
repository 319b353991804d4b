/*
 * Tests the texts the knobs produce and how the host reads them back. It checks value formatting
 * at rounding and sign boundaries, and that every value text and ring mark parses back through the
 * parameter to the value it shows. It also checks each knob's title and marks in order, the minus
 * sign and decimal comma of level texts, and that the component under the mouse anywhere on a
 * knob, including on its ring labels, gives that knob's tooltip.
 */
#include "tests/editor/Montage.h"

#include "editor/Textes.h"
#include "processor/Texte.h"

namespace
{
using corvide::essais::Montage;

using corvide::textes::utf8;

// The knob of each parameter, in the window's order.
enum
{
    // Each enumerator is the index passed to `Montage::bouton`, so `drive` is 0 and `mix` is 7.
    drive,
    frequence,
    harmoniques,
    caractere,
    sub,
    ton,
    sortie,
    mix
};

TEST(Textes, ValeursDesBoutons)
{
    Montage b;
    const struct
    {
        int bouton;
        double valeur;
        const char* attendu;
    } cas[] = {
        {caractere, 0.0, "Even"},      {caractere, 0.4, "Even"},
        {caractere, 1.0, "1 % odd"},   {caractere, 30.0, "30 % odd"},
        {caractere, 99.0, "99 % odd"}, {caractere, 99.5, "Odd"},
        {caractere, 100.0, "Odd"},     {harmoniques, -30.0, "Off"},
        {harmoniques, -29.95, "Off"},  {harmoniques, -29.9, "−29,9 dB"},
        {harmoniques, 0.0, "0,0 dB"},  {harmoniques, 12.0, "+12,0 dB"},
        {ton, 4000.0, "4,0 kHz"},      {ton, 1000.0, "1,0 kHz"},
        {ton, 2828.0, "2,8 kHz"},      {sub, 3.5, "+3,5 dB"},
        {sub, -12.0, "−12,0 dB"},      {sub, 0.04, "+0,0 dB"},
        {sortie, -0.04, "−0,0 dB"},    {sortie, 0.0, "0,0 dB"},
        {drive, 40.0, "40 %"},         {drive, 40.5, "40 %"},
        {drive, 41.5, "42 %"},         {frequence, 120.0, "120 Hz"},
        {frequence, 99.5, "100 Hz"},   {mix, 100.0, "100 %"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(b.bouton(c.bouton).texteValeur(c.valeur), utf8(c.attendu)) << c.bouton << " at " << c.valeur;
}

// What a producer reads in the window, typed into the host, gives back the
// value that shows it: each knob's value text over a sweep of its parameter,
// and each mark around the knob.
TEST(Textes, TextesDeLaFenetreSeRelisent)
{
    Montage b;
    // `ids[i]` must follow the enum order, since the same `i` picks both the knob and its
    // parameter.
    const char* const ids[] = {"drive", "frequence", "harmoniques", "caractere", "sub", "ton", "sortie", "mix"};
    for (int i = 0; i < 8; ++i)
    {
        auto& k = b.bouton(i);
        auto* p = b.processeur.parametres.getParameter(ids[i]);
        ASSERT_NE(p, nullptr) << ids[i];
        // Turns a text into the real value the host would set: `getValueForText` gives a
        // normalised value, and `convertFrom0to1` maps it back to the parameter's range.
        const auto relu = [p](const juce::String& t) { return (double) p->convertFrom0to1(p->getValueForText(t)); };

        juce::StringArray echecs;
        // The sweep takes 1001 normalised steps from 0 to 1 inclusive. Each step is formatted,
        // parsed back and formatted again, and the two texts must match. Each distinct mismatch is
        // kept once, so a wide band of bad values does not flood the message.
        for (int n = 0; n <= 1000; ++n)
        {
            const auto t = k.texteValeur((double) p->convertFrom0to1((float) n / 1000.0f));
            const auto montre = k.texteValeur(relu(t));
            if (montre != t && !echecs.contains(t + " -> " + montre))
                echecs.add(t + " -> " + montre);
        }
        EXPECT_TRUE(echecs.isEmpty()) << ids[i] << ":\n" << echecs.joinIntoString("\n");

        // Each ring mark must parse back to its own value within 1e-3. For example, TONE's "1k"
        // must give 1000.
        for (const auto& [valeur, marque] : k.graduations)
            EXPECT_NEAR(relu(marque), valeur, 1e-3) << ids[i] << " \"" << marque << "\"";
    }
}

TEST(Textes, MoinsEtVirguleDesNiveaux)
{
    const auto t = corvide::textes::decibelsSignes(-29.9);
    // The first character must be U+2212, the minus sign, and neither an ASCII hyphen nor a full
    // stop may appear anywhere.
    EXPECT_EQ(t[0], static_cast<juce::juce_wchar>(0x2212));
    EXPECT_FALSE(t.containsChar('-'));
    EXPECT_FALSE(t.containsChar('.'));
    EXPECT_TRUE(t.containsChar(','));
}

TEST(Textes, TitresEtGraduations)
{
    Montage b;
    const struct
    {
        const char* titre;
        std::vector<std::pair<double, const char*>> graduations;
    } attendus[] = {
        {"DRIVE", {{0, "0"}, {50, "50"}, {100, "100"}}},
        {"FREQUENCY", {{40, "40"}, {100, "100"}, {250, "250"}}},
        {"HARMONICS", {{-30, "OFF"}, {-10, "-10"}, {0, "0"}, {12, "+12"}}},
        {"CHARACTER", {{0, "EVEN"}, {50, "50"}, {100, "ODD"}}},
        {"SUB", {{-12, "-12"}, {-6, "-6"}, {0, "0"}, {6, "+6"}}},
        {"TONE", {{1000, "1k"}, {2000, "2k"}, {4000, "4k"}, {8000, "8k"}}},
        {"OUTPUT", {{-24, "-24"}, {-12, "-12"}, {0, "0"}, {12, "+12"}}},
        {"MIX", {{0, "DRY"}, {50, "50"}, {100, "WET"}}},
    };
    for (int i = 0; i < 8; ++i)
    {
        auto& k = b.bouton(i);
        EXPECT_EQ(k.intitule, attendus[i].titre);
        // `ASSERT_EQ` ends the test on a count mismatch, so the loop below never reads past either
        // list.
        ASSERT_EQ(k.graduations.size(), attendus[i].graduations.size()) << attendus[i].titre;
        for (size_t j = 0; j < k.graduations.size(); ++j)
        {
            EXPECT_DOUBLE_EQ(k.graduations[j].first, attendus[i].graduations[j].first) << attendus[i].titre;
            // The marks are C strings, so they are compared by content rather than by pointer.
            EXPECT_STREQ(k.graduations[j].second, attendus[i].graduations[j].second) << attendus[i].titre;
        }
    }
}

// What the tooltip window shows is the tip of the component under the mouse,
// and it asks no other: wherever the mouse rests on a knob (its centre, its
// title, its value text, its ring labels, even where its bounds overlap a
// neighbour's), the component found there must give that knob's text.
TEST(Textes, InfobulleSousLaSouris)
{
    Montage b;
    const struct
    {
        int bouton;
        const char* texte;
    } cas[] = {
        {drive, "Drive : la force de la saturation. Un peu : surtout l'harmonique 2 (ou 3), discrète ; beaucoup : "
                "plus d'harmoniques, plus haut, plus fortes. À 0, Ombrelle n'ajoute rien."},
        {frequence, "Frequency : la séparation. Le grave en dessous nourrit le générateur d'harmoniques, et seules "
                    "les harmoniques au-dessus sont ajoutées. Sur une 808 : 80 à 120 Hz."},
        {harmoniques, "Harmonics : le volume des harmoniques ajoutées (tout à gauche : Off). C'est ce qu'on entend "
                      "de la basse sur un téléphone ou une petite enceinte."},
        {caractere, "Character : EVEN = harmoniques paires (2, 4, 6…), chaud, façon lampe ; ODD = impaires (3, 5, "
                    "7…), plus agressif et plus présent. Entre les deux, un mélange."},
        {sub, "Sub : le niveau du grave d'origine, sous la Frequency. Baisse-le pour laisser de la place (les "
              "harmoniques gardent la note audible), monte-le pour plus de poids."},
        {ton, "Tone : adoucit les harmoniques. Bas : rond et chaud ; haut : plus de mordant, la basse ressort mieux "
              "sur un petit haut-parleur."},
        {sortie, "Output : le volume de sortie (pour comparer avec et sans Ombrelle à volume égal)."},
        {mix, "Mix : DRY = le son sans Ombrelle, WET = tout l'effet."},
    };

    auto& e = *b.editeur;
    // Finds the deepest component at the point, in the window's coordinates. If that component is
    // not a tooltip client, the lambda gives an empty string, so any hole in a knob's coverage
    // fails the comparison.
    const auto infobulleEn = [&](juce::Point<float> p) {
        auto* sous = e.getComponentAt(p.roundToInt());
        auto* client = dynamic_cast<juce::TooltipClient*>(sous);
        return client != nullptr ? client->getTooltip() : juce::String();
    };

    for (const auto& c : cas)
    {
        auto& k = b.bouton(c.bouton);
        const float cx = float(k.getWidth()) * 0.5f;
        // The points are in the knob's own coordinates. The horizontal middle is combined with
        // fixed heights for the knob's centre, its title and its value text.
        std::vector<std::pair<juce::String, juce::Point<float>>> points = {
            {"centre", {cx, 82.0f}}, {"title", {cx, 8.0f}}, {"value", {cx, 144.0f}}};
        for (const auto& g : k.graduations)
        {
            // The label's middle and both ends, one pixel in.
            const auto z = k.zoneEtiquette(g);
            points.push_back({juce::String(g.second), z.getCentre()});
            points.push_back({juce::String(g.second) + " left", {z.getX() + 1.0f, z.getCentreY()}});
            points.push_back({juce::String(g.second) + " right", {z.getRight() - 1.0f, z.getCentreY()}});
        }
        for (const auto& [ou, p] : points)
            EXPECT_EQ(infobulleEn(k.getPosition().toFloat() + p), utf8(c.texte)) << k.intitule << ", " << ou;
    }

    // The Auto button's bounds are already in the window's coordinates, so its centre is used as
    // it is.
    EXPECT_EQ(infobulleEn(b.boutonAuto().getBounds().getCentre().toFloat()),
              utf8("Auto : lance la lecture et clique. Il écoute ta piste 6 secondes, puis règle les boutons d'après "
                   "le son. Clique encore pour revenir aux réglages d'avant."));
}
}  // namespace
