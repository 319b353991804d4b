#pragma once

// The system's sockets: the few calls that differ between POSIX and Windows
// sockets, in this one place, for the network's channel and the console's
// server. The sockets themselves are JUCE's (listening, accepting, closing);
// what JUCE does not offer is waiting on many at once, and reading and writing
// without ever blocking.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace corvide::reseau::prise
{
// Makes a socket never block in a read, a write or an accept.
void rendreNonBloquante(const juce::StreamingSocket& socket);

// What one read gave: a count of bytes (above 0), the peer's end, nothing
// yet, or a broken connection.
inline constexpr long finDuPair = 0;
inline constexpr long rienPourLInstant = -1;
inline constexpr long rompue = -2;

long lire(const juce::StreamingSocket& socket, char* octets, size_t taille);

// Writes what the socket takes now: a count of bytes (0 when it takes none
// yet), or rompue. Never raises SIGPIPE.
long ecrire(const juce::StreamingSocket& socket, const char* octets, size_t taille);

// Ends the writing side, so that the peer reads the end of the reply.
void finirEcriture(const juce::StreamingSocket& socket);

// Ends both sides: a thread waiting on the socket wakes at once.
void interrompre(const juce::StreamingSocket& socket);

struct Attente
{
    const juce::StreamingSocket* socket = nullptr;
    bool pourEcrire = false;
    bool prete = false;  // set on return: readable (or ended), or writable
};

// Waits up to `ms` for any of them; sets each one's `prete`.
void attendre(std::vector<Attente>& attentes, int ms);
}  // namespace corvide::reseau::prise
