#include "Membre.h"

#include <cfloat>
#include <cmath>

#if JUCE_LINUX || JUCE_BSD
 #include <csignal>
 #include <ctime>
 #include <pthread.h>
#endif

namespace corvide::reseau
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
// Writing to a socket whose peer has gone raises SIGPIPE, which would end the
// host. The signal is held back for the calling thread during the send and
// taken off the thread's pending set if the send raised it.
class SansSigpipe
{
public:
    SansSigpipe()
    {
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t enAttente;
        sigemptyset(&enAttente);
        sigpending(&enAttente);
        dejaEnAttente = sigismember(&enAttente, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &ancien);
    }

    ~SansSigpipe()
    {
        if (!dejaEnAttente)
        {
            sigset_t enAttente;
            sigemptyset(&enAttente);
            sigpending(&enAttente);
            if (sigismember(&enAttente, SIGPIPE) == 1)
            {
                const timespec immediat{0, 0};
                sigtimedwait(&pipe, nullptr, &immediat);
            }
        }
        pthread_sigmask(SIG_SETMASK, &ancien, nullptr);
    }

    SansSigpipe(const SansSigpipe&) = delete;
    SansSigpipe& operator=(const SansSigpipe&) = delete;

private:
    sigset_t pipe;
    sigset_t ancien;
    bool dejaEnAttente = false;
};
#else
struct SansSigpipe
{
};
#endif

// A number from a message, narrowed to 32 bits without overflowing: beyond
// the float range it becomes the largest float of that sign.
float versFloat(const juce::var& v)
{
    const double d = static_cast<double>(v);
    if (std::isnan(d))
        return static_cast<float>(d);
    return static_cast<float>(juce::jlimit(-static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX), d));
}
} // namespace

//==============================================================================
Membre::Connexion::Connexion(Membre& m)
    : juce::InterprocessConnection(m.rappelsSurFilMessages, nombreMagique), membre(&m)
{
}

Membre::Connexion::~Connexion()
{
    // Our own teardown is no loss to report; pending callbacks are cancelled.
    disconnect(-1, Notify::no);
}

void Membre::Connexion::connectionMade() {}

void Membre::Connexion::connectionLost()
{
    perdue = true;
    membre->relie = false;
}

void Membre::Connexion::messageReceived(const juce::MemoryBlock& message)
{
    membre->traiterMessage(lireJson(message.getData(), message.getSize()));
}

//==============================================================================
Membre::Membre(const juce::String& pluginDuMembre, const juce::String& roleDuMembre,
               const juce::String& versionDuMembre)
    : juce::Thread("Reseau Corvide"),
      plugin(pluginDuMembre),
      role(roleDuMembre),
      version(versionDuMembre),
      id(juce::Uuid().toString())
{
}

Membre::~Membre()
{
    signalThreadShouldExit();
    notify();
    stopThread(3000);

    const std::lock_guard<std::mutex> verrou(verrouConnexion);
    connexion.reset();
}

void Membre::run()
{
    while (!threadShouldExit())
    {
        if (relie.load())
        {
            if (obtenirParametres)
            {
                const auto liste = obtenirParametres();
                const auto texte = versJson(liste);
                if (texte != dernierEnvoi)
                {
                    dernierEnvoi = texte;
                    const auto message = versJson(messageParametres(liste));
                    const std::lock_guard<std::mutex> verrou(verrouConnexion);
                    if (connexion != nullptr && relie.load())
                        envoyerTexte(message);
                }
            }
            wait(250);
            continue;
        }

        const int base = portReseau();
        for (int port = base; port < base + nombreDePorts && !threadShouldExit(); ++port)
        {
            auto nouvelle = std::make_unique<Connexion>(*this);
            if (nouvelle->connectToSocket("127.0.0.1", port, 250))
            {
                installer(std::move(nouvelle));
                break;
            }
        }

        if (relie.load())
        {
            const auto bonjour = construireBonjour();
            // An unchanged list is not sent again right after the greeting.
            dernierEnvoi = versJson(bonjour["parametres"]);
            const auto texte = versJson(bonjour);
            const std::lock_guard<std::mutex> verrou(verrouConnexion);
            if (connexion != nullptr)
                envoyerTexte(texte);
        }
        else
        {
            std::unique_ptr<Connexion> morte;
            {
                const std::lock_guard<std::mutex> verrou(verrouConnexion);
                morte = std::move(connexion);
            }
            // Closed outside the lock: closing waits for the connection's reader.
        }

        wait(relie.load() ? 250 : 2000);
    }
}

void Membre::installer(std::unique_ptr<Connexion> nouvelle)
{
    // The previous connection goes first, outside the lock: once it is closed,
    // none of its callbacks can arrive any more and clear the flag set below.
    std::unique_ptr<Connexion> ancienne;
    {
        const std::lock_guard<std::mutex> verrou(verrouConnexion);
        ancienne = std::move(connexion);
    }
    ancienne.reset();

    const std::lock_guard<std::mutex> verrou(verrouConnexion);
    connexion = std::move(nouvelle);
    dernierEnvoi = {};
    relie = true;
    // A connection lost before it was installed has already cleared the flag
    // on the message thread; it must not stay set.
    if (connexion->perdue.load())
        relie = false;
}

void Membre::envoyerTexte(const juce::String& json)
{
    const SansSigpipe sansSigpipe;
    connexion->sendMessage(juce::MemoryBlock(json.toRawUTF8(), json.getNumBytesAsUTF8()));
}

void Membre::envoyer(const juce::var& message)
{
    const auto json = versJson(message);
    const std::lock_guard<std::mutex> verrou(verrouConnexion);
    if (connexion != nullptr && relie.load())
        envoyerTexte(json);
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
        const auto parametre = message["parametre"].toString();
        if (message.hasProperty("brut"))
        {
            if (reglerBrut)
                reglerBrut(parametre, versFloat(message["brut"]));
        }
        else if (reglerNormalise)
        {
            reglerNormalise(parametre, versFloat(message["valeur"]));
        }
    }
    else if (type != "bienvenue" && surAutreMessage)
    {
        surAutreMessage(message);
    }
}
} // namespace corvide::reseau
