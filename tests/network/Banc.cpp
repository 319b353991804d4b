/*
 * Helpers shared by the network tests. basePorts picks, once per process, a loopback port range
 * that is free and publishes it in CORVIDE_PORT_ESSAI. attendre and patienter wait while running
 * the message loop, so message-thread callbacks fire meanwhile. Ecoute records every message its
 * leader receives under a mutex, for tests to filter and wait on. PairBrut is a raw peer on one
 * socket that reads and writes frames with an 8-byte header, a magic word then a length, both
 * little-endian.
 */
#include "Banc.h"

#include <cstdlib>

namespace ombrelle::essais
{
namespace
{
// Each listener closes at the end of its pass, so the range is only known to have been free when
// checked; the first port already taken ends the check.
bool plageLibre(int base)
{
    for (int i = 0; i < corvide::reseau::nombreDePorts; ++i)
    {
        juce::StreamingSocket essai;
        if (!essai.createListener(base + i, "127.0.0.1"))
            return false;
    }
    return true;
}

void definirPort(int base)
{
    const auto texte = juce::String(base);
#ifdef _WIN32
    _putenv_s("CORVIDE_PORT_ESSAI", texte.toRawUTF8());
#else
    // The last argument, 1, overwrites any value already set.
    setenv("CORVIDE_PORT_ESSAI", texte.toRawUTF8(), 1);
#endif
}
} // namespace

int basePorts()
{
    // A function-local static, so the search runs once and every later call returns the same base,
    // or -1 if 500 tries all failed.
    static const int base = [] {
        juce::Random aleatoire;
        for (int essai = 0; essai < 500; ++essai)
        {
            // nextInt(40000) gives 0 to 39999, so bases run from 20000 to 59999.
            const int candidat = 20000 + aleatoire.nextInt(40000);
            if (plageLibre(candidat))
            {
                definirPort(candidat);
                return candidat;
            }
        }
        return -1;
    }();
    return base;
}

bool attendre(const std::function<bool()>& condition, int ms)
{
    const double fin = juce::Time::getMillisecondCounterHiRes() + ms;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= fin)
            return condition();
        // Dispatches messages for up to 5 ms per pass instead of sleeping.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

void patienter(int ms)
{
    // The condition is never true, so this waits the full time while still dispatching messages.
    attendre([] { return false; }, ms);
}

juce::var objet(std::initializer_list<std::pair<const char*, juce::var>> membres)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [nom, valeur] : membres)
        o->setProperty(nom, valeur);
    return juce::var(o);
}

//==============================================================================
Ecoute::Ecoute()
{
    // The callback appends under the same mutex that recus takes, so reads never see the list
    // mid-change.
    meneur.surMessage = [this](int membre, const juce::String& texte, const juce::var& message) {
        const std::lock_guard<std::mutex> garde(verrou);
        liste.push_back({membre, texte, message});
    };
}

Ecoute::~Ecoute()
{
    // No callback may arrive once the record is gone.
    meneur.arreter();
}

std::vector<Recu> Ecoute::recus(const juce::String& type) const
{
    const std::lock_guard<std::mutex> garde(verrou);
    std::vector<Recu> choisis;
    for (const auto& recu : liste)
        if (type.isEmpty() || corvide::reseau::typeDe(recu.message) == type)
            choisis.push_back(recu);
    return choisis;
}

std::optional<Recu> Ecoute::attendreMessage(const juce::String& type, int ms, int n) const
{
    if (!attendre([&] { return compter(type) >= n; }, ms))
        return std::nullopt;
    // n counts from 1: the n-th message of that type in arrival order.
    return recus(type)[static_cast<size_t>(n - 1)];
}

//==============================================================================
bool PairBrut::ecouter(int port)
{
    return ecoute.createListener(port, "127.0.0.1");
}

bool PairBrut::accepter(int ms)
{
    // waitUntilReady returns 1 only when a connection is ready; a time-out or an error both give
    // false.
    if (ecoute.waitUntilReady(true, ms) != 1)
        return false;
    // Takes ownership of the accepted socket, dropping any earlier client.
    client.reset(ecoute.waitForNextConnection());
    return client != nullptr;
}

std::optional<juce::MemoryBlock> PairBrut::lire(size_t n, int ms)
{
    if (client == nullptr)
        return std::nullopt;

    juce::MemoryBlock octets(n);
    size_t lus = 0;
    const double fin = juce::Time::getMillisecondCounterHiRes() + ms;
    while (lus < n)
    {
        // The time left is recomputed on each pass, so partial reads together never wait past ms.
        const int reste = static_cast<int>(fin - juce::Time::getMillisecondCounterHiRes());
        if (reste <= 0 || client->waitUntilReady(true, reste) != 1)
            return std::nullopt;
        // Returns whatever has arrived; r of 0 or less means the peer closed or the read failed.
        const int r = client->read(static_cast<char*>(octets.getData()) + lus, static_cast<int>(n - lus), false);
        if (r <= 0)
            return std::nullopt;
        lus += static_cast<size_t>(r);
    }
    return octets;
}

std::optional<std::pair<juce::MemoryBlock, juce::MemoryBlock>> PairBrut::lireTrame(int ms)
{
    const auto tete = lire(8, ms);
    if (!tete)
        return std::nullopt;
    // The length word sits at bytes 4 to 7; read as signed, so a length of zero or with the top
    // bit set gives an empty payload without reading further.
    const auto longueur = static_cast<juce::int32>(
        juce::ByteOrder::littleEndianInt(static_cast<const char*>(tete->getData()) + 4));
    if (longueur <= 0)
        return std::make_pair(*tete, juce::MemoryBlock());
    const auto charge = lire(static_cast<size_t>(longueur), ms);
    if (!charge)
        return std::nullopt;
    return std::make_pair(*tete, *charge);
}

bool PairBrut::ecrire(const juce::MemoryBlock& octets)
{
    return client != nullptr
        && client->write(octets.getData(), static_cast<int>(octets.getSize())) == static_cast<int>(octets.getSize());
}

juce::MemoryBlock PairBrut::entete(juce::uint32 magique, juce::int32 longueur)
{
    juce::MemoryBlock octets(8);
    // Stored little-endian on any host, matching how lireTrame reads the length.
    const juce::uint32 mots[2] = {juce::ByteOrder::swapIfBigEndian(magique),
                                  juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(longueur))};
    octets.copyFrom(mots, 0, sizeof(mots));
    return octets;
}

juce::MemoryBlock PairBrut::trame(const juce::String& texte, juce::uint32 magique)
{
    // The length is in UTF-8 bytes, not characters: "é" counts 2.
    const auto taille = texte.getNumBytesAsUTF8();
    auto octets = entete(magique, static_cast<juce::int32>(taille));
    octets.append(texte.toRawUTF8(), taille);
    return octets;
}
} // namespace ombrelle::essais
