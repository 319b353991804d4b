#include "network/Membre.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace corvide::reseau
{
namespace
{
// A number from a message, narrowed to 32 bits without overflowing: beyond
// the float range it becomes the largest float of that sign.
float versFloat(double d)
{
    return static_cast<float>(juce::jlimit(-static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX), d));
}

// How long the member's thread waits for the leader's bytes before it looks
// at what it has to send: what other threads queue leaves within this.
constexpr int battementMs = 40;
}  // namespace

//==============================================================================
// The leader's messages on their way to the message thread. At most one call
// is posted there at a time, and it takes everything waiting, so neither the
// posted calls nor what waits can pile up however fast the leader sends.
class Membre::Boite : public std::enable_shared_from_this<Membre::Boite>
{
public:
    explicit Boite(Membre& m) : membre(&m) {}

    void deposer(juce::var message)
    {
        const std::lock_guard<std::mutex> garde(verrou);
        if (membre == nullptr)
            return;

        if (typeDe(message) == "regler")
        {
            const auto parametre = message["parametre"].toString();
            for (auto& enAttente : messages)
            {
                if (typeDe(enAttente) == "regler" && enAttente["parametre"].toString() == parametre)
                {
                    enAttente = std::move(message);
                    return;
                }
            }
        }
        if (messages.size() >= boiteMaximale)
            return;
        messages.push_back(std::move(message));

        if (!appelPoste)
        {
            appelPoste = juce::MessageManager::callAsync([faible = std::weak_ptr<Boite>(shared_from_this())] {
                if (const auto vivante = faible.lock())
                    vivante->livrer();
            });
        }
    }

    // On the message thread.
    void livrer()
    {
        const std::lock_guard<std::mutex> traitement(verrouTraitement);
        std::vector<juce::var> recus;
        Membre* destinataire = nullptr;
        {
            const std::lock_guard<std::mutex> garde(verrou);
            recus.swap(messages);
            appelPoste = false;
            destinataire = membre;
        }
        if (destinataire != nullptr)
            for (const auto& message : recus)
                destinataire->traiterMessage(message);
    }

    // Once this returns, no message reaches the member any more.
    void detacher()
    {
        const std::lock_guard<std::mutex> traitement(verrouTraitement);
        const std::lock_guard<std::mutex> garde(verrou);
        membre = nullptr;
        messages.clear();
    }

private:
    std::mutex verrouTraitement;  // held while messages are handled
    std::mutex verrou;
    Membre* membre;
    std::vector<juce::var> messages;
    bool appelPoste = false;
};

//==============================================================================
Membre::Membre(const juce::String& pluginDuMembre, const juce::String& roleDuMembre,
               const juce::String& versionDuMembre)
    : juce::Thread("Reseau Corvide"), plugin(pluginDuMembre), role(roleDuMembre), version(versionDuMembre),
      id(juce::Uuid().toString()), boite(std::make_shared<Boite>(*this))
{}

Membre::~Membre()
{
    // The connection is closed first: that wakes the thread from any wait on
    // the socket, so it ends by itself well within the time-out.
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> verrou(verrouConnexion);
        if (canal != nullptr)
            canal->interrompre();
    }
    notify();
    stopThread(3000);
    boite->detacher();
}

void Membre::run()
{
    while (!threadShouldExit())
    {
        int indice = 0;
        if (auto nouveau = chercher(indice))
        {
            servir(std::move(nouveau), indice);
            continue;
        }
        wait(2000);
    }
}

std::unique_ptr<Canal> Membre::chercher(int& indice)
{
    const int base = portReseau();
    for (indice = 0; indice < nombreDePorts && !threadShouldExit(); ++indice)
    {
        if (evites[indice] > 0)
        {
            --evites[indice];
            continue;
        }
        auto socket = std::make_unique<juce::StreamingSocket>();
        if (socket->connect("127.0.0.1", base + indice, 250))
            return std::make_unique<Canal>(std::move(socket));
    }
    return nullptr;
}

void Membre::servir(std::unique_ptr<Canal> nouveau, int indice)
{
    {
        const std::lock_guard<std::mutex> verrou(verrouConnexion);
        canal = nouveau.get();
        aEnvoyer.clear();
        relie = true;
    }
    // The destructor may have asked for the end just before the channel was
    // reachable from it.
    if (threadShouldExit())
        canal->interrompre();

    const auto bonjour = construireBonjour();
    // An unchanged list is not sent again right after the greeting.
    dernierEnvoi = versJson(bonjour["parametres"]);
    bool ouvert = nouveau->envoyer(versJson(bonjour));
    double prochainControle = juce::Time::getMillisecondCounterHiRes() + 250.0;

    std::vector<std::string> charges;
    while (ouvert && !threadShouldExit())
    {
        // What other threads queued, in order.
        for (;;)
        {
            juce::String texte;
            {
                const std::lock_guard<std::mutex> verrou(verrouConnexion);
                if (aEnvoyer.empty())
                    break;
                texte = std::move(aEnvoyer.front());
                aEnvoyer.pop_front();
            }
            if (!nouveau->envoyer(texte))
            {
                ouvert = false;
                break;
            }
        }
        if (!ouvert)
            break;

        const double maintenant = juce::Time::getMillisecondCounterHiRes();
        if (maintenant >= prochainControle)
        {
            prochainControle = maintenant + 250.0;
            if (obtenirParametres)
            {
                const auto liste = obtenirParametres();
                const auto texte = versJson(liste);
                if (texte != dernierEnvoi)
                {
                    dernierEnvoi = texte;
                    if (!nouveau->envoyer(versJson(messageParametres(liste))))
                        break;
                }
            }
        }

        charges.clear();
        const int attente = juce::jlimit(0, battementMs, static_cast<int>(prochainControle - maintenant));
        ouvert = nouveau->recevoir(attente, charges);
        for (const auto& charge : charges)
        {
            auto message = lireJson(charge.data(), charge.size());
            // Taken here, on the thread that sees the connection end, so that
            // a leader that goes away never leaves the figure asked for.
            if (typeDe(message) == "ecouter")
                demanderEcoute(message["actif"].isBool() && static_cast<bool>(message["actif"]));
            else
                boite->deposer(std::move(message));
        }
    }

    demanderEcoute(false);
    relie = false;
    switch (nouveau->etat())
    {
        case Canal::Etat::mauvaiseTrame:
        case Canal::Etat::envoiEnRetard:
            evites[indice] = toursEvites;
            break;
        case Canal::Etat::fermeParLePair:
            if (nouveau->rienRecu())
                evites[indice] = toursEvites;
            break;
        case Canal::Etat::ouvert:
        case Canal::Etat::interrompu:
            break;
    }

    {
        const std::lock_guard<std::mutex> verrou(verrouConnexion);
        canal = nullptr;
        aEnvoyer.clear();
    }
    // Closed outside the lock.
    nouveau.reset();
}

void Membre::demanderEcoute(bool actif)
{
    if (actif == ecouteDemandee)
        return;
    ecouteDemandee = actif;
    if (surEcoute)
        surEcoute(actif);
}

void Membre::envoyer(const juce::var& message)
{
    if (!relie.load())
        return;
    auto json = versJson(message);
    {
        const std::lock_guard<std::mutex> verrou(verrouConnexion);
        if (canal == nullptr || aEnvoyer.size() >= fileMaximale)
            return;
        aEnvoyer.push_back(std::move(json));
    }
}

void Membre::changerPiste(const juce::String& nom)
{
    {
        const std::lock_guard<std::mutex> verrou(verrouConnexion);
        if (nom == piste)
            return;
        piste = nom;
    }
    envoyer(messagePiste(nom));
}

juce::var Membre::construireBonjour()
{
    juce::String pisteActuelle;
    {
        const std::lock_guard<std::mutex> verrou(verrouConnexion);
        pisteActuelle = piste;
    }

    auto message = creerMessage("bonjour");
    auto* objet = message.getDynamicObject();
    objet->setProperty("id", id);
    objet->setProperty("plugin", plugin);
    objet->setProperty("role", role);
    objet->setProperty("version", version);
    objet->setProperty("piste", pisteActuelle);
    objet->setProperty("logiciel", logiciel);
    objet->setProperty("parametres", obtenirParametres ? obtenirParametres() : juce::var(juce::Array<juce::var>()));
    return message;
}

void Membre::traiterMessage(const juce::var& message)
{
    const auto type = typeDe(message);
    if (type == "regler")
    {
        // "brut" wins over "valeur", even when it cannot be read: a value that
        // is not a number changes nothing.
        const auto parametre = message["parametre"].toString();
        if (message.hasProperty("brut"))
        {
            const auto brut = lireNombre(message["brut"]);
            if (brut && reglerBrut)
                reglerBrut(parametre, versFloat(*brut));
        }
        else
        {
            const auto valeur = lireNombre(message["valeur"]);
            if (valeur && reglerNormalise)
                reglerNormalise(parametre, versFloat(*valeur));
        }
    }
    else if (type != "bienvenue" && surAutreMessage)
    {
        surAutreMessage(message);
    }
}
}  // namespace corvide::reseau
