#pragma once

// Bytes in and out of the audio tools. A source is read at any offset and
// knows its size, so that a header's claims can be weighed against the bytes
// really there. A destination remembers its first failure: once a write, a
// seek or the final flush has failed, every later call fails too, and the
// file is never taken for complete.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace corvide::fichiers
{
class Source
{
public:
    virtual ~Source() = default;
    virtual std::int64_t taille() const = 0;
    // Up to n bytes from `position`: the count read, 0 past the end, -1 on a
    // read error.
    virtual std::int64_t lire(std::int64_t position, void* donnees, std::int64_t n) = 0;
};

// A block of bytes held by someone else (fuzzing, tests).
class SourceMemoire final : public Source
{
public:
    SourceMemoire(const void* donnees, std::size_t taille)
        : octets(static_cast<const char*>(donnees)), n((std::int64_t) taille)
    {}
    std::int64_t taille() const override { return n; }
    std::int64_t lire(std::int64_t position, void* donnees, std::int64_t compte) override;

private:
    const char* octets;
    std::int64_t n;
};

// A file opened for reading; null with the system's reason.
std::unique_ptr<Source> ouvrirSource(const juce::File& fichier, juce::String& erreur);

class Destination
{
public:
    virtual ~Destination() = default;

    // n bytes at the current position, which then moves past them.
    bool ecrire(const void* donnees, std::int64_t n);
    bool placer(std::int64_t position);
    std::int64_t position() const { return curseur; }
    std::int64_t taille() const { return fin; }

    // Everything on the disk, file closed: false if this or anything before
    // it failed.
    bool terminer();

    bool enEchec() const { return echec.isNotEmpty(); }
    const juce::String& raison() const { return echec; }

protected:
    // The writes themselves: n bytes at `position`. False with the reason.
    virtual bool ecrireA(std::int64_t position, const void* donnees, std::int64_t n, juce::String& raison) = 0;
    virtual bool fermer(juce::String& raison) = 0;

private:
    std::int64_t curseur = 0, fin = 0;
    bool terminee = false;
    juce::String echec;
};

// A new file, created here and only here (never an existing one).
std::unique_ptr<Destination> creerFichier(const juce::File& fichier, juce::String& erreur);
}  // namespace corvide::fichiers
