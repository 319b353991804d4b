#include "editor/OmbrelleEditor.h"

#include "editor/Textes.h"
#include "engine/Spectre.h"
#include "processor/OmbrelleProcessor.h"
#include "processor/Texte.h"

#include <algorithm>
#include <cmath>

namespace
{
using corvide::textes::utf8;

struct DefinitionBouton
{
    const char* identifiant;
    const char* titre;
    OmbrelleEditor::Bouton::Graduations graduations;
    juce::String (*texte)(double);
    const char* infobulle;
};

std::vector<DefinitionBouton> definitionsBoutons()
{
    using namespace corvide::textes;
    return {
        {"drive",
         "DRIVE",
         {{0.0, "0"}, {50.0, "50"}, {100.0, "100"}},
         texteDrive,
         "Drive : la force de la saturation. Un peu : surtout l'harmonique 2 (ou 3), discrète ; beaucoup : plus "
         "d'harmoniques, plus haut, plus fortes. À 0, Ombrelle n'ajoute rien."},
        {"frequence",
         "FREQUENCY",
         {{40.0, "40"}, {100.0, "100"}, {250.0, "250"}},
         texteFrequence,
         "Frequency : la séparation. Le grave en dessous nourrit le générateur d'harmoniques, et seules les "
         "harmoniques au-dessus sont ajoutées. Sur une 808 : 80 à 120 Hz."},
        {"harmoniques",
         "HARMONICS",
         {{-30.0, "OFF"}, {-10.0, "-10"}, {0.0, "0"}, {12.0, "+12"}},
         texteHarmoniques,
         "Harmonics : le volume des harmoniques ajoutées (tout à gauche : Off). C'est ce qu'on entend de la basse "
         "sur un téléphone ou une petite enceinte."},
        {"caractere",
         "CHARACTER",
         {{0.0, "EVEN"}, {50.0, "50"}, {100.0, "ODD"}},
         texteCaractere,
         "Character : EVEN = harmoniques paires (2, 4, 6…), chaud, façon lampe ; ODD = impaires (3, 5, 7…), plus "
         "agressif et plus présent. Entre les deux, un mélange."},
        {"sub",
         "SUB",
         {{-12.0, "-12"}, {-6.0, "-6"}, {0.0, "0"}, {6.0, "+6"}},
         decibelsSignes,
         "Sub : le niveau du grave d'origine, sous la Frequency. Baisse-le pour laisser de la place (les harmoniques "
         "gardent la note audible), monte-le pour plus de poids."},
        {"ton",
         "TONE",
         {{1000.0, "1k"}, {2000.0, "2k"}, {4000.0, "4k"}, {8000.0, "8k"}},
         texteTon,
         "Tone : adoucit les harmoniques. Bas : rond et chaud ; haut : plus de mordant, la basse ressort mieux sur "
         "un petit haut-parleur."},
        {"sortie",
         "OUTPUT",
         {{-24.0, "-24"}, {-12.0, "-12"}, {0.0, "0"}, {12.0, "+12"}},
         decibelsSignes,
         "Output : le volume de sortie (pour comparer avec et sans Ombrelle à volume égal)."},
        {"mix",
         "MIX",
         {{0.0, "DRY"}, {50.0, "50"}, {100.0, "WET"}},
         texteMix,
         "Mix : DRY = le son sans Ombrelle, WET = tout l'effet."},
    };
}

// Moves v toward x by the fraction k.
float vers(float v, float x, float k)
{
    return v + (x - v) * k;
}
}  // namespace

OmbrelleEditor::OmbrelleEditor(OmbrelleProcessor& p)
    : juce::AudioProcessorEditor(p), processeur(p), infobulles(this),
      suivi([this](bool sombre) { appliquerTheme(sombre); })
{
    auto definitions = definitionsBoutons();
    for (size_t i = 0; i < boutons.size(); ++i)
    {
        auto& d = definitions[i];
        boutons[i] =
            std::make_unique<Bouton>(processeur.parametres, d.identifiant, d.titre, std::move(d.graduations), d.texte);
    }
    for (size_t i = 0; i < boutons.size(); ++i)
        boutons[i]->setTooltip(utf8(definitions[i].infobulle));
    for (auto& b : boutons)
    {
        b->fixeDansLeFond = caches;
        addAndMakeVisible(*b);
    }

    boutonAuto = std::make_unique<BoutonAuto>(processeur);
    addAndMakeVisible(*boutonAuto);
    lectureEcoute = std::make_unique<LectureEcoute>(processeur);
    addAndMakeVisible(*lectureEcoute);

    setSize(980, 572);
    majDiagramme();
    dernierTopMs = juce::Time::getMillisecondCounterHiRes();
    // Levels left from before the window opened count only once a new block
    // shows that audio arrives.
    blocsVus = processeur.nbBlocs.load(std::memory_order_relaxed);
    appliquerTheme(suivi.etatSombre);
    affiche = affichage();
    rafraichissement =
        juce::VBlankAttachment(this, [this] { surRafraichissement(juce::Time::getMillisecondCounterHiRes()); });
    startTimer(periodeTopMs);
}

OmbrelleEditor::~OmbrelleEditor()
{
    rafraichissement = juce::VBlankAttachment();
    stopTimer();
    // The tooltip window lets go of `apparence` before `apparence` goes.
    infobulles.setLookAndFeel(nullptr);
}

void OmbrelleEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    juce::ignoreUnused(h);

    zoneEntete = {16, 12, w - 32, 36};
    zonePanneau = {16, 56, w - 32, 418};
    zoneStatut = {22, 482, w - 44, 20};
    invaliderFond();

    if (boutons[0] == nullptr || boutonAuto == nullptr)
        return;

    boutonAuto->setBounds(zoneEntete.getRight() - 178, zoneEntete.getY() + (zoneEntete.getHeight() - 30) / 2, 178, 30);
    if (lectureEcoute != nullptr)
        lectureEcoute->setBounds(zoneStatut.getX(), zoneStatut.getBottom() + 12, 430, 32);
    zoneDiagramme = {zonePanneau.getX() + 54, zonePanneau.getY() + 62, 328, 318};

    const int d = (std::max(0, zonePanneau.getWidth() - 60) - 396) / 4;
    for (int i = 0; i < 4; ++i)
    {
        const int x = zonePanneau.getX() + 398 + i * d;
        boutons[static_cast<size_t>(i)]->setBounds(x, zonePanneau.getY() + 26, d + 28, 166);
        boutons[static_cast<size_t>(4 + i)]->setBounds(x, zonePanneau.getY() + 220, d + 28, 166);
    }
}

juce::Rectangle<int> OmbrelleEditor::zoneDiagrammeElargie() const
{
    return {zoneDiagramme.getX() - 8, zoneDiagramme.getY() - 8, std::max(0, zoneDiagramme.getWidth() + 16),
            std::max(0, zoneDiagramme.getHeight() + 16)};
}

void OmbrelleEditor::timerCallback()
{
    surMinuterie(juce::Time::getMillisecondCounterHiRes());
}

void OmbrelleEditor::surRafraichissement(double maintenantMs)
{
    dernierRafraichissementMs = maintenantMs;
    if (getTimerInterval() != veilleMs)
        startTimer(veilleMs);
    // Refreshes come at 60 to 144 Hz and not exactly on time: a fifth of the
    // period's slack keeps every second refresh at 60 Hz, every third at 100.
    if (maintenantMs - dernierTopPeintMs >= periodeTopMs * 0.8)
        top(maintenantMs);
}

void OmbrelleEditor::surMinuterie(double maintenantMs)
{
    // Refreshes came within the last two of their slowest periods: they tick.
    if (maintenantMs - dernierRafraichissementMs <= 2.0 * periodeTopMs)
        return;
    if (getTimerInterval() != periodeTopMs)
        startTimer(periodeTopMs);
    top(maintenantMs);
    // A Windows peer holds the window's repaints back until the display's
    // next refresh hands them over; where none comes, what the tick changed
    // would never reach the screen: hand it over now.
    if (auto* pair = getPeer())
        pair->performAnyPendingRepaintsNow();
}

void OmbrelleEditor::top(double maintenantMs)
{
    ++nbTops;
    dernierTopPeintMs = maintenantMs;
    // The desktop's notification does not always arrive: poll about once a second.
    if (++compteurTops >= 30)
    {
        compteurTops = 0;
        const bool s = corvide::theme::estSombre();
        if (s != suivi.etatSombre)
        {
            suivi.etatSombre = s;
            if (suivi.rappel)
                suivi.rappel(s);
        }
    }

    lisserMesures(maintenantMs);

    // Hidden or minimised, the window paints nothing and the model that only
    // feeds its picture waits; the next tick it is seen catches up.
    if (!estVue())
        return;

    boutonAuto->rafraichir();
    lectureEcoute->rafraichir();
    majDiagramme();

    // Only the zones whose pixels would change are repainted: at rest, with
    // the readings at rest and Auto idle, nothing is.
    const auto a = affichage();
    if (a.lueurTrace != affiche.lueurTrace)
        repaint(zoneBarres());
    if (a.entree != affiche.entree)
        repaint(zoneLecture(0));
    if (a.harmoniques != affiche.harmoniques || a.harmoniquesEnLueur != affiche.harmoniquesEnLueur)
        repaint(zoneLecture(1));
    if (!(a.statut == affiche.statut))
        repaint(zoneStatut);
    affiche = a;
}

bool OmbrelleEditor::estVue() const
{
    if (getPeer() != nullptr)
        return isShowing();
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (!c->isVisible())
            return false;
    return true;
}

void OmbrelleEditor::lisserMesures()
{
    lisserMesures(juce::Time::getMillisecondCounterHiRes());
}

void OmbrelleEditor::lisserMesures(double maintenantMs)
{
    double dt = (maintenantMs - dernierTopMs) / 1000.0;
    if (!(dt > 0.0))
        dt = 0.0;
    dt = std::min(dt, 0.2);

    // A level that is not a number counts as silence; the rest is kept within
    // what a meter can show.
    float H = processeur.moteur.niveauHarmoniquesDb.load(std::memory_order_relaxed);
    H = std::isnan(H) ? -150.0f : juce::jlimit(-150.0f, 60.0f, H);
    float P = processeur.creteBloc.load(std::memory_order_relaxed);
    if (!std::isfinite(P))
        P = 0.0f;
    P = std::abs(P);

    // A host that stops calling the processor (transport stopped, track
    // disabled) leaves its last levels behind: once no block has arrived for
    // a while, the readings fall to rest as they do for silence.
    const auto blocs = processeur.nbBlocs.load(std::memory_order_relaxed);
    if (blocs != blocsVus)
    {
        blocsVus = blocs;
        dernierBlocMs = maintenantMs;
    }
    if (!(maintenantMs - dernierBlocMs <= attenteBlocsMs))
    {
        H = -150.0f;
        P = 0.0f;
    }

    const float g = juce::jlimit(0.0f, 1.0f, (H + 60.0f) / 42.0f);
    const double tau = g > lueur ? 0.05 : 0.25;
    lueur += static_cast<float>(1.0 - std::exp(-dt / tau)) * (g - lueur);
    if (lueur < 0.002f)
        lueur = 0.0f;

    const float L = P > 0.0f ? std::max(-150.0f, 20.0f * std::log10(P)) : -150.0f;
    const float k = static_cast<float>(1.0 - std::exp(-dt / 0.15));
    if (L < -99.0f)
        niveauEntreeAffiche = vers(niveauEntreeAffiche, -150.0f, k);
    else if (L > niveauEntreeAffiche)
        niveauEntreeAffiche = L;
    else
        niveauEntreeAffiche = vers(niveauEntreeAffiche, L, k);

    if (H < -99.0f)
        niveauHarmoniquesAffiche = -150.0f;
    else
        niveauHarmoniquesAffiche = vers(niveauHarmoniquesAffiche, H, k);
    if (niveauHarmoniquesAffiche < -99.0f && H > -99.0f)
        niveauHarmoniquesAffiche = H;

    dernierTopMs = maintenantMs;
}

void OmbrelleEditor::majDiagramme()
{
    std::array<float, corvide::traitement::nbParametres> lus{};
    for (size_t i = 0; i < lus.size(); ++i)
        lus[i] = processeur.valeurs[i]->load(std::memory_order_relaxed);

    // A value that is not a number counts as unchanged while it stays so:
    // the model is not run again on every tick for it.
    const auto memes = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    if (reglagesValides && std::equal(lus.begin(), lus.end(), reglagesVus.begin(), memes))
        return;

    reglagesVus = lus;
    calculerHarmoniques();
    reglagesValides = true;
    repaint(zoneDiagrammeElargie());

    // The crossover's and the tone's markers and the tinted band are in the
    // static layers.
    using corvide::traitement::Reglages;
    const auto r = corvide::traitement::reglagesDe(reglagesVus);
    const double f = corvide::traitement::valeurBornee(r, &Reglages::frequence);
    const double t = corvide::traitement::valeurBornee(r, &Reglages::ton);
    if (!(f == frequenceFond && t == tonFond))
    {
        frequenceFond = f;
        tonFond = t;
        invaliderFond();
    }
}

void OmbrelleEditor::calculerHarmoniques()
{
    // The diagram shows what the harmonics add to the bass note, before the
    // mix and the output gain.
    auto r = corvide::traitement::reglagesDe(reglagesVus);
    r.sortie = 0.0f;
    r.mix = 100.0f;
    corvide::traitement::spectreHarmoniques(r, 48000.0, 55.0, amplitudes.data());
    ++nbCalculsDiagramme;
}

void OmbrelleEditor::appliquerTheme(bool sombre)
{
    corvide::theme::actuelle = sombre ? &corvide::theme::sombre : &corvide::theme::clair;

    if (sombre)
    {
        if (&infobulles.getLookAndFeel() == &apparence)
        {
            infobulles.setLookAndFeel(nullptr);
            infobulles.sendLookAndFeelChange();
        }
    }
    else
    {
        const auto& c = corvide::theme::clair;
        apparence.setColour(juce::TooltipWindow::backgroundColourId, c.surface);
        apparence.setColour(juce::TooltipWindow::textColourId, c.encre);
        apparence.setColour(juce::TooltipWindow::outlineColourId, c.bordure);
        if (&infobulles.getLookAndFeel() != &apparence)
        {
            infobulles.setLookAndFeel(&apparence);
            infobulles.sendLookAndFeelChange();
        }
    }
    invaliderFond();
    repaint();
}
