#pragma once

// One end of a connection of the instance network, for the member and the
// leader alike: frames cut from the byte stream with no more memory than one
// frame of the network's size needs, and sends that never wait long on a peer
// that does not read. One thread owns a channel; only interrompre() may be
// called from another.

#include "network/Reseau.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace corvide::reseau
{
// Cuts a connection's byte stream into payloads (frame header: the magic
// number, then the payload length, signed 32-bit little-endian).
class LecteurTrames
{
public:
    // Takes the bytes that arrived and adds each payload they complete to
    // `charges`. A length of 0 or below delivers nothing and the next header
    // follows. False, for good, once the stream is bad: a wrong magic number,
    // or a length above longueurMaximale, of which nothing is allocated.
    bool ajouter(const char* octets, size_t taille, std::vector<std::string>& charges);

    bool estMauvais() const noexcept { return mauvais; }

private:
    unsigned char entete[8] = {};
    size_t dansEntete = 0;
    size_t attendu = 0;  // bytes of the payload under way; 0 between frames
    std::string charge;
    bool mauvais = false;
};

class Canal
{
public:
    enum class Etat
    {
        ouvert,
        fermeParLePair,  // the peer closed, or the connection broke
        mauvaiseTrame,   // wrong magic number, too long, or nested too deep
        envoiEnRetard,   // the peer did not take a frame within delaiEnvoiMs
        interrompu       // interrompre() was called
    };

    // Takes a connected socket; the channel then owns it.
    explicit Canal(std::unique_ptr<juce::StreamingSocket> socket);
    ~Canal();

    // Sends one message as one frame, header and payload together. Waits at
    // most delaiEnvoiMs for the peer to take it; when it has not, the channel
    // is done (envoiEnRetard). False once the channel is not open.
    bool envoyer(const juce::String& json);

    // Waits up to `ms` for bytes, reads what has come and adds the payloads
    // it completes to `charges`. A payload nested deeper than
    // profondeurMaximale ends the channel as a bad frame. False once the
    // channel is not open; payloads completed before the end are still given.
    bool recevoir(int ms, std::vector<std::string>& charges);

    Etat etat() const noexcept { return etatActuel.load(); }

    // True while the peer has sent not a single byte.
    bool rienRecu() const noexcept { return !octetsRecus; }

    // From any thread, while the channel exists: wakes a wait or a send at
    // once and ends the channel.
    void interrompre();

private:
    void finir(Etat e);

    std::unique_ptr<juce::StreamingSocket> socket;
    LecteurTrames lecteur;
    std::vector<char> tampon;
    std::atomic<Etat> etatActuel{Etat::ouvert};
    bool octetsRecus = false;

    JUCE_DECLARE_NON_COPYABLE(Canal)
};

// The text of a payload: "" when it is not strict UTF-8.
juce::String texteDe(const std::string& charge);
}  // namespace corvide::reseau
