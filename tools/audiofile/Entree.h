#pragma once

// Reading WAV (RF64 too), AIFF and FLAC files, never trusting a header.
//
// WAV and AIFF headers are walked chunk by chunk without loading any chunk
// but the few fields needed: a chunk the reader does not use is skipped
// whatever size it claims, and a chunk claiming more bytes than the file has
// marks a damaged file. The sound's declared length is weighed against the
// bytes present: a file that holds less is truncated, and says by how much.
// A streamed WAV whose size fields were never filled in (0 or 0xFFFFFFFF) is
// read to the end of the file. FLAC goes through libFLAC directly, so that
// every frame the decoder rejects is seen, with its position; the memory used
// is at most one FLAC frame or one block, whatever the file claims.

#include "tools/audiofile/Flux.h"

#include <cstdint>
#include <memory>

namespace corvide::fichiers
{
struct Description
{
    juce::String format;  // "WAV", "AIFF", "FLAC"
    double frequenceEch = 0.0;
    int canaux = 0;
    int bits = 0;
    bool flottant = false;
    std::int64_t declarees = -1;  // frames the header declares; -1 unknown (a stream)
    std::int64_t presentes = -1;  // frames the file holds; -1 until decoded (FLAC)
};

class Entree
{
public:
    virtual ~Entree() = default;

    // Recognises and checks the header. Null with a one-line reason.
    static std::unique_ptr<Entree> ouvrir(std::unique_ptr<Source> source, juce::String& erreur);

    const Description& description() const { return desc; }

    // Up to n frames into the first samples of canaux[0 .. canaux): the count
    // read, 0 at the end or where the file fails; see echec() then.
    virtual int lire(float* const* canaux, int n) = 0;

    // Frames delivered so far.
    std::int64_t lues() const { return compte; }

    // Empty at a sound end; otherwise why reading stopped early.
    const juce::String& echec() const { return raison; }
    // Whether reading stopped because the file ends there (truncated),
    // rather than at a damaged part in the middle.
    bool finDuFichier() const { return coupe; }

protected:
    Description desc;
    std::int64_t compte = 0;
    juce::String raison;
    bool coupe = false;
};
}  // namespace corvide::fichiers
