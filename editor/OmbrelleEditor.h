#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/Theme.h"
#include "engine/TableParametres.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class OmbrelleProcessor;

// The plug-in's window, 980 x 572: eight knobs, the harmonic diagram with its
// level readouts, the Auto button and the status line, in the desktop's dark
// or light look. Lives on the message thread while the window is open.
class OmbrelleEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    class Bouton;
    class BoutonAuto;
    class LectureEcoute;

    explicit OmbrelleEditor(OmbrelleProcessor& p);
    ~OmbrelleEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // One tick at `maintenantMs` (high-resolution millisecond counter): the
    // meters' smoothing, the theme's poll and the repaint of what changed.
    void top(double maintenantMs);

    // The ticks ride on the display's refresh, which the window's peer
    // already delivers on the message thread, so an open window at rest adds
    // no wake-up of its own: a refresh at `maintenantMs` ticks once
    // `periodeTopMs` (less a refresh's jitter) has passed since the last tick.
    // While refreshes come, the window's own timer only watches them, every
    // `veilleMs`; when they stop (no peer yet, a display that gives none) the
    // timer ticks in their place every `periodeTopMs`, and hands what it
    // repainted to the screen itself, which the refresh does otherwise.
    void surRafraichissement(double maintenantMs);
    void surMinuterie(double maintenantMs);
    static constexpr int periodeTopMs = 33;
    static constexpr int veilleMs = 500;
    // How many ticks this window has had.
    int nbTops = 0;

    // Whether someone can see the window: shown, with every parent shown,
    // and, on a screen, not minimised. Rendered off screen it counts as seen.
    bool estVue() const;

    // Switches the palette (true = dark) and the tooltips' colours, repaints.
    void appliquerTheme(bool sombre);

    // Re-reads the eight parameter values; recomputes the diagram only when
    // one of them changed.
    void majDiagramme();

    // Fills `amplitudes` from the spectrum model for the values in `reglagesVus`.
    void calculerHarmoniques();

    // Meter smoothing for the tick at `maintenantMs` (high-resolution
    // millisecond counter); the other form reads the counter.
    void lisserMesures();
    void lisserMesures(double maintenantMs);

    // The status line as it would be painted now.
    struct LigneStatut
    {
        juce::String niveaux;   // left, in the discreet ink
        juce::String textAuto;  // right; empty for the long form
        bool echec = false;     // the Auto text is a failure

        bool operator==(const LigneStatut& l) const
        {
            return niveaux == l.niveaux && textAuto == l.textAuto && echec == l.echec;
        }
    };
    LigneStatut ligneStatut() const;

    // The diagram with room for its shadow: what a change of settings repaints.
    juce::Rectangle<int> zoneDiagrammeElargie() const;
    // The diagram's plot, where the bars and their glow are drawn.
    juce::Rectangle<int> zoneTrace() const;
    // The part of the plot the harmonics' bars and their glow reach, from
    // the highest bar's glow down to the plot's foot: what a move of the
    // glow repaints. Empty when no bar is drawn.
    juce::Rectangle<int> zoneBarres() const;
    // The diagram's readouts' values: 0 the input, 1 the added harmonics.
    juce::Rectangle<int> zoneLecture(int i) const;

    // What the zones a tick may repaint show: the plot's glow, the readouts
    // and the status line. A tick repaints a zone only when what it would
    // show differs from what it showed when last asked to be painted.
    struct Affichage
    {
        float lueurTrace = 0.0f;           // the glow as the bars take it (none with the harmonics off)
        juce::String entree, harmoniques;  // the readouts' texts
        bool harmoniquesEnLueur = false;   // the harmonics readout in the glow's colour
        LigneStatut statut;
    };
    Affichage affichage() const;
    Affichage affiche;

    // One text of the harmonic diagram: what drawText receives, and where its
    // glyphs go (the text's width by the font's height, placed as drawText
    // places them).
    struct EtiquetteDiagramme
    {
        juce::String texte;
        juce::Font police;
        juce::Rectangle<float> boite;
        juce::Justification justification{juce::Justification::centred};
        bool ellipse = true;
        juce::Rectangle<float> encre;
    };

    // The diagram's texts on a screen: the fixed ones (title, legend, level
    // and frequency scales) and those that follow the settings (the markers'
    // "FREQ" and "TONE", the fundamental's "808", "HARMONICS OFF"). The
    // painter draws exactly these.
    struct EtiquettesDiagramme
    {
        EtiquetteDiagramme titre;
        std::vector<EtiquetteDiagramme> legende;
        std::vector<juce::Rectangle<float>> pastilles;  // the legend's swatches
        std::vector<EtiquetteDiagramme> niveaux, frequences;
        EtiquetteDiagramme freq, tone;
        std::optional<EtiquetteDiagramme> fondamentale, eteint;

        std::vector<const EtiquetteDiagramme*> toutes() const;
    };

    // The texts for the diagram in `zone`, with the crossover and tone marked
    // at `frequence` and `ton` (Hz, already within their ranges), the
    // fundamental's bar topping out at `fondamentaleDb` (none: no bar) and the
    // harmonics on or off.
    static EtiquettesDiagramme etiquettesDiagramme(juce::Rectangle<float> zone, double frequence, double ton,
                                                   std::optional<double> fondamentaleDb, bool eteint);
    // The same for the window's own settings and amplitudes.
    EtiquettesDiagramme etiquettesDiagramme(juce::Rectangle<float> zone) const;
    // The same, laid out again only when the zone, the settings or the
    // fundamental's amplitude differ from the last call's.
    const EtiquettesDiagramme& etiquettesRetenues(juce::Rectangle<float> zone);

    // What a text in the plot is painted on: a little of the plot's own
    // colour, so that bars, grid and markers never run through it.
    static juce::Rectangle<float> fondEtiquette(const EtiquetteDiagramme& e);

    // The painting steps, in the order of paint.
    void dessinerEntete(juce::Graphics& g);
    void dessinerPanneau(juce::Graphics& g);
    void dessinerDiagramme(juce::Graphics& g, juce::Rectangle<float> zone);
    void dessinerStatut(juce::Graphics& g);
    // The diagram in two layers: what only the theme, the size and the
    // crossover's and tone's markers change (bezel, screen, grid, scales,
    // legend, tinted band, the readouts' boxes and labels), then what moves
    // over it (bars, their labels, the readouts' values, the glass).
    void dessinerDiagrammeFixe(juce::Graphics& g, juce::Rectangle<float> zone);
    void dessinerDiagrammeMobile(juce::Graphics& g, juce::Rectangle<float> zone);

    // The static layers: the background, header and panel, the diagram's
    // fixed layer and, with `avecBoutons`, the knobs' fixed parts, each
    // where the knob would paint it.
    void peindreFond(juce::Graphics& g, bool avecBoutons);

    // With caches (the default), the static layers are painted once into
    // `fond`, at the display's pixels, and each paint copies from it what
    // it needs before drawing the moving parts; without, every paint draws
    // every layer. Both give the same pixels.
    void utiliserCaches(bool oui);
    bool caches = true;

    // The static layers' image, and whether it must be redrawn before it is
    // next used: after a change of theme or of size, a move of the
    // crossover or of the tone, or a new scale factor (a new size of the
    // image). It is redrawn whole: a path filled within a smaller clip would
    // not give quite the same pixels at the clip's edge.
    juce::Image fond;
    bool fondPerime = true;
    void invaliderFond();
    // Brings `fond` to `largeur` x `hauteur` pixels (the window's size times
    // the display's scale factor) and redraws it if it is out of date.
    void preparerFond(int largeur, int hauteur);
    // How many times `fond` was drawn.
    int nbPeinturesFond = 0;
    // The crossover and tone whose markers `fond` shows.
    double frequenceFond = std::numeric_limits<double>::quiet_NaN();
    double tonFond = std::numeric_limits<double>::quiet_NaN();

    // Takes the opaque inside of the screen's bezel out of the clip, so that
    // nothing is painted there only to be covered.
    void exclureSousLEcran(juce::Graphics& g) const;

    OmbrelleProcessor& processeur;
    std::array<std::unique_ptr<Bouton>, 8> boutons;
    std::unique_ptr<BoutonAuto> boutonAuto;
    std::unique_ptr<LectureEcoute> lectureEcoute;
    juce::LookAndFeel_V4 apparence;
    juce::TooltipWindow infobulles;
    double dernierTopMs = 0.0;
    // When the last tick ran and the last display refresh came.
    double dernierTopPeintMs = -std::numeric_limits<double>::infinity();
    double dernierRafraichissementMs = -std::numeric_limits<double>::infinity();
    // The processor's block count last seen, and the tick at which it moved:
    // with no block for `attenteBlocsMs` the readings fall to rest, for the
    // host has stopped calling the processor and its levels are old.
    std::uint32_t blocsVus = 0;
    double dernierBlocMs = -std::numeric_limits<double>::infinity();
    static constexpr double attenteBlocsMs = 500.0;
    std::array<float, corvide::traitement::nbParametres> reglagesVus =
        corvide::traitement::valeursDe(corvide::traitement::Reglages{});
    bool reglagesValides = false;
    std::array<double, 180> amplitudes{};
    float lueur = 0.0f;
    float niveauHarmoniquesAffiche = -150.0f;
    float niveauEntreeAffiche = -150.0f;
    juce::Rectangle<int> zoneEntete, zonePanneau, zoneDiagramme, zoneStatut;
    corvide::theme::Suivi suivi;
    int compteurTops = 0;

    // The texts etiquettesRetenues last laid out, and for what.
    struct TextesRetenus
    {
        juce::Rectangle<float> zone;
        std::array<float, corvide::traitement::nbParametres> reglages{};
        bool valides = false;
        double fondamentale = 0.0;
        EtiquettesDiagramme textes;
    };
    std::optional<TextesRetenus> textesRetenus;

    // How many times the spectrum model has run for this window.
    int nbCalculsDiagramme = 0;

    // Calls surRafraichissement on each refresh of the window's display.
    juce::VBlankAttachment rafraichissement;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OmbrelleEditor)
};

// One knob: title, ring of ticks and labels, body, cap, pointer and value
// text, all painted here; an invisible rotary slider on top takes the mouse
// and is attached to the parameter.
class OmbrelleEditor::Bouton : public juce::Component, public juce::SettableTooltipClient
{
public:
    using Graduations = std::vector<std::pair<double, const char*>>;

    Bouton(juce::AudioProcessorValueTreeState& etat, const juce::String& identifiant, const juce::String& titre,
           Graduations graduations, std::function<juce::String(double)> texteValeur);
    ~Bouton() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The parts that never move (title, ring, graduations, skirt, cap), and
    // those that follow the value (pointer, value text). With
    // `fixeDansLeFond` the window's static image holds the first and the
    // knob paints only the second.
    void dessinerFixe(juce::Graphics& g);
    void dessinerMobile(juce::Graphics& g);
    bool fixeDansLeFond = false;

    // The tooltip window asks only the component under the mouse: the knob
    // answers for its whole area, and its slider, which takes the mouse over
    // the knob itself, carries the same text.
    void setTooltip(const juce::String& texte) override;
    bool hitTest(int x, int y) override;

    // Whether the knob paints something at this point: its title, its ring
    // with the graduation labels, its value text.
    bool peintEn(juce::Point<float> p);

    // The pointer's angle for a value, clockwise from straight up.
    float angle(double valeur);

    // Where a graduation's label is drawn: its box keeps about 52 pixels
    // from the knob's centre in every direction.
    juce::Rectangle<float> zoneEtiquette(const std::pair<double, const char*>& graduation);
    static juce::Font policeGraduation();

    juce::Slider curseur;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attache;
    juce::String intitule;
    Graduations graduations;
    std::function<juce::String(double)> texteValeur;

    static constexpr float centreY = 82.0f;
    static constexpr float debutAngle = -2.356194f;
    static constexpr float etendueAngle = 4.712388f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Bouton)
};

// The Auto button in the header: starts, stops and undoes the Auto function
// and shows its state with a label and a progress fill.
class OmbrelleEditor::BoutonAuto : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit BoutonAuto(OmbrelleProcessor& p);
    ~BoutonAuto() override;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    // Mirrors the Auto engine's label, progress and state; repaints on change.
    void rafraichir();

    OmbrelleProcessor* processeur;
    juce::String libelle{"AUTO"};
    float progression = 0.0f;
    int etatAffiche = 0;
    bool survol = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BoutonAuto)
};

// Under the status line: how much louder the bass plays with Ombrelle through
// a small speaker, live ("Téléphone : basse +5,6 dB"), with a small bar. A
// click steps to the next speaker; the choice belongs to the window alone and
// never changes the audio. While it exists, the processor measures the figure.
class OmbrelleEditor::LectureEcoute : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit LectureEcoute(OmbrelleProcessor& p);
    ~LectureEcoute() override;

    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    // Reads the figure and the speaker; repaints only when what it shows
    // changes (the figure to a tenth of a decibel).
    void rafraichir();

    // What it shows.
    struct Contenu
    {
        int modele = 0;
        float figure = std::numeric_limits<float>::quiet_NaN();  // rounded to 0.1 dB; NaN: none
        juce::String remarque;                                   // why the figure is 0 dB: bypassed, Mix at 0
        bool operator==(const Contenu& c) const
        {
            return modele == c.modele && remarque == c.remarque
                   && ((std::isnan(figure) && std::isnan(c.figure)) || figure == c.figure);
        }
    };
    Contenu contenu() const;
    juce::String texte() const;

    // The speaker's name, in the window's language.
    static juce::String nomModele(int modele);

    // Where the figure is read; the snapshot tool puts a chosen one in its
    // place.
    std::function<float()> lireFigure;

    OmbrelleProcessor* processeur;
    Contenu affiche;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LectureEcoute)
};
