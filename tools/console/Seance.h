#pragma once

// What the console knows of the session: the linked instances as their
// messages describe them, checked and cut to size, and the page's live data
// built from it. The leader's connection threads feed it; every open page
// reads it on its own thread.

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvide::console
{
// Limits on what a member's messages may put on the page.
inline constexpr int longueurTexteMax = 200;  // "piste", "logiciel", "plugin"
inline constexpr int longueurCourteMax = 64;  // "id", a parameter's "id" and "texte"
inline constexpr int longueurNomMax = 40;     // a parameter's "nom"
inline constexpr int parametresMax = 32;

struct Parametre
{
    juce::String id, nom, texte;
    double valeur = 0.0;  // normalised, 0 to 1
    int pas = 0;
};

struct Instance
{
    int membre = 0;
    bool presentee = false;  // its "bonjour" has arrived
    juce::String id, plugin, piste, logiciel;
    std::vector<Parametre> parametres;
    double entree = -150.0, harmoniques = -150.0;  // dB, from its last "mesures"
    // The live speaker figure of its last "mesures" (dB, NaN when it sent
    // none) and the speaker's name.
    double ecoute = std::numeric_limits<double>::quiet_NaN();
    juce::String modeleEcoute;
    std::uint64_t version = 0;         // raised by "bonjour", "parametres" and "piste"
    std::uint64_t versionMesures = 0;  // raised by "mesures"
};

// A parameter list as a member sends it, checked: entries that are not
// objects or have no "id" are left out, texts are cut, numbers made finite and
// the normalised value clamped.
std::vector<Parametre> lireParametres(const juce::var& liste);

class Seance
{
public:
    // From the leader.
    void arrivee(int membre);
    void message(int membre, const juce::var& message);
    void depart(int membre);

    // What one page has already been sent.
    struct Curseur
    {
        bool debute = false;
        std::map<int, std::uint64_t> vus;  // member -> version sent
        std::map<int, std::uint64_t> mesuresVues;
    };

    // The Server-Sent Events that bring a page up to date: "debut" (forget
    // everything) on its first call, "instance" for each presented instance
    // that changed, "depart" for each that left, and one "mesures" with the
    // new levels. Empty when nothing changed.
    std::string evenements(Curseur& curseur) const;

    // Waits until something changed after `curseur`, `ms` have passed or
    // `arret` is set.
    void attendre(const Curseur& curseur, int ms, const std::atomic<bool>& arret) const;

    // Wakes every waiting page (the server is stopping).
    void reveiller() const;

    // Whether that member is presented and lists that parameter.
    bool connait(int membre, const juce::String& parametre) const;

    std::vector<Instance> instances() const;

    // The network's port, told to the page.
    std::atomic<int> portReseau{0};

private:
    bool aChange(const Curseur& curseur) const;

    mutable std::mutex verrou;
    mutable std::condition_variable changement;
    std::map<int, Instance> liste;
    std::uint64_t compteur = 0;
};
}  // namespace corvide::console
