#if defined(_WIN32)
// WSAPoll came with Vista.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <winsock2.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include "network/Prise.h"

namespace corvide::reseau::prise
{
namespace
{
#if defined(_WIN32)
using Poignee = SOCKET;
using Longueur = int;
bool bloquerait()
{
    const int erreur = WSAGetLastError();
    return erreur == WSAEWOULDBLOCK || erreur == WSAEINTR;
}
constexpr int sansSignal = 0;
#else
using Poignee = int;
using Longueur = size_t;
bool bloquerait()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
#ifdef MSG_NOSIGNAL
// Writing to a socket whose peer has gone must not raise SIGPIPE, which would
// end the host, or the console.
constexpr int sansSignal = MSG_NOSIGNAL;
#else
constexpr int sansSignal = 0;
#endif
#endif

Poignee poignee(const juce::StreamingSocket& s)
{
    return static_cast<Poignee>(s.getRawSocketHandle());
}
}  // namespace

void rendreNonBloquante(const juce::StreamingSocket& socket)
{
    const auto p = poignee(socket);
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

long lire(const juce::StreamingSocket& socket, char* octets, size_t taille)
{
    const auto n = ::recv(poignee(socket), octets, static_cast<Longueur>(taille), 0);
    if (n > 0)
        return static_cast<long>(n);
    if (n == 0)
        return finDuPair;
    return bloquerait() ? rienPourLInstant : rompue;
}

long ecrire(const juce::StreamingSocket& socket, const char* octets, size_t taille)
{
    const auto n = ::send(poignee(socket), octets, static_cast<Longueur>(taille), sansSignal);
    if (n >= 0)
        return static_cast<long>(n);
    return bloquerait() ? 0 : rompue;
}

void finirEcriture(const juce::StreamingSocket& socket)
{
#if defined(_WIN32)
    ::shutdown(poignee(socket), SD_SEND);
#else
    ::shutdown(poignee(socket), SHUT_WR);
#endif
}

void interrompre(const juce::StreamingSocket& socket)
{
#if defined(_WIN32)
    ::shutdown(poignee(socket), SD_BOTH);
#else
    ::shutdown(poignee(socket), SHUT_RDWR);
#endif
}

void attendre(std::vector<Attente>& attentes, int ms)
{
#if defined(_WIN32)
    std::vector<WSAPOLLFD> liste(attentes.size());
#else
    std::vector<pollfd> liste(attentes.size());
#endif
    for (size_t i = 0; i < attentes.size(); ++i)
    {
        liste[i].fd = poignee(*attentes[i].socket);
        liste[i].events = static_cast<short>(attentes[i].pourEcrire ? POLLOUT : POLLIN);
        liste[i].revents = 0;
    }
#if defined(_WIN32)
    const int pretes = liste.empty() ? (Sleep(static_cast<DWORD>(ms)), 0)
                                     : WSAPoll(liste.data(), static_cast<ULONG>(liste.size()), ms);
#else
    const int pretes = ::poll(liste.data(), static_cast<nfds_t>(liste.size()), ms);
#endif
    for (size_t i = 0; i < attentes.size(); ++i)
        // An error or the peer's end counts as ready: the next read or write
        // finds out which.
        attentes[i].prete = pretes > 0 && liste[i].revents != 0;
}
}  // namespace corvide::reseau::prise
