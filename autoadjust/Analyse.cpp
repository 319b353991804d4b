#include "autoadjust/Analyse.h"

#include "engine/Constantes.h"
#include "engine/TableParametres.h"
#include "processor/Texte.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

namespace corvide::autoreglage
{
namespace
{
using corvide::textes::utf8;
using corvide::traitement::pi;

constexpr double coinGrave = 150.0;           // Hz, corner of the bass low-pass
constexpr double partMinimale = 0.063;        // share of energy below the corner
constexpr double frequencePitchMin = 2000.0;  // Hz, lowest rate of the pitch signal
constexpr double dureeTrame = 0.1;            // s
constexpr double pasTrame = 0.025;            // s
constexpr double frequenceHaute = 150.0;      // Hz, shortest lag
constexpr double frequenceBasse = 30.0;       // Hz, longest lag
constexpr double partTrameMin = 0.01;         // of the loudest frame's energy
constexpr double seuilYin = 0.15;
constexpr double seuilRepli = 0.35;
constexpr double minuscule = 1e-12;
constexpr double frequenceAccepteeMin = 0.97 * frequenceBasse;  // 29.1 Hz
constexpr double frequenceAccepteeMax = 1.03 * frequenceHaute;  // 154.5 Hz
constexpr double demiBande = 0.5;                               // semitones around the winning note

constexpr double rapportCroisement = 1.8;
constexpr double croisementMin = 70.0;
constexpr double croisementMax = 180.0;
constexpr double pasCroisement = 5.0;
constexpr float croisementParDefaut = 110.0f;

constexpr double harmoniquesMin = -29.9;  // just above the parameter's Off position
constexpr double harmoniquesMax =         // the parameter's top
    corvide::traitement::definition(&corvide::traitement::Reglages::harmoniques).fin;
constexpr double cible = -14.0;  // dB of the added signal under the input
constexpr int etapesBissection = 10;
constexpr double pasHarmoniques = 0.1;

constexpr int longueurBloc = 1024;
constexpr double planchEnergie = 1e-30;
constexpr double niveauSilence = -300.0;

// The settings of an Auto apply, apart from the crossover and the harmonics.
constexpr float driveAuto = 45.0f;
constexpr float caractereAuto = 30.0f;
constexpr float subAuto = 0.0f;
constexpr float tonAuto = 4000.0f;
constexpr float mixAuto = 100.0f;

// The engine's rule: a rate it does not run at is 48 kHz.
double rateValide(double frequenceEch) noexcept
{
    return corvide::traitement::Moteur::frequenceEchValide(frequenceEch) ? frequenceEch : 48000.0;
}

double arrondiLoin(double x) noexcept
{
    return std::round(x);  // halves away from zero
}

double noteExacte(double f) noexcept
{
    return 69.0 + 12.0 * std::log2(f / 440.0);
}

bool toutFini(const juce::AudioBuffer<float>& b)
{
    if (b.hasBeenCleared())
        return true;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* x = b.getReadPointer(c);
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (!std::isfinite(x[i]))
                return false;
    }
    return true;
}

// A copy in which samples that are not finite numbers are silence.
juce::AudioBuffer<float> copieAssainie(const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> copie(b.getNumChannels(), b.getNumSamples());
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* x = b.getReadPointer(c);
        float* y = copie.getWritePointer(c);
        for (int i = 0; i < b.getNumSamples(); ++i)
            y[i] = std::isfinite(x[i]) ? x[i] : 0.0f;
    }
    return copie;
}
}  // namespace

FiltreGrave::FiltreGrave(double coin, double frequenceEch) noexcept
{
    const double sr = rateValide(frequenceEch);
    const double fc = std::min(0.45 * sr, coin);
    const double w0 = 2.0 * pi * fc / sr;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / std::sqrt(2.0);
    const double a0 = 1.0 + alpha;
    b0 = (1.0 - c) / 2.0 / a0;
    b1 = (1.0 - c) / a0;
    b2 = b0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

double FiltreGrave::traiter(double x) noexcept
{
    for (int s = 0; s < 2; ++s)
    {
        const double y = b0 * x + s1[s];
        s1[s] = b1 * x - a1 * y + s2[s];
        s2[s] = b2 * x - a2 * y;
        x = y;
    }
    return x;
}

double partDeGrave(const juce::AudioBuffer<float>& echantillons, double frequenceEch)
{
    const int canaux = std::min(echantillons.getNumChannels(), 2);
    const int n = echantillons.getNumSamples();
    if (echantillons.hasBeenCleared() || canaux < 1 || n < 1)
        return 0.0;

    double total = 0.0;
    double grave = 0.0;
    for (int c = 0; c < canaux; ++c)
    {
        FiltreGrave filtre(coinGrave, frequenceEch);
        const float* x = echantillons.getReadPointer(c);
        for (int i = 0; i < n; ++i)
        {
            const double v = x[i];
            const double y = filtre.traiter(v);
            total += v * v;
            grave += y * y;
        }
    }
    return total > minuscule ? grave / total : 0.0;
}

namespace
{
// Whether the mid signal can be the pitch source: not when the two channels
// (nearly) cancel in it. A mono capture has no mid signal.
bool milieuUtilisable(const float* gauche, const float* droite, int nb) noexcept
{
    if (droite == nullptr)
        return false;
    double el = 0.0;
    double em = 0.0;
    for (int i = 0; i < nb; ++i)
    {
        const double l = gauche[i];
        const double m = static_cast<double>(gauche[i] + droite[i]) * 0.5;
        el += l * l;
        em += m * m;
    }
    return em > 0.1 * el;
}

// The signal the pitch is searched in: the source through the bass low-pass,
// decimated to a rate of at least frequencePitchMin.
struct SignalHauteur
{
    std::vector<double> echantillons;
    double frequenceEch = 0.0;
};

SignalHauteur signalHauteur(const float* gauche, const float* droite, int nb, double sr)
{
    const bool milieu = milieuUtilisable(gauche, droite, nb);
    int d = static_cast<int>(std::floor(sr / frequencePitchMin));
    if (d < 2)
        d = 1;
    SignalHauteur s;
    s.frequenceEch = sr / d;
    s.echantillons.reserve(static_cast<std::size_t>(nb / d + 1));
    FiltreGrave filtre(coinGrave, sr);
    for (int i = 0; i < nb; ++i)
    {
        const double x = milieu ? static_cast<double>(gauche[i] + droite[i]) * 0.5 : static_cast<double>(gauche[i]);
        const double y = filtre.traiter(x);
        if (i % d == 0)
            s.echantillons.push_back(y);
    }
    return s;
}

// Frames and lags of the search, in samples of the pitch signal.
struct Decoupage
{
    long longueur;  // frame length
    long pas;       // hop between frames
    long tauMin;    // shortest lag: the highest note
    long tauMax;    // longest lag: the lowest note
};

Decoupage decoupage(double r) noexcept
{
    return {std::lround(dureeTrame * r), std::lround(pasTrame * r), static_cast<long>(std::floor(r / frequenceHaute)),
            static_cast<long>(std::ceil(r / frequenceBasse))};
}

struct Trame
{
    long debut;
    double energie;
};

// Every frame that has room for the longest lag after it, with its energy.
std::vector<Trame> trames(const double* pitch, long n, const Decoupage& d)
{
    std::vector<Trame> t;
    for (long p = 0; p + d.longueur + d.tauMax + 1 < n; p += d.pas)
    {
        double e = 0.0;
        for (long k = 0; k < d.longueur; ++k)
            e += pitch[p + k] * pitch[p + k];
        t.push_back({p, e});
    }
    return t;
}

// The period of the frame starting at x, in samples of the pitch signal, by
// YIN: the first lag whose cumulative mean normalised difference falls under
// the threshold, followed down to its dip, or else the deepest dip if it is
// clear enough; then refined between samples by a parabola. 0 when the frame
// has no clear period. `cmnd` has room for tauMax + 2 values.
double periodeTrame(const double* x, const Decoupage& d, double* cmnd) noexcept
{
    // Difference function and its cumulative mean normalisation.
    double somme = 0.0;
    cmnd[0] = 1.0;
    for (long tau = 1; tau <= d.tauMax + 1; ++tau)
    {
        double dt = 0.0;
        for (long k = 0; k < d.longueur; ++k)
        {
            const double ecart = x[k] - x[k + tau];
            dt += ecart * ecart;
        }
        somme += dt;
        cmnd[tau] = somme > 0.0 ? static_cast<double>(tau) * dt / somme : 1.0;
    }

    long tau = -1;
    for (long k = d.tauMin; k <= d.tauMax; ++k)
        if (cmnd[k] < seuilYin)
        {
            tau = k;
            break;
        }
    if (tau >= 0)
    {
        while (tau + 1 <= d.tauMax && cmnd[tau] > cmnd[tau + 1])
            ++tau;
    }
    else
    {
        long meilleur = d.tauMin;
        for (long k = d.tauMin + 1; k <= d.tauMax; ++k)
            if (cmnd[k] < cmnd[meilleur])
                meilleur = k;
        if (!(cmnd[meilleur] < seuilRepli))
            return 0.0;
        tau = meilleur;
    }

    double retard = static_cast<double>(tau);
    if (tau >= 2 && tau <= d.tauMax)
    {
        const double a = cmnd[tau - 1];
        const double b = cmnd[tau];
        const double c = cmnd[tau + 1];
        const double q = a - 2.0 * b + c;
        if (q > minuscule)
            retard = static_cast<double>(tau) + 0.5 * (a - c) / q;
    }
    return retard;
}

// The frames' votes: each frame loud enough and with a period in the bass
// range gives its energy to its nearest note, and keeps its frequency.
struct Votes
{
    std::map<long, double> parNote;
    std::vector<std::pair<double, double>> gardes;  // (f, E)
};

Votes voter(const SignalHauteur& s, const Decoupage& d, const std::vector<Trame>& t, double eMax)
{
    std::vector<double> normalisee(static_cast<std::size_t>(d.tauMax + 2), 1.0);
    Votes v;
    for (const Trame& trame : t)
    {
        const double e = trame.energie;
        if (e < partTrameMin * eMax)
            continue;
        const double retard = periodeTrame(s.echantillons.data() + trame.debut, d, normalisee.data());
        if (!(retard > 0.0))
            continue;
        const double f = s.frequenceEch / retard;
        if (!(f >= frequenceAccepteeMin && f <= frequenceAccepteeMax))
            continue;
        const long note = std::lround(noteExacte(f));
        v.parNote[note] += e;
        v.gardes.emplace_back(f, e);
    }
    return v;
}

// The note with the most frame energy (on equal sums the lowest), and the
// energy-weighted mean frequency of the frames within half a semitone of it.
double frequenceGagnante(const Votes& v)
{
    long gagnante = v.parNote.begin()->first;
    double meilleure = v.parNote.begin()->second;
    for (const auto& [note, somme] : v.parNote)
        if (somme > meilleure)
        {
            gagnante = note;
            meilleure = somme;
        }

    double sommeFE = 0.0;
    double sommeE = 0.0;
    for (const auto& [f, e] : v.gardes)
        if (std::abs(noteExacte(f) - static_cast<double>(gagnante)) <= demiBande)
        {
            sommeFE += f * e;
            sommeE += e;
        }
    return sommeE > 0.0 ? sommeFE / sommeE : 0.0;
}
}  // namespace

double hauteurBasse(const juce::AudioBuffer<float>& echantillons, double frequenceEch)
{
    const int nb = echantillons.getNumSamples();
    const int canaux = echantillons.getNumChannels();
    if (nb < 1 || canaux < 1)
        return 0.0;
    if (echantillons.hasBeenCleared())
        return 0.0;  // silence has no pitch
    const double sr = rateValide(frequenceEch);

    // The source: the mid signal, unless the channels (nearly) cancel in it.
    const float* gauche = echantillons.getReadPointer(0);
    const float* droite = canaux >= 2 ? echantillons.getReadPointer(1) : nullptr;
    const SignalHauteur signal = signalHauteur(gauche, droite, nb, sr);

    const long n = static_cast<long>(signal.echantillons.size());
    const Decoupage d = decoupage(signal.frequenceEch);
    if (n < d.longueur + d.tauMax + 2 || d.tauMin < 2 || d.pas < 1 || d.longueur < 1)
        return 0.0;

    const std::vector<Trame> t = trames(signal.echantillons.data(), n, d);
    double eMax = 0.0;
    for (const Trame& trame : t)
        eMax = std::max(eMax, trame.energie);
    if (t.empty() || !(eMax > 0.0))
        return 0.0;

    const Votes v = voter(signal, d, t, eMax);
    if (v.parNote.empty())
        return 0.0;
    return frequenceGagnante(v);
}

// Channels never interact inside the engine, so a stereo capture can be
// measured one channel at a time.
Energies mesurerCanal(const float* source, int nb, double frequenceEch, const corvide::traitement::Reglages& reglages,
                      const std::atomic<bool>* annulation)
{
    auto moteur = std::make_unique<corvide::traitement::Moteur>();
    moteur->preparer(frequenceEch);

    std::vector<float> travail(static_cast<std::size_t>(longueurBloc));
    float* const canaux[1] = {travail.data()};

    Energies e;
    for (int debut = 0; debut < nb; debut += longueurBloc)
    {
        if (annulation != nullptr && annulation->load(std::memory_order_relaxed))
            break;
        const int len = std::min(longueurBloc, nb - debut);
        const float* x = source != nullptr ? source + debut : nullptr;
        if (x != nullptr)
            std::copy_n(x, len, travail.data());
        else
            std::fill_n(travail.data(), len, 0.0f);

        moteur->traiter(canaux, 1, len, reglages);

        for (int i = 0; i < len; ++i)
        {
            const double xe = x != nullptr ? static_cast<double>(x[i]) : 0.0;
            const double ecart = static_cast<double>(travail[static_cast<std::size_t>(i)]) - xe;
            e.entree += xe * xe;
            e.difference += ecart * ecart;
        }
    }
    return e;
}

double niveauAjoute(const juce::AudioBuffer<float>& echantillons, double frequenceEch,
                    corvide::traitement::Reglages reglages, const MesureCanal& mesureDonnee)
{
    const MesureCanal mesure =
        mesureDonnee ? mesureDonnee
                     : [](const float* source, int nb, double fs, const corvide::traitement::Reglages& r) {
                           return mesurerCanal(source, nb, fs, r);
                       };
    reglages.sortie = 0.0f;

    const int canaux = std::min(echantillons.getNumChannels(), 2);
    const int nb = echantillons.getNumSamples();
    if (canaux < 1 || nb < 1)
        return niveauSilence;

    const double sr = rateValide(frequenceEch);
    const bool vide = echantillons.hasBeenCleared();
    const auto source = [&](int c) { return vide ? nullptr : echantillons.getReadPointer(c); };

    // The second channel runs beside the first on a helper thread: the two
    // passes cost the same, so a stereo measure takes the time of a mono one.
    // No exception may leave either thread on its own (one leaving the helper,
    // or a joinable helper destroyed while one leaves this thread, ends the
    // host): each is held, the helper is joined on every path, and only then
    // is the failure thrown on, to the Auto worker's handler.
    Energies parCanal[2];
    std::exception_ptr echecAide;
    std::thread aide;
    if (canaux == 2)
    {
        try
        {
            aide = std::thread([&] {
                try
                {
                    parCanal[1] = mesure(source(1), nb, sr, reglages);
                }
                catch (...)
                {
                    echecAide = std::current_exception();
                }
            });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: the second channel is measured here.
            parCanal[1] = mesure(source(1), nb, sr, reglages);
        }
    }
    std::exception_ptr echec;
    try
    {
        parCanal[0] = mesure(source(0), nb, sr, reglages);
    }
    catch (...)
    {
        echec = std::current_exception();
    }
    if (aide.joinable())
        aide.join();
    if (echec)
        std::rethrow_exception(echec);
    if (echecAide)
        std::rethrow_exception(echecAide);

    const double eEntree = parCanal[0].entree + parCanal[1].entree;
    const double eDiff = parCanal[0].difference + parCanal[1].difference;
    return eEntree > 0.0 ? 10.0 * std::log10(std::max(planchEnergie, eDiff) / eEntree) : niveauSilence;
}

double chercherHarmoniques(const std::function<double(double)>& niveau)
{
    const double gBas = niveau(harmoniquesMin);
    const double gHaut = niveau(harmoniquesMax);
    const bool montant = gHaut >= gBas;
    if ((montant && gBas >= cible) || (!montant && gBas <= cible))
        return harmoniquesMin;
    if ((montant && gHaut <= cible) || (!montant && gHaut >= cible))
        return harmoniquesMax;

    double bas = harmoniquesMin;
    double haut = harmoniquesMax;
    for (int etape = 0; etape < etapesBissection; ++etape)
    {
        const double milieu = (bas + haut) * 0.5;
        if ((niveau(milieu) < cible) == montant)
            bas = milieu;
        else
            haut = milieu;
    }
    return arrondiLoin(((bas + haut) * 0.5) / pasHarmoniques) * pasHarmoniques;
}

juce::String nomNote(double frequence)
{
    static const char* const noms[12] = {"Do",  "Do#", "R\xc3\xa9", "R\xc3\xa9#", "Mi",  "Fa",
                                         "Fa#", "Sol", "Sol#",      "La",         "La#", "Si"};
    if (!(frequence > 0.0) || !std::isfinite(frequence))
        return {};
    const long n = std::lround(noteExacte(frequence));
    return utf8(noms[((n % 12) + 12) % 12]);
}

juce::String texteDb(double db)
{
    if (!std::isfinite(db))
        return utf8("\xe2\x80\x94 dB");  // no number to show
    const double b = arrondiLoin(std::abs(db) * 10.0) / 10.0;
    juce::String nombre;
    if (std::abs(b - arrondiLoin(b)) < 0.05)
        nombre = juce::String(static_cast<juce::int64>(std::llround(b)));
    else
        nombre = juce::String(b, 1).replaceCharacter('.', ',');

    juce::String signe;
    if (db < -0.04)
        signe = utf8("\xe2\x88\x92");  // U+2212 MINUS SIGN
    else if (db > 0.04)
        signe = "+";
    return signe + nombre + " dB";
}

Resultat analyser(const juce::AudioBuffer<float>& echantillons, double frequenceEch,
                  const std::atomic<bool>* annulation)
{
    Resultat resultat;
    const auto annulee = [&] {
        if (annulation == nullptr || !annulation->load())
            return false;
        resultat = Resultat{};
        resultat.erreur = utf8(raisonAnnulee);
        return true;
    };
    if (annulee())
        return resultat;
    if (echantillons.getNumSamples() < 1 || echantillons.getNumChannels() < 1)
    {
        resultat.erreur = "je n'ai rien entendu";
        return resultat;
    }

    const double sr = rateValide(frequenceEch);

    // Samples that are not finite numbers count as silence.
    std::unique_ptr<juce::AudioBuffer<float>> assainie;
    if (!toutFini(echantillons))
        assainie = std::make_unique<juce::AudioBuffer<float>>(copieAssainie(echantillons));
    const juce::AudioBuffer<float>& signal = assainie != nullptr ? *assainie : echantillons;

    if (partDeGrave(signal, sr) < partMinimale)
    {
        resultat.erreur = utf8("pas de basse \xc3\xa0 enrichir sur cette piste");
        return resultat;
    }

    if (annulee())
        return resultat;
    const double f0 = hauteurBasse(signal, sr);
    if (annulee())
        return resultat;

    float croisement = croisementParDefaut;
    if (f0 > 0.0)
        croisement = static_cast<float>(
            pasCroisement
            * arrondiLoin(std::clamp(f0 * rapportCroisement, croisementMin, croisementMax) / pasCroisement));

    corvide::traitement::Reglages reglages;
    reglages.drive = driveAuto;
    reglages.frequence = croisement;
    reglages.harmoniques = 0.0f;
    reglages.caractere = caractereAuto;
    reglages.sub = subAuto;
    reglages.ton = tonAuto;
    reglages.sortie = 0.0f;
    reglages.mix = mixAuto;

    // Each engine pass stops at its next block once the analysis is called
    // off; the search then runs through at no cost and its result is dropped.
    const MesureCanal mesure = [annulation](const float* source, int nb, double fs,
                                            const corvide::traitement::Reglages& r) {
        return mesurerCanal(source, nb, fs, r, annulation);
    };
    const double e = chercherHarmoniques([&](double harmoniques) {
        auto r = reglages;
        r.harmoniques = static_cast<float>(harmoniques);
        return niveauAjoute(signal, sr, r, mesure);
    });
    if (annulee())
        return resultat;

    reglages.harmoniques = static_cast<float>(e);
    const double atteint = niveauAjoute(signal, sr, reglages, mesure);
    if (annulee())
        return resultat;

    resultat.reglages = {{"drive", driveAuto},
                         {"frequence", croisement},
                         {"harmoniques", reglages.harmoniques},
                         {"caractere", caractereAuto},
                         {"sub", subAuto},
                         {"ton", tonAuto},
                         {"mix", mixAuto}};

    juce::String texte;
    if (f0 > 0.0)
        texte << "Basse en " << nomNote(f0) << " (" << juce::roundToInt(f0) << " Hz)";
    else
        texte << utf8("Basse (note pas trouv\xc3\xa9"
                      "e)");
    texte << " : Frequency " << juce::roundToInt(croisement) << " Hz, Harmonics " << texteDb(e)
          << utf8(" \xe2\x86\x92 harmoniques ") << juce::roundToInt(-atteint) << " dB sous la basse";
    resultat.texte = texte;
    return resultat;
}
}  // namespace corvide::autoreglage
