#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Colours of the window in its dark and light looks, the follower of the
// desktop's appearance, the title font and the look-and-feel that lets the
// knobs paint themselves.
namespace corvide::theme
{
struct Palette
{
    juce::Colour arrierePlan;        // window background
    juce::Colour surface;            // Auto button; light tooltip background
    juce::Colour bordure;            // light tooltip outline
    juce::Colour surfaceHaute;       // Auto button under the mouse
    juce::Colour encre;              // main text
    juce::Colour encreDiscrete;      // header subtitle, status line
    juce::Colour alerte;             // Auto status text after a failure
    juce::Colour accent;             // Auto button outline
    juce::Colour accentClair;        // Auto status text, Auto button
    juce::Colour logo;               // logo wordmark
    juce::Colour panneauHaut;        // main panel gradient, top
    juce::Colour panneauBas;         // main panel gradient, bottom
    juce::Colour rail;               // side rails of the panel
    juce::Colour titre;              // panel title, knob texts, diagram values
    juce::Colour sousTitre;          // subtitles, ticks, diagram title and markers
    juce::Colour ecranBord;          // diagram bezel
    juce::Colour ecranHaut;          // diagram screen gradient, top
    juce::Colour ecranBas;           // diagram screen gradient, bottom
    juce::Colour grille;             // diagram grid lines
    juce::Colour pair;               // even harmonics
    juce::Colour impair;             // odd harmonics
    juce::Colour barreFondamentale;  // fundamental bar, top colour
    juce::Colour legende;            // diagram axis labels and legend
};

extern const Palette sombre;
extern const Palette clair;

// The palette every painting routine reads at paint time; only the editor's
// appliquerTheme changes it. Points to `sombre` when the module is loaded.
extern const Palette* actuelle;

// The desktop's dark-mode state.
bool estSombre();

// The default sans-serif, bold, letters spaced by 0.14 of the height.
juce::Font policeTitre(float hauteur);

// Follows the desktop's dark or light appearance and calls `rappel` with the
// new state (true = dark) on the message thread when it changes.
class Suivi : public juce::DarkModeSettingListener
{
public:
    explicit Suivi(std::function<void(bool)> rappel);
    ~Suivi() override;

    void darkModeSettingChanged() override;

    std::function<void(bool)> rappel;
    bool etatSombre = true;

private:
    // Lets a notification forwarded to the message thread find out whether
    // the follower still exists.
    std::shared_ptr<bool> vivant = std::make_shared<bool>(true);

    JUCE_DECLARE_NON_COPYABLE(Suivi)
};
}  // namespace corvide::theme

// The knobs' inner sliders take the mouse and hold the value but draw nothing:
// the knob paints itself.
class SansDessin : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider(juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override {}

    // The one instance of the process.
    static SansDessin& instance();
};
