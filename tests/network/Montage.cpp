/*
 * Test helpers for the network tests: they pick a free port range once per process and publish it
 * through the environment, poll conditions while pumping the message loop, read process memory
 * figures, and tune raw sockets. Ecoute wraps a leader and records each message it reports, under
 * a mutex, so a test can wait for the nth message of a type. PairBrut drives one raw socket and
 * builds, reads and writes frames: an 8-byte little-endian header (magic word, then a signed
 * 32-bit length) followed by the UTF-8 payload.
 */
#include "tests/network/Montage.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace corvide::essais
{
namespace
{
// Each probe listener is closed at the end of its iteration, so the range is only known free at
// the moment it was probed; one port that cannot be bound rejects the whole base.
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

// The variable is overwritten, so code that reads the port from the environment sees this base
// only if it reads after this call.
void definirPort(int base)
{
    const auto texte = juce::String(base);
#ifdef _WIN32
    _putenv_s("CORVIDE_PORT_ESSAI", texte.toRawUTF8());
#else
    setenv("CORVIDE_PORT_ESSAI", texte.toRawUTF8(), 1);
#endif
}
}  // namespace

int basePorts()
{
    // The static lambda runs once per process, so every caller gets the same base; candidates lie
    // in 20000..59999, and after 500 busy ones it returns -1, which the tests' ASSERT_GT(base,
    // 1024) turns into a failure.
    static const int base = [] {
        juce::Random aleatoire;
        for (int essai = 0; essai < 500; ++essai)
        {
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
        // The condition is checked once more at the deadline so a change made during the last
        // dispatch still counts.
        if (juce::Time::getMillisecondCounterHiRes() >= fin)
            return condition();
        // Pumping the message loop lets callbacks posted to the message thread run while the test
        // waits.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

void patienter(int ms)
{
    // The condition is never true, so this always waits the full delay.
    attendre([] { return false; }, ms);
}

// Where the memory cannot be read, a test that measures it fails: a check
// that skips itself would pass without measuring anything.
long memoireResidenteKo()
{
#ifdef __linux__
    std::ifstream statm("/proc/self/statm");
    long pages = 0, residentes = -1;
    const long page = sysconf(_SC_PAGESIZE);
    // The second field of statm is resident pages: 3000 pages of 4096 bytes give 3000 × 4 = 12000
    // KB.
    if (statm >> pages >> residentes && residentes > 0 && page > 0)
        return residentes * (page / 1024);
#endif
    ADD_FAILURE() << "the resident memory cannot be read (/proc/self/statm)";
    return -1;
}

long memoireCreteKo()
{
#ifndef _WIN32
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0 && usage.ru_maxrss > 0)
        return usage.ru_maxrss;  // kibibytes on Linux
#endif
    ADD_FAILURE() << "the peak resident memory cannot be read (getrusage)";
    return -1;
}

void oublierCrete()
{
#ifdef __linux__
    // Writing 5 asks the kernel to reset the process's peak resident size, so a later peak
    // reflects only what follows.
    std::ofstream("/proc/self/clear_refs") << "5";
#endif
}

void reduireTampons(juce::StreamingSocket& socket, int octets)
{
#ifndef _WIN32
    // Small buffers make a peer that does not read fill up quickly, so the other side's sends back
    // up soon; on Windows nothing is changed.
    setsockopt(socket.getRawSocketHandle(), SOL_SOCKET, SO_RCVBUF, &octets, sizeof(octets));
    setsockopt(socket.getRawSocketHandle(), SOL_SOCKET, SO_SNDBUF, &octets, sizeof(octets));
#else
    juce::ignoreUnused(socket, octets);
#endif
}

int octetsEnAttente(juce::StreamingSocket& socket)
{
    int n = 0;
#ifndef _WIN32
    // If the ioctl fails, or on Windows, the count stays 0.
    ioctl(socket.getRawSocketHandle(), FIONREAD, &n);
#else
    juce::ignoreUnused(socket);
#endif
    return n;
}

juce::var objet(std::initializer_list<std::pair<const char*, juce::var>> membres)
{
    auto* o = new juce::DynamicObject();
    // Properties keep the order given, which fixes the order of members in the JSON text.
    for (const auto& [nom, valeur] : membres)
        o->setProperty(nom, valeur);
    return juce::var(o);
}

//==============================================================================
Ecoute::Ecoute()
{
    // The callback can run on a thread other than the test's, hence the mutex that recus also
    // takes.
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
    // n counts from 1: n = 2 waits until two messages of the type have arrived and returns the
    // second.
    if (!attendre([&] { return compter(type) >= n; }, ms))
        return std::nullopt;
    return recus(type)[static_cast<size_t>(n - 1)];
}

//==============================================================================
bool PairBrut::ecouter(int port)
{
    return ecoute.createListener(port, "127.0.0.1");
}

bool PairBrut::accepter(int ms)
{
    // The call returns false on timeout or error, before any accept is attempted.
    if (ecoute.waitUntilReady(true, ms) != 1)
        return false;
    client.reset(ecoute.waitForNextConnection());
    return client != nullptr;
}

std::optional<juce::MemoryBlock> PairBrut::lire(size_t n, int ms)
{
    if (client == nullptr)
        return std::nullopt;

    juce::MemoryBlock octets(n);
    size_t lus = 0;
    // One deadline covers all reads, so ms bounds the whole read; a timeout or a closed peer
    // returns nothing and drops the bytes already read.
    const double fin = juce::Time::getMillisecondCounterHiRes() + ms;
    while (lus < n)
    {
        const int reste = static_cast<int>(fin - juce::Time::getMillisecondCounterHiRes());
        if (reste <= 0 || client->waitUntilReady(true, reste) != 1)
            return std::nullopt;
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
    const auto longueur =
        static_cast<juce::int32>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(tete->getData()) + 4));
    // A zero or negative length, such as -8, returns the header with an empty payload and reads no
    // further.
    if (longueur <= 0)
        return std::make_pair(*tete, juce::MemoryBlock());
    const auto charge = lire(static_cast<size_t>(longueur), ms);
    if (!charge)
        return std::nullopt;
    return std::make_pair(*tete, *charge);
}

bool PairBrut::ecrire(const juce::MemoryBlock& octets)
{
    if (client == nullptr)
        return false;
    // The socket may have been left non-blocking by a read: a write can take
    // part of the bytes.
    size_t ecrits = 0;
    while (ecrits < octets.getSize())
    {
        if (client->waitUntilReady(false, 10000) != 1)
            return false;
        const int n = client->write(static_cast<const char*>(octets.getData()) + ecrits,
                                    static_cast<int>(octets.getSize() - ecrits));
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return false;
        ecrits += static_cast<size_t>(n);
    }
    return true;
}

juce::MemoryBlock PairBrut::entete(juce::uint32 magique, juce::int32 longueur)
{
    juce::MemoryBlock octets(8);
    // A negative length is stored as its unsigned bit pattern and reads back as the same signed
    // value.
    const juce::uint32 mots[2] = {juce::ByteOrder::swapIfBigEndian(magique),
                                  juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(longueur))};
    octets.copyFrom(mots, 0, sizeof(mots));
    return octets;
}

juce::MemoryBlock PairBrut::suite(std::initializer_list<juce::MemoryBlock> morceaux)
{
    juce::MemoryBlock tout;
    for (const auto& m : morceaux)
        tout.append(m.getData(), m.getSize());
    return tout;
}

juce::MemoryBlock PairBrut::trame(const juce::String& texte, juce::uint32 magique)
{
    // The length is the UTF-8 byte count, not the character count: "é" counts 2.
    const auto taille = texte.getNumBytesAsUTF8();
    auto octets = entete(magique, static_cast<juce::int32>(taille));
    octets.append(texte.toRawUTF8(), taille);
    return octets;
}
}  // namespace corvide::essais
