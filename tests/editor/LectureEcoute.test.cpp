// The live speaker readout under the status line: the window looks while it
// is open, a click steps through the speakers without touching the audio or
// the saved state, and each figure reads as it should, 0 dB saying why.

#include "tests/editor/Montage.h"

#include "processor/Texte.h"

#include <cmath>
#include <limits>

using corvide::essais::Montage;
using corvide::essais::souris;
using corvide::textes::utf8;

namespace
{
// Serializes the processor's saved state into a block, so snapshots taken before and after can be
// compared byte for byte.
juce::MemoryBlock etat(OmbrelleProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation(b);
    return b;
}
}  // namespace

TEST(LectureEcoute, LaFenetreRegardeTantQuElleEstOuverte)
{
    OmbrelleProcessor p;
    EXPECT_FALSE(p.ecoute.regarde());
    {
        // Opening the editor makes the processor's ecoute report regarde(); leaving this scope
        // destroys the editor and turns it off again.
        OmbrelleEditor fenetre(p);
        EXPECT_TRUE(p.ecoute.regarde());
    }
    EXPECT_FALSE(p.ecoute.regarde());
}

TEST(LectureEcoute, UnClicChangeDeHautParleurEtRienDAutre)
{
    Montage m;
    auto& lecture = *m.editeur->lectureEcoute;
    // The saved state and the eight parameter values are captured before any click, so the checks
    // after the clicks catch any change to them.
    const auto avant = etat(m.processeur);
    std::array<float, 8> valeurs{};
    for (size_t i = 0; i < valeurs.size(); ++i)
        valeurs[i] = m.processeur.valeurs[i]->load();

    const juce::Point<float> centre = lecture.getLocalBounds().getCentre().toFloat();
    const juce::String attendus[] = {utf8("Ordinateur portable"),
                                     utf8("\xc3\x89"
                                          "couteurs"),
                                     utf8("T\xc3\xa9l\xc3\xa9phone")};
    // Each mouseUp at the readout's centre steps to the next speaker; the names are expected in
    // this order, one per click, each followed by the bass reading.
    for (const auto& nom : attendus)
    {
        lecture.mouseUp(souris(lecture, centre, centre));
        EXPECT_TRUE(lecture.texte().startsWith(nom + " : basse ")) << lecture.texte();
    }
    EXPECT_EQ(m.processeur.ecoute.modeleChoisi(), 0);

    // Not a host parameter, not in the saved state.
    EXPECT_EQ(etat(m.processeur), avant);
    for (size_t i = 0; i < valeurs.size(); ++i)
        EXPECT_EQ(m.processeur.valeurs[i]->load(), valeurs[i]) << i;
}

TEST(LectureEcoute, TextesDesFigures)
{
    struct Cas
    {
        float figure;
        bool contourne;
        float mix;
        const char* texte;
    };
    // Each case forces a figure, a bypass flag and a mix; the expected texts show one decimal with
    // a comma, so 5.63 gives 5,6 and 0.01 or -0.02 give 0,0, which gains a reason only when
    // bypassed or with mix at 0.
    const Cas cas[] = {
        {5.63f, false, 100.0f, "T\xc3\xa9l\xc3\xa9phone : basse +5,6 dB"},
        {-2.26f, false, 100.0f,
         "T\xc3\xa9l\xc3\xa9phone : basse \xe2\x88\x92"
         "2,3 dB"},
        {std::numeric_limits<float>::quiet_NaN(), false, 100.0f, "T\xc3\xa9l\xc3\xa9phone : basse \xe2\x80\x94"},
        {0.01f, true, 100.0f, "T\xc3\xa9l\xc3\xa9phone : basse 0,0 dB \xc2\xb7 effet contourn\xc3\xa9"},
        {-0.02f, false, 0.0f, "T\xc3\xa9l\xc3\xa9phone : basse 0,0 dB \xc2\xb7 Mix \xc3\xa0 0 %"},
        {0.0f, false, 100.0f, "T\xc3\xa9l\xc3\xa9phone : basse 0,0 dB"},
    };
    for (const auto& c : cas)
    {
        Montage m;
        m.regler("mix", c.mix);
        m.processeur.contourne = c.contourne;
        auto& lecture = *m.editeur->lectureEcoute;
        // lireFigure is replaced so the readout shows a fixed figure instead of a measured one;
        // rafraichir then rebuilds the text from it and from the current mix and bypass.
        lecture.lireFigure = [f = c.figure] { return f; };
        lecture.rafraichir();
        EXPECT_EQ(lecture.texte(), utf8(c.texte));
    }
}

// A tick repaints the readout only when what it shows changes.
TEST(LectureEcoute, RepeinteSeulementQuandElleChange)
{
    Montage m;
    auto& lecture = *m.editeur->lectureEcoute;
    float figure = 4.02f;
    lecture.lireFigure = [&figure] { return figure; };
    lecture.rafraichir();
    // The recorder, installed as the cached image, collects repaint requests; the component owns
    // it from here, and it is emptied after the first refresh so only later requests count.
    auto* enregistreur = new corvide::essais::Enregistreur();
    lecture.setCachedComponentImage(enregistreur);
    enregistreur->tout = false;
    enregistreur->zones.clear();

    // 4.02 and 4.04 both round to 4,0, so the text and the picture stay the same; 4.3 shows 4,3
    // and must ask for a repaint.
    figure = 4.04f;  // the same tenth
    lecture.rafraichir();
    EXPECT_TRUE(enregistreur->zones.empty() && !enregistreur->tout);
    figure = 4.3f;
    lecture.rafraichir();
    EXPECT_TRUE(!enregistreur->zones.empty() || enregistreur->tout);
    // Passing nullptr makes the component delete the recorder it owns.
    lecture.setCachedComponentImage(nullptr);
}
