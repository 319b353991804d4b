#include "tools/leader/Meneur.h"

#include "network/Canal.h"

#include <deque>

namespace corvide::meneur
{
namespace
{
// Messages waiting for one member; a member that lets more pile up is not
// keeping up, and what else is handed to it is refused.
constexpr size_t fileMaximale = 256;
// How long a connection's thread waits for bytes before it looks at what it
// has to send.
constexpr int battementMs = 40;
}  // namespace

class Meneur::Lien : public juce::Thread
{
public:
    Lien(Meneur& m, int n, std::unique_ptr<juce::StreamingSocket> socket)
        : juce::Thread("Meneur " + juce::String(n)), meneur(m), numero(n), canal(std::move(socket))
    {}

    ~Lien() override
    {
        canal.interrompre();
        stopThread(-1);
    }

    void run() override
    {
        const auto bienvenue = reseau::versJson(reseau::messageBienvenue());
        bool ouvertEncore = canal.envoyer(bienvenue);
        if (meneur.surArrivee)
            meneur.surArrivee(numero);

        std::vector<std::string> charges;
        while (ouvertEncore && !threadShouldExit())
        {
            for (;;)
            {
                juce::String texte;
                {
                    const std::lock_guard<std::mutex> garde(verrouFile);
                    if (file.empty())
                        break;
                    texte = std::move(file.front());
                    file.pop_front();
                }
                if (!canal.envoyer(texte))
                {
                    ouvertEncore = false;
                    break;
                }
            }
            if (!ouvertEncore)
                break;

            charges.clear();
            ouvertEncore = canal.recevoir(battementMs, charges);
            for (const auto& charge : charges)
                if (meneur.surMessage)
                    meneur.surMessage(numero, reseau::texteDe(charge), reseau::lireJson(charge.data(), charge.size()));
        }

        ouvert = false;
        {
            const std::lock_guard<std::mutex> garde(verrouFile);
            file.clear();
        }
        if (meneur.surDepart)
            meneur.surDepart(numero);
        fini = true;
    }

    bool deposer(juce::String texte)
    {
        const std::lock_guard<std::mutex> garde(verrouFile);
        if (!ouvert.load() || file.size() >= fileMaximale)
            return false;
        file.push_back(std::move(texte));
        return true;
    }

    // Under the leader's lock, while the connection is in its map.
    void interrompre() { canal.interrompre(); }

    std::atomic<bool> ouvert{true};
    std::atomic<bool> fini{false};

private:
    Meneur& meneur;
    const int numero;
    reseau::Canal canal;
    std::mutex verrouFile;
    std::deque<juce::String> file;
};

// Accepts members, and frees the connections that have ended.
class Meneur::Accueil : public juce::Thread
{
public:
    Accueil(Meneur& m, juce::StreamingSocket& e) : juce::Thread("Meneur accueil"), meneur(m), ecoute(e) {}

    ~Accueil() override { stopThread(-1); }

    void run() override
    {
        while (!threadShouldExit())
        {
            if (ecoute.waitUntilReady(true, 100) == 1)
                if (auto* socket = ecoute.waitForNextConnection())
                    meneur.accueillir(std::unique_ptr<juce::StreamingSocket>(socket));
            meneur.liberer(false);
        }
    }

private:
    Meneur& meneur;
    juce::StreamingSocket& ecoute;
};

Meneur::Meneur() = default;

Meneur::~Meneur()
{
    arreter();
}

bool Meneur::ecouter(int port)
{
    arreter();
    auto socket = std::make_unique<juce::StreamingSocket>();
    if (!socket->createListener(port, "127.0.0.1"))
        return false;

    ecoute = std::move(socket);
    {
        const std::lock_guard<std::mutex> garde(verrou);
        ouvert = true;
    }
    accueil = std::make_unique<Accueil>(*this, *ecoute);
    accueil->startThread();
    return true;
}

void Meneur::arreter()
{
    {
        const std::lock_guard<std::mutex> garde(verrou);
        ouvert = false;
    }
    // Closing the listener wakes an accept() under way; otherwise the
    // accepting thread waits a tenth of a second at most.
    if (accueil != nullptr)
        accueil->signalThreadShouldExit();
    if (ecoute != nullptr)
        ecoute->close();
    accueil.reset();
    ecoute.reset();
    liberer(true);
}

void Meneur::accueillir(std::unique_ptr<juce::StreamingSocket> socket)
{
    // Connections that have ended make room first.
    liberer(false);

    Lien* lien = nullptr;
    int numero = 0;
    {
        const std::lock_guard<std::mutex> garde(verrou);
        // What reaches the listener while it stops is turned away, and so is
        // a member beyond the cap: its socket closes here.
        if (!ouvert || liens.size() >= membresMax)
            return;
        numero = prochain++;
        auto& place = liens[numero];
        place = std::make_unique<Lien>(*this, numero, std::move(socket));
        lien = place.get();
    }
    // Only this thread and arreter(), once this thread has ended, take
    // connections out of the map, so the pointer stays good.
    if (demarrer(*lien))
        return;

    // A connection whose thread never ran has had no callback: it is closed
    // and freed at once, and the member tries again.
    std::unique_ptr<Lien> perdu;
    {
        const std::lock_guard<std::mutex> garde(verrou);
        const auto trouve = liens.find(numero);
        perdu = std::move(trouve->second);
        liens.erase(trouve);
    }
}

bool Meneur::demarrer(juce::Thread& fil)
{
    return fil.startThread();
}

void Meneur::liberer(bool tous)
{
    std::vector<std::unique_ptr<Lien>> finis;
    {
        const std::lock_guard<std::mutex> garde(verrou);
        for (auto i = liens.begin(); i != liens.end();)
        {
            if (tous || i->second->fini.load())
            {
                i->second->interrompre();
                finis.push_back(std::move(i->second));
                i = liens.erase(i);
            }
            else
            {
                ++i;
            }
        }
    }
    // Outside the lock: a connection's thread may be in a callback that sends.
    finis.clear();
}

bool Meneur::envoyer(int membre, const juce::var& message)
{
    auto texte = reseau::versJson(message);
    const std::lock_guard<std::mutex> garde(verrou);
    const auto trouve = liens.find(membre);
    return trouve != liens.end() && trouve->second->deposer(std::move(texte));
}

bool Meneur::regler(int membre, const juce::String& parametre, double nombre, bool brut)
{
    return envoyer(membre, brut ? reseau::messageReglerBrut(parametre, nombre)
                                : reseau::messageReglerValeur(parametre, nombre));
}

void Meneur::fermer(int membre)
{
    const std::lock_guard<std::mutex> garde(verrou);
    const auto trouve = liens.find(membre);
    if (trouve != liens.end())
        trouve->second->interrompre();
}

std::vector<int> Meneur::membres() const
{
    const std::lock_guard<std::mutex> garde(verrou);
    std::vector<int> ouverts;
    for (const auto& [numero, lien] : liens)
        if (lien->ouvert.load())
            ouverts.push_back(numero);
    return ouverts;
}

size_t Meneur::liensRetenus() const
{
    const std::lock_guard<std::mutex> garde(verrou);
    return liens.size();
}
}  // namespace corvide::meneur
