#if defined(_WIN32)
#include <winsock2.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#endif

#include "network/Canal.h"

#include "network/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvide::reseau
{
namespace
{
#if defined(_WIN32)
using Poignee = SOCKET;
using Longueur = int;
bool bloquerait()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
bool interrompuParSignal()
{
    return WSAGetLastError() == WSAEINTR;
}
constexpr int sansSignal = 0;
#else
using Poignee = int;
using Longueur = size_t;
bool bloquerait()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}
bool interrompuParSignal()
{
    return errno == EINTR;
}
#ifdef MSG_NOSIGNAL
// Writing to a socket whose peer has gone must not raise SIGPIPE, which would
// end the host.
constexpr int sansSignal = MSG_NOSIGNAL;
#else
constexpr int sansSignal = 0;
#endif
#endif

Poignee poignee(const juce::StreamingSocket& s)
{
    return static_cast<Poignee>(s.getRawSocketHandle());
}

// The channel waits with select() and never in a send or a receive.
void rendreNonBloquant(Poignee p)
{
#if defined(_WIN32)
    u_long oui = 1;
    // The SDK's FIONBIO is an unsigned constant above LONG_MAX, while the
    // call takes a long: the same bits, said explicitly.
    ioctlsocket(p, static_cast<long>(FIONBIO), &oui);
#else
    const int drapeaux = fcntl(p, F_GETFL, 0);
    if (drapeaux != -1)
        fcntl(p, F_SETFL, drapeaux | O_NONBLOCK);
#ifdef SO_NOSIGPIPE
    int oui = 1;
    setsockopt(p, SOL_SOCKET, SO_NOSIGPIPE, &oui, sizeof(oui));
#endif
#endif
}

// At most this much is read per call, so that a peer that floods the channel
// cannot keep its owner from sending.
constexpr size_t tailleLecture = 65536;
constexpr int lecturesParAppel = 16;
}  // namespace

//==============================================================================
bool LecteurTrames::ajouter(const char* octets, size_t taille, std::vector<std::string>& charges)
{
    size_t i = 0;
    while (!mauvais && i < taille)
    {
        if (attendu == 0)
        {
            const size_t pris = std::min(sizeof(entete) - dansEntete, taille - i);
            std::memcpy(entete + dansEntete, octets + i, pris);
            dansEntete += pris;
            i += pris;
            if (dansEntete < sizeof(entete))
                break;
            dansEntete = 0;

            const auto magique = juce::ByteOrder::littleEndianInt(entete);
            const auto longueur = static_cast<juce::int32>(juce::ByteOrder::littleEndianInt(entete + 4));
            if (magique != nombreMagique || longueur > longueurMaximale)
                mauvais = true;
            else if (longueur > 0)
            {
                attendu = static_cast<size_t>(longueur);
                charge.clear();
                // Grows with the bytes that really arrive, not with the
                // announcement.
                charge.reserve(std::min(attendu, tailleLecture));
            }
            continue;
        }

        const size_t pris = std::min(attendu - charge.size(), taille - i);
        charge.append(octets + i, pris);
        i += pris;
        if (charge.size() == attendu)
        {
            charges.push_back(std::move(charge));
            charge = {};
            attendu = 0;
        }
    }
    return !mauvais;
}

//==============================================================================
Canal::Canal(std::unique_ptr<juce::StreamingSocket> s) : socket(std::move(s)), tampon(tailleLecture)
{
    jassert(socket != nullptr);
    rendreNonBloquant(poignee(*socket));
}

Canal::~Canal() = default;

void Canal::finir(Etat e)
{
    auto attendu = Etat::ouvert;
    etatActuel.compare_exchange_strong(attendu, e);
}

void Canal::interrompre()
{
    finir(Etat::interrompu);
    // Shutting the socket down, unlike closing it, leaves its handle valid
    // for the owner's thread, and wakes that thread's select() at once.
#if defined(_WIN32)
    ::shutdown(poignee(*socket), SD_BOTH);
#else
    ::shutdown(poignee(*socket), SHUT_RDWR);
#endif
}

bool Canal::envoyer(const juce::String& json)
{
    if (etat() != Etat::ouvert)
        return false;

    const auto taille = json.getNumBytesAsUTF8();
    // A peer would refuse it as a bad frame; it is not sent.
    if (taille > static_cast<size_t>(longueurMaximale))
        return true;

    juce::MemoryBlock trame(8 + taille);
    auto* octets = static_cast<char*>(trame.getData());
    const juce::uint32 tete[2] = {juce::ByteOrder::swapIfBigEndian(nombreMagique),
                                  juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(taille))};
    std::memcpy(octets, tete, sizeof(tete));
    std::memcpy(octets + 8, json.toRawUTF8(), taille);

    const double fin = juce::Time::getMillisecondCounterHiRes() + delaiEnvoiMs;
    size_t envoyes = 0;
    while (envoyes < trame.getSize())
    {
        if (etat() != Etat::ouvert)
            return false;
        const auto n =
            ::send(poignee(*socket), octets + envoyes, static_cast<Longueur>(trame.getSize() - envoyes), sansSignal);
        if (n > 0)
        {
            envoyes += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && interrompuParSignal())
            continue;
        if (n < 0 && bloquerait())
        {
            const double reste = fin - juce::Time::getMillisecondCounterHiRes();
            if (reste <= 0.0)
            {
                finir(Etat::envoiEnRetard);
                return false;
            }
            if (socket->waitUntilReady(false, static_cast<int>(std::ceil(reste))) >= 0)
                continue;
        }
        finir(Etat::fermeParLePair);
        return false;
    }
    return true;
}

bool Canal::recevoir(int ms, std::vector<std::string>& charges)
{
    if (etat() != Etat::ouvert)
        return false;

    const int pret = socket->waitUntilReady(true, ms);
    if (pret < 0)
    {
        finir(Etat::fermeParLePair);
        return false;
    }
    if (pret == 0)
        return etat() == Etat::ouvert;

    const size_t avant = charges.size();
    for (int lecture = 0; lecture < lecturesParAppel && etat() == Etat::ouvert; ++lecture)
    {
        const auto n = ::recv(poignee(*socket), tampon.data(), static_cast<Longueur>(tampon.size()), 0);
        if (n > 0)
        {
            octetsRecus = true;
            if (!lecteur.ajouter(tampon.data(), static_cast<size_t>(n), charges))
                finir(Etat::mauvaiseTrame);
            continue;
        }
        if (n < 0 && interrompuParSignal())
            continue;
        if (n < 0 && bloquerait())
            break;
        finir(Etat::fermeParLePair);
    }

    // A payload nested too deep ends the channel like a bad header; those
    // before it stand.
    for (size_t i = avant; i < charges.size(); ++i)
    {
        if (profondeurJson(charges[i].data(), charges[i].size()) > profondeurMaximale)
        {
            charges.resize(i);
            finir(Etat::mauvaiseTrame);
            break;
        }
    }
    return etat() == Etat::ouvert;
}

juce::String texteDe(const std::string& charge)
{
    if (!utf8Valide(charge.data(), charge.size()))
        return {};
    return juce::String::fromUTF8(charge.data(), static_cast<int>(charge.size()));
}
}  // namespace corvide::reseau
