/*
 * Holds, under one mutex, the instances keyed by member, as arrivee, message and depart report
 * them. Each change stamps the instance with a new value of one shared counter and wakes the
 * condition variable. Each page keeps a Curseur of the stamps it has been sent: evenements writes
 * Server-Sent Events for whatever differs, and attendre sleeps until aChange sees a difference,
 * the time runs out or a stop is asked. Every value a member sends passes through texte, nombre,
 * niveau or lireParametres, which cut texts and bound numbers.
 */
#include "tools/console/Seance.h"

#include "network/Reseau.h"

#include <chrono>
#include <cmath>

namespace corvide::console
{
namespace
{
juce::String texte(const juce::var& valeur, int longueurMax)
{
    // Only strings are texts: a number or an object in a text's place reads
    // as nothing rather than as its JSON.
    if (!valeur.isString())
        return {};
    // Cuts to longueurMax characters; shorter texts stay whole.
    return valeur.toString().substring(0, longueurMax);
}

double nombre(const juce::var& valeur, double defaut)
{
    // Only numbers count, and an infinite or NaN one gives defaut as well.
    if (!(valeur.isDouble() || valeur.isInt() || valeur.isInt64()))
        return defaut;
    const double x = static_cast<double>(valeur);
    return std::isfinite(x) ? x : defaut;
}

double niveau(const juce::var& valeur)
{
    // A missing or non-numeric level reads -150; a level of 75 becomes 60.
    return juce::jlimit(-150.0, 60.0, nombre(valeur, -150.0));
}

juce::var objet(std::initializer_list<std::pair<const char*, juce::var>> membres)
{
    // The var takes the reference-counted object, so nothing here deletes it.
    auto* o = new juce::DynamicObject();
    for (const auto& [nom, valeur] : membres)
        o->setProperty(nom, valeur);
    return juce::var(o);
}

juce::var enJson(const Instance& instance)
{
    juce::Array<juce::var> parametres;
    for (const auto& p : instance.parametres)
        parametres.add(objet({{"id", p.id}, {"nom", p.nom}, {"valeur", p.valeur}, {"texte", p.texte}, {"pas", p.pas}}));
    // Levels are left out; they travel in the separate "mesures" event.
    return objet({{"membre", instance.membre},
                  {"id", instance.id},
                  {"plugin", instance.plugin},
                  {"piste", instance.piste},
                  {"logiciel", instance.logiciel},
                  {"parametres", parametres}});
}

// One event. The data is JSON on one line: the network's JSON writer escapes
// every line break inside texts, so no text can end the event early.
void ajouter(std::string& flux, const char* evenement, const juce::var& donnees)
{
    flux += "event: ";
    flux += evenement;
    flux += "\ndata: ";
    // Gives "event: name\ndata: {...}\n\n"; the blank line ends the event.
    flux += reseau::versJson(donnees).toStdString();
    flux += "\n\n";
}
}  // namespace

std::vector<Parametre> lireParametres(const juce::var& liste)
{
    std::vector<Parametre> parametres;
    const auto* tableau = liste.getArray();
    if (tableau == nullptr)
        return parametres;
    for (const auto& entree : *tableau)
    {
        // The limit counts entries kept, not entries read, so skipped ones do not use up the 32.
        if (static_cast<int>(parametres.size()) >= parametresMax)
            break;
        if (!entree.isObject())
            continue;
        Parametre p;
        p.id = texte(entree["id"], longueurCourteMax);
        if (p.id.isEmpty())
            continue;
        p.nom = texte(entree["nom"], longueurNomMax);
        p.texte = texte(entree["texte"], longueurCourteMax);
        p.valeur = juce::jlimit(0.0, 1.0, nombre(entree["valeur"], 0.0));
        // Clamped before the cast, so the int conversion cannot overflow: -3 gives 0, and 2.7
        // gives 2.
        p.pas = static_cast<int>(juce::jlimit(0.0, 2147483647.0, nombre(entree["pas"], 0.0)));
        parametres.push_back(std::move(p));
    }
    return parametres;
}

void Seance::arrivee(int membre)
{
    {
        const std::lock_guard<std::mutex> garde(verrou);
        // operator[] makes a not-yet-presented entry; pages ignore it until its "bonjour". A
        // repeated arrival keeps the fields it already had.
        auto& instance = liste[membre];
        instance.membre = membre;
        instance.version = ++compteur;
    }
    // Notified after the lock is released, so the woken pages do not block at once on verrou.
    changement.notify_all();
}

void Seance::message(int membre, const juce::var& message)
{
    const auto type = reseau::typeDe(message);
    {
        const std::lock_guard<std::mutex> garde(verrou);
        const auto trouve = liste.find(membre);
        // A member with no arrival is ignored, and an unknown type returns before notifying, so
        // pages wake only for real changes.
        if (trouve == liste.end())
            return;
        auto& instance = trouve->second;
        if (type == "bonjour")
        {
            // A "bonjour" replaces the whole description, parameters included.
            instance.presentee = true;
            instance.id = texte(message["id"], longueurCourteMax);
            instance.plugin = texte(message["plugin"], longueurTexteMax);
            instance.piste = texte(message["piste"], longueurTexteMax);
            instance.logiciel = texte(message["logiciel"], longueurTexteMax);
            instance.parametres = lireParametres(message["parametres"]);
            instance.version = ++compteur;
        }
        else if (type == "parametres")
        {
            instance.parametres = lireParametres(message["parametres"]);
            instance.version = ++compteur;
        }
        else if (type == "piste")
        {
            instance.piste = texte(message["piste"], longueurTexteMax);
            instance.version = ++compteur;
        }
        else if (type == "mesures")
        {
            // Levels carry their own stamp, so a stream of measurements sends only the small
            // "mesures" event, not the whole instance again.
            instance.entree = niveau(message["entree"]);
            instance.harmoniques = niveau(message["harmoniques"]);
            // An instance of an older version sends no figure; a figure
            // beyond any speaker's reach is no figure either.
            const auto& ecoute = message["ecoute"];
            // This local bool hides the nombre() function for the rest of the block.
            const bool nombre = ecoute.isDouble() || ecoute.isInt() || ecoute.isInt64();
            const double db = nombre ? static_cast<double>(ecoute) : std::numeric_limits<double>::quiet_NaN();
            // A figure of -12 is kept; 75, NaN or infinity become NaN.
            instance.ecoute = std::isfinite(db) && std::abs(db) <= 60.0 ? db : std::numeric_limits<double>::quiet_NaN();
            instance.modeleEcoute =
                std::isfinite(instance.ecoute) ? texte(message["modeleEcoute"], longueurCourteMax) : juce::String();
            instance.versionMesures = ++compteur;
        }
        else
        {
            return;
        }
    }
    changement.notify_all();
}

void Seance::depart(int membre)
{
    {
        const std::lock_guard<std::mutex> garde(verrou);
        if (liste.erase(membre) == 0)
            return;
        // A waiting page notices the departure through aChange, which finds a member it was sent
        // that is no longer in liste.
        ++compteur;
    }
    changement.notify_all();
}

// Called with verrou held, from attendre's predicate. It reports a change for a new cursor, a sent
// member that is gone, or a presented member whose description or levels carry a stamp the cursor
// has not seen.
bool Seance::aChange(const Curseur& curseur) const
{
    if (!curseur.debute)
        return true;
    for (const auto& [membre, version] : curseur.vus)
        if (liste.count(membre) == 0)
            return true;
    for (const auto& [membre, instance] : liste)
    {
        if (!instance.presentee)
            continue;
        const auto vu = curseur.vus.find(membre);
        if (vu == curseur.vus.end() || vu->second != instance.version)
            return true;
        const auto mesure = curseur.mesuresVues.find(membre);
        if (instance.versionMesures != 0
            && (mesure == curseur.mesuresVues.end() || mesure->second != instance.versionMesures))
            return true;
    }
    return false;
}

std::string Seance::evenements(Curseur& curseur) const
{
    std::string flux;
    const std::lock_guard<std::mutex> garde(verrou);

    if (!curseur.debute)
    {
        curseur.debute = true;
        curseur.vus.clear();
        curseur.mesuresVues.clear();
        // A page that loses the console tries again every second.
        flux += "retry: 1000\n\n";
        ajouter(flux, "debut", objet({{"port", portReseau.load()}}));
    }

    for (auto vu = curseur.vus.begin(); vu != curseur.vus.end();)
    {
        const auto trouve = liste.find(vu->first);
        // A member that is gone, or not presented, gets a "depart", and its levels stamp is
        // forgotten with it.
        if (trouve == liste.end() || !trouve->second.presentee)
        {
            ajouter(flux, "depart", objet({{"membre", vu->first}}));
            curseur.mesuresVues.erase(vu->first);
            vu = curseur.vus.erase(vu);
        }
        else
        {
            ++vu;
        }
    }

    juce::Array<juce::var> mesures;
    for (const auto& [membre, instance] : liste)
    {
        if (!instance.presentee)
            continue;
        // operator[] gives 0 for a member not yet sent; stamps start at 1, so a new member always
        // differs. The same holds for mesuresVues, where a versionMesures of 0 means no levels
        // have come yet.
        auto& vu = curseur.vus[membre];
        if (vu != instance.version)
        {
            vu = instance.version;
            ajouter(flux, "instance", enJson(instance));
        }
        auto& mesureVue = curseur.mesuresVues[membre];
        // With vus[3] = 5, version 5, mesuresVues[3] = 6 and versionMesures 7, member 3 adds only
        // a levels entry and gets no "instance" event.
        if (instance.versionMesures != 0 && mesureVue != instance.versionMesures)
        {
            mesureVue = instance.versionMesures;
            mesures.add(objet({{"membre", membre},
                               {"entree", instance.entree},
                               {"harmoniques", instance.harmoniques},
                               {"ecoute", std::isfinite(instance.ecoute) ? juce::var(instance.ecoute) : juce::var()},
                               {"modeleEcoute", instance.modeleEcoute}}));
        }
    }
    // Every new level is batched into one event, whatever the number of instances.
    if (!mesures.isEmpty())
        ajouter(flux, "mesures", mesures);
    return flux;
}

void Seance::attendre(const Curseur& curseur, int ms, const std::atomic<bool>& arret) const
{
    std::unique_lock<std::mutex> garde(verrou);
    // The predicate is checked first, and again after each wake, so the call returns at once if
    // something already changed and spurious wakes are ignored.
    changement.wait_for(garde, std::chrono::milliseconds(ms), [&] { return arret.load() || aChange(curseur); });
}

void Seance::reveiller() const
{
    {
        // Taking verrou first means that a page which has checked its predicate but not yet gone
        // to sleep cannot miss this notification.
        const std::lock_guard<std::mutex> garde(verrou);
    }
    changement.notify_all();
}

bool Seance::connait(int membre, const juce::String& parametre) const
{
    const std::lock_guard<std::mutex> garde(verrou);
    const auto trouve = liste.find(membre);
    // A member not yet presented knows no parameter.
    if (trouve == liste.end() || !trouve->second.presentee)
        return false;
    for (const auto& p : trouve->second.parametres)
        if (p.id == parametre)
            return true;
    return false;
}

std::vector<Instance> Seance::instances() const
{
    const std::lock_guard<std::mutex> garde(verrou);
    std::vector<Instance> copie;
    // Includes members not yet presented, in ascending member order, copied under the lock.
    for (const auto& [membre, instance] : liste)
        copie.push_back(instance);
    return copie;
}
}  // namespace corvide::console
