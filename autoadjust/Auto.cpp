/*
 * Captures a stretch of the playing track, hands a copy to a worker thread for analysis, and
 * applies the resulting settings to the host parameters. The audio side writes into `capture` and
 * publishes the sample count in `ecrits`, while the message-thread timer polls that count and then
 * the worker's result. `etat` steps from ecoute to calcul to applique, or to echec or repos.
 * `resultat` is written by the worker before `resultatPret` is raised with release, and read only
 * after an acquire load sees it true. `avant` keeps the values that were replaced, so annuler can
 * restore them.
 */
#include "autoadjust/Auto.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Moteur.h"
#include "processor/Texte.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvide::autoreglage
{
namespace
{
using corvide::textes::utf8;

const char* const raisonPasPret = "le plugin n'est pas encore pr\xc3\xaat : relance la lecture";
const char* const raisonRienEntendu =
    "je n'ai rien entendu : lance la lecture d'un passage o\xc3\xb9 ta piste joue, puis clique sur Auto";
const char* const raisonCalcul = "le calcul a \xc3\xa9"
                                 "chou\xc3\xa9";
}  // namespace

Auto::Auto() = default;

// The timer is stopped first so no callback can start a new worker. `annulation` then makes a
// running analysis give up, so the join does not wait out a full pass.
Auto::~Auto()
{
    stopTimer();
    annulation.store(true);
    if (calculateur.joinable())
        calculateur.join();
}

juce::String Auto::texteReprise()
{
    return utf8("Nouvelle fr\xc3\xa9quence d'\xc3\xa9"
                "chantillonnage : Auto \xc3\xa9"
                "coute depuis le d\xc3\xa9"
                "but.");
}

void Auto::preparer(double sr, int canauxEntree)
{
    bool change = false;
    {
        const std::lock_guard<std::mutex> garde(verrou);
        // Resizing happens under `verrou`, the same lock that guards the status text.
        change = redimensionner(sr, canauxEntree);
    }
    // What was heard belongs to the old rate or layout, and the capture that
    // held it is gone: listening starts again rather than waiting out its
    // time-out on a capture that no longer fills.
    if (change && etat.load() == ecoute)
    {
        if (capacite() == 0)
        {
            echouer(utf8(raisonPasPret));
            return;
        }
        ecouterDepuisLeDebut();
        setStatut(texteReprise());
    }
}

bool Auto::redimensionner(double sr, int canauxEntree)
{
    const int ch = juce::jlimit(1, 2, canauxEntree);
    // A rate that is not a usable audio rate leaves no room to listen: the
    // engine then counts as not ready. The engine's limit also keeps six
    // seconds of any rate within the capture's sample count.
    const bool valide = corvide::traitement::Moteur::frequenceEchValide(sr);
    // For an unusable rate, n is 0, so the capture has no channels and capacite() reports 0, which
    // the callers treat as not ready.
    const int n = valide ? static_cast<int>(std::ceil(sr * secondesFenetre)) : 0;
    const int chVoulus = n > 0 ? ch : 0;
    const double srRetenue = valide ? sr : 0.0;

    const bool autreTaille = chVoulus != capture.getNumChannels() || n != capture.getNumSamples();
    // A rate change smaller than 0.5 Hz with the same size keeps what was heard. For example,
    // 44100 followed by 44100.3 returns false.
    if (std::abs(srRetenue - frequenceEch) > 0.5 || autreTaille)
    {
        // Listening stops before the buffer is reallocated, so the pointers in `pistes` are not
        // written while they change.
        enEcoute.exchange(false);
        if (autreTaille)
        {
            capture.setSize(chVoulus, n);
            for (int c = 0; c < 2; ++c)
            {
                pistes[c] = c < chVoulus ? capture.getWritePointer(c) : nullptr;
                if (pistes[c] != nullptr)
                    juce::FloatVectorOperations::clear(pistes[c], n);
            }
        }
        frequenceEch = srRetenue;
        ecrits.exchange(0);
        return true;
    }
    return false;
}

void Auto::capturerEnEcoute(const juce::AudioBuffer<float>& bloc) noexcept
{
    const int m = bloc.getNumSamples();
    const int canauxBloc = bloc.getNumChannels();
    const int deja = ecrits.load(std::memory_order_relaxed);
    const int reste = capture.getNumSamples() - deja;
    if (m < 1 || reste < 1 || canauxBloc < 1 || bloc.hasBeenCleared())
        return;

    // Block peak; samples that are not finite numbers carry no level.
    float crete = 0.0f;
    for (int c = 0; c < canauxBloc; ++c)
    {
        const float* x = bloc.getReadPointer(c);
        for (int i = 0; i < m; ++i)
        {
            const float a = std::abs(x[i]);
            // NaN fails both comparisons and infinity exceeds the float maximum, so neither can
            // raise the peak.
            if (a > crete && a <= std::numeric_limits<float>::max())
                crete = a;
        }
    }
    // A block under the silence threshold is dropped without advancing `ecrits`. Silence therefore
    // neither fills the window nor counts toward the minimum.
    if (crete < seuilSilence)
        return;

    const int k = std::min(reste, m);
    for (int c = 0; c < 2 && pistes[c] != nullptr; ++c)
    {
        // A mono block feeds both tracks from its only channel. A block longer than the room left
        // is cut to k samples.
        const float* source = bloc.getReadPointer(std::min(c, canauxBloc - 1));
        std::copy_n(source, k, pistes[c] + deja);
    }

    // This release store pairs with the acquire load in timerCallback, so the copied samples are
    // visible once the count is.
    ecrits.store(deja + k, std::memory_order_release);
    if (deja + k >= capture.getNumSamples())
        enEcoute.store(false, std::memory_order_release);
}

void Auto::demarrer()
{
    // The worker reads the copy of the last capture until its result is
    // picked up; a new attempt waits for that.
    if (etat.load() == calcul)
        return;

    if (capacite() == 0 || !analyse)
    {
        echouer(utf8(raisonPasPret));
        return;
    }

    setStatut({});
    etat.exchange(ecoute);
    ecouterDepuisLeDebut();
    startTimer(periodeMs);
}

void Auto::ecouterDepuisLeDebut()
{
    ecrits.exchange(0);
    debutMs = horloge();
    enEcoute.exchange(true);
}

void Auto::arreter()
{
    enEcoute.exchange(false);
    etat.exchange(repos);
    stopTimer();
    setStatut(utf8("Auto arr\xc3\xaat\xc3\xa9."));
}

void Auto::timerCallback()
{
    switch (etat.load())
    {
        case ecoute:
        {
            const int capaciteCapture = capture.getNumSamples();
            // Listening ends when the window is full or secondesLimite has passed, whichever comes
            // first.
            if (ecrits.load() < capaciteCapture && (horloge() - debutMs) / 1000.0 < secondesLimite)
                return;

            enEcoute.exchange(false);
            const int n = ecrits.load(std::memory_order_acquire);
            // Fewer samples than secondesMinimum seconds at the capture rate counts as nothing
            // heard.
            if (n < 1 || n < static_cast<int>(frequenceEch * secondesMinimum))
            {
                echouer(utf8(raisonRienEntendu));
                return;
            }

            etat.exchange(calcul);
            // The previous worker must be joined: assigning to a joinable std::thread calls
            // std::terminate, and that worker may still hold `copie`.
            if (calculateur.joinable())
                calculateur.join();

            const int canaux = capture.getNumChannels();
            // The worker gets its own copy of exactly the n samples heard, so the capture can be
            // resized or refilled meanwhile.
            copie.setSize(canaux, n);
            for (int c = 0; c < canaux; ++c)
                copie.copyFrom(c, 0, pistes[c], n);

            resultatPret.exchange(false);
            const double sr = frequenceEch;
            try
            {
                calculateur = std::thread([this, sr] { calculer(sr); });
            }
            catch (...)
            {
                // If no thread can be created, the attempt fails instead of letting the exception
                // leave the timer.
                echouer(utf8(raisonCalcul));
            }
            return;
        }
        case calcul:
            recupererResultat();
            return;
        default:
            stopTimer();
            return;
    }
}

void Auto::calculer(double sr)
{
    Resultat r;
    try
    {
        r = analyse(copie, sr, annulation);
    }
    catch (...)
    {
        r = Resultat{};
        r.erreur = utf8(raisonCalcul);
    }
    resultat = std::move(r);
    resultatPret.store(true, std::memory_order_release);
}

void Auto::recupererResultat()
{
    if (!resultatPret.load(std::memory_order_acquire))
        return;
    if (calculateur.joinable())
        calculateur.join();
    resultatPret.exchange(false);

    if (resultat.erreur.isNotEmpty())
    {
        echouer(resultat.erreur);
        return;
    }

    // Before applying, each parameter's current value is recorded, converted to its own units and
    // snapped. The result's values are ignored here, and parameters the host lacks are skipped.
    avant.clear();
    if (parametres != nullptr)
    {
        for (const auto& [id, valeur] : resultat.reglages)
        {
            juce::ignoreUnused(valeur);
            auto* parametre = parametres->getParameter(id);
            if (parametre == nullptr)
                continue;
            const auto& plage = parametre->getNormalisableRange();
            const float normalise = juce::jlimit(0.0f, 1.0f, parametre->getValue());
            avant.emplace_back(id, plage.snapToLegalValue(plage.convertFrom0to1(normalise)));
        }
    }

    appliquer(resultat.reglages);
    setStatut(resultat.texte);
    etat.exchange(applique);
    stopTimer();
}

void Auto::appliquer(const ListeReglages& liste)
{
    if (parametres == nullptr)
        return;

    for (const auto& [id, valeur] : liste)
    {
        auto* parametre = parametres->getParameter(id);
        // A NaN value is skipped. Any other value is clamped to the range and snapped before
        // normalising.
        if (parametre == nullptr || std::isnan(valeur))
            continue;
        const auto& plage = parametre->getNormalisableRange();
        // Each value is set within its own gesture, so the host records it as one user change.
        parametre->beginChangeGesture();
        const float v = plage.snapToLegalValue(juce::jlimit(plage.start, plage.end, valeur));
        parametre->setValueNotifyingHost(plage.convertTo0to1(v));
        parametre->endChangeGesture();
    }
}

void Auto::annuler()
{
    // `avant` is emptied after restoring, so a second annuler applies nothing.
    appliquer(avant);
    avant.clear();
    etat.exchange(repos);
    setStatut(utf8("R\xc3\xa9glages d'avant l'Auto remis."));
}

void Auto::echouer(const juce::String& raison)
{
    enEcoute.exchange(false);
    setStatut("Auto : " + raison + ".");
    etat.exchange(echec);
    stopTimer();
}

void Auto::setStatut(const juce::String& texte)
{
    const std::lock_guard<std::mutex> garde(verrou);
    statut = texte;
}

juce::String Auto::getStatut() const
{
    const std::lock_guard<std::mutex> garde(verrou);
    return statut;
}

juce::String Auto::texteBouton() const
{
    switch (etat.load())
    {
        case ecoute:
        {
            const int capaciteCapture = capture.getNumSamples();
            const int deja = ecrits.load();
            const float p = capaciteCapture > 0 ? static_cast<float>(deja) / static_cast<float>(capaciteCapture) : 0.0f;
            // This counts whole seconds left, rounded up. For example, a quarter filled with a
            // 6-second window gives ceil(4.5) = 5. A full capture gives 0 and shows the
            // calculation label.
            const int n = static_cast<int>(std::ceil((1.0f - p) * static_cast<float>(secondesFenetre)));
            if (n <= 0)
                return utf8("CALCUL\xe2\x80\xa6");
            if (deja == 0)
                return utf8("LANCE LA LECTURE\xe2\x80\xa6");
            return utf8("\xc3\x89"
                        "COUTE\xe2\x80\xa6 ")
                   + juce::String(n) + " s";
        }
        case calcul:
            return utf8("CALCUL\xe2\x80\xa6");
        case applique:
            return "ANNULER L'AUTO";
        default:
            return "AUTO";
    }
}
}  // namespace corvide::autoreglage
