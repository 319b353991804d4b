#include "Meneur.h"

namespace corvide::reseau
{
class Meneur::Lien : public juce::InterprocessConnection
{
public:
    Lien(Meneur& m, int n) : juce::InterprocessConnection(false, nombreMagique), meneur(m), numero(n) {}

    ~Lien() override { disconnect(-1, Notify::no); }

    // On the listening thread, before this connection's reader starts.
    void connectionMade() override
    {
        ouvert = true;
        const auto texte = versJson(messageBienvenue());
        sendMessage(juce::MemoryBlock(texte.toRawUTF8(), texte.getNumBytesAsUTF8()));
        if (meneur.surArrivee)
            meneur.surArrivee(numero);
    }

    void connectionLost() override
    {
        ouvert = false;
        if (meneur.surDepart)
            meneur.surDepart(numero);
    }

    void messageReceived(const juce::MemoryBlock& donnees) override
    {
        if (meneur.surMessage)
            meneur.surMessage(numero, donnees.toString(), lireJson(donnees.getData(), donnees.getSize()));
    }

    std::atomic<bool> ouvert{false};

private:
    Meneur& meneur;
    const int numero;
};

class Meneur::Serveur : public juce::InterprocessConnectionServer
{
public:
    explicit Serveur(Meneur& m) : meneur(m) {}
    ~Serveur() override { stop(); }

    juce::InterprocessConnection* createConnectionObject() override { return meneur.nouveauLien(); }

private:
    Meneur& meneur;
};

Meneur::Meneur() : serveur(std::make_unique<Serveur>(*this)) {}

Meneur::~Meneur()
{
    arreter();
}

bool Meneur::ecouter(int port)
{
    arreter();
    {
        const std::lock_guard<std::mutex> garde(verrou);
        ouvert = true;
    }
    if (serveur->beginWaitingForSocket(port, "127.0.0.1"))
        return true;

    const std::lock_guard<std::mutex> garde(verrou);
    ouvert = false;
    return false;
}

void Meneur::arreter()
{
    {
        const std::lock_guard<std::mutex> garde(verrou);
        ouvert = false;
    }
    serveur->stop();

    // Closed outside the lock: closing waits for each connection's reader,
    // which may be inside a callback.
    std::map<int, std::unique_ptr<Lien>> fermes;
    {
        const std::lock_guard<std::mutex> garde(verrou);
        fermes.swap(liens);
    }
    for (auto& [numero, lien] : fermes)
        lien->disconnect();
}

Meneur::Lien* Meneur::nouveauLien()
{
    const std::lock_guard<std::mutex> garde(verrou);
    // What reaches the listener while it stops is turned away.
    if (!ouvert)
        return nullptr;
    const int numero = prochain++;
    auto& lien = liens[numero];
    lien = std::make_unique<Lien>(*this, numero);
    return lien.get();
}

bool Meneur::envoyer(int membre, const juce::var& message)
{
    const auto texte = versJson(message);
    const std::lock_guard<std::mutex> garde(verrou);
    const auto trouve = liens.find(membre);
    if (trouve == liens.end() || !trouve->second->ouvert.load())
        return false;
    return trouve->second->sendMessage(juce::MemoryBlock(texte.toRawUTF8(), texte.getNumBytesAsUTF8()));
}

void Meneur::fermer(int membre)
{
    // Connections are only destroyed by arreter(), from the thread that
    // drives this leader, so the pointer stays good outside the lock.
    Lien* lien = nullptr;
    {
        const std::lock_guard<std::mutex> garde(verrou);
        const auto trouve = liens.find(membre);
        if (trouve != liens.end())
            lien = trouve->second.get();
    }
    if (lien != nullptr)
        lien->disconnect();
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
} // namespace corvide::reseau
