/*
 * Adapts a Destination to libsndfile's virtual I/O so that WAV, AIFF and FLAC are written through
 * it. ouvrir maps the format and depth to a libsndfile type with sousFormat, opens a SNDFILE over
 * the Destination and writes the header. ecrire interleaves each block of channel buffers and
 * hands it over as floats, or as integers rounded, clipped and left-justified. fermer closes the
 * SNDFILE, which rewrites the header. Each step also asks Destination::enEchec, because a failure
 * inside the callbacks shows up only there.
 */
#include "tools/audiofile/Ecriture.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>

namespace corvide::fichiers
{
namespace
{
Destination& dest(void* d)
{
    return *static_cast<Destination*>(d);
}

sf_count_t vioLongueur(void* d)
{
    return dest(d).taille();
}

// SEEK_CUR counts from the current position, SEEK_END from the size, and anything else from 0. For
// example, SEEK_END with -4 on a 100-byte destination asks placer(96). The result is the new
// position, or -1 when placer refuses.
sf_count_t vioPlacer(sf_count_t decalage, int depuis, void* d)
{
    auto& x = dest(d);
    const sf_count_t base = depuis == SEEK_CUR ? x.position() : depuis == SEEK_END ? x.taille() : 0;
    return x.placer(base + decalage) ? x.position() : -1;
}

sf_count_t vioLire(void*, sf_count_t, void*)
{
    return 0;  // a file being written is never read back
}

// Returning 0 tells libsndfile that nothing was written; the failure itself stays recorded in the
// Destination.
sf_count_t vioEcrire(const void* p, sf_count_t n, void* d)
{
    return dest(d).ecrire(p, n) ? n : 0;
}

sf_count_t vioPosition(void* d)
{
    return dest(d).position();
}

// Returns 0 when the format has no such subtype. Float exists only in WAV, at 32 or 64 bits. 8-bit
// samples are unsigned in WAV and signed in AIFF. 32-bit integers are refused for FLAC.
int sousFormat(const juce::String& format, int bits, bool flottant)
{
    if (flottant)
        return format == "WAV" ? (bits == 32 ? SF_FORMAT_FLOAT : bits == 64 ? SF_FORMAT_DOUBLE : 0) : 0;
    switch (bits)
    {
        case 8:
            return format == "WAV" ? SF_FORMAT_PCM_U8 : format == "AIFF" ? SF_FORMAT_PCM_S8 : 0;
        case 16:
            return SF_FORMAT_PCM_16;
        case 24:
            return SF_FORMAT_PCM_24;
        case 32:
            return format == "FLAC" ? 0 : SF_FORMAT_PCM_32;
        default:
            return 0;
    }
}
}  // namespace

juce::String formatPourExtension(const juce::String& extension)
{
    // A leading dot is dropped and case is ignored, so ".WAV" and "wav" both give "WAV".
    const auto e = extension.trimCharactersAtStart(".").toLowerCase();
    if (e == "wav")
        return "WAV";
    if (e == "aif" || e == "aiff")
        return "AIFF";
    if (e == "flac")
        return "FLAC";
    return {};
}

bool profondeurPossible(const juce::String& format, int bits, bool flottant)
{
    // FLAC as the renderer always wrote it: 16 and 24 bit.
    if (format == "FLAC" && bits == 8)
        return false;
    return sousFormat(format, bits, flottant) != 0;
}

juce::String profondeursPossibles(const juce::String& format)
{
    // Any format other than WAV and AIFF gets the FLAC list.
    if (format == "WAV")
        return "8, 16, 24, 32 bit, 32 and 64 as float";
    if (format == "AIFF")
        return "8, 16, 24, 32 bit";
    return "16, 24 bit";
}

// Covers a writer that was never closed with fermer; here the result of sf_close is not seen.
EcrivainAudio::~EcrivainAudio()
{
    if (fichier != nullptr)
        sf_close(static_cast<SNDFILE*>(fichier));
}

std::unique_ptr<EcrivainAudio> EcrivainAudio::ouvrir(Destination& destination, const juce::String& format,
                                                     int frequenceEch, int nc, int b, bool f, juce::String& erreur)
{
    const int sous = sousFormat(format, b, f);
    // An unknown format name gives type 0, and an unsupported depth gives sous 0; both lead to the
    // same refusal.
    const int type = format == "WAV"    ? SF_FORMAT_WAV
                     : format == "AIFF" ? SF_FORMAT_AIFF
                     : format == "FLAC" ? SF_FORMAT_FLAC
                                        : 0;
    if (sous == 0 || type == 0 || !profondeurPossible(format, b, f))
    {
        erreur = format + " cannot keep " + juce::String(b) + "-bit " + (f ? "float " : "") + "samples";
        return nullptr;
    }
    // The constructor is private, so the object is built with new rather than std::make_unique.
    std::unique_ptr<EcrivainAudio> e(new EcrivainAudio(destination));
    e->canaux = nc;
    e->bits = b;
    e->flottant = f;

    // One static callback table serves every writer. The Destination itself is the user pointer
    // that libsndfile passes back to each callback.
    static SF_VIRTUAL_IO es{vioLongueur, vioPlacer, vioLire, vioEcrire, vioPosition};
    SF_INFO info{};
    info.samplerate = frequenceEch;
    info.channels = nc;
    info.format = type | sous;
    auto* s = sf_open_virtual(&es, SFM_WRITE, &info, &destination);
    if (s == nullptr)
    {
        // A failure already seen by the Destination is reported first. Otherwise the message is
        // libsndfile's global last error, asked for with a null handle.
        erreur = destination.enEchec() ? "writing failed: " + destination.raison()
                                       : format + " cannot write this sample rate, channel count or bit depth ("
                                             + juce::String(sf_strerror(nullptr)) + ")";
        return nullptr;
    }
    e->fichier = s;
    // libsndfile starts a FLAC stream only at the first frame written: an
    // empty render would leave an empty file, not an empty FLAC.
    if (type == SF_FORMAT_FLAC)
        sf_command(s, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    // Writing the header can fail in the Destination without sf_open_virtual failing. Returning
    // here destroys e, whose destructor closes the SNDFILE.
    if (destination.enEchec())
    {
        erreur = "writing failed: " + destination.raison();
        return nullptr;
    }
    // No PEAK chunk: the file holds the samples and nothing the input did not.
    sf_command(s, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return e;
}

bool EcrivainAudio::ecrire(const float* const* x, int n)
{
    auto* s = static_cast<SNDFILE*>(fichier);
    if (s == nullptr || destination.enEchec())
        return false;
    // A request for no frames writes nothing and is not a failure.
    if (n <= 0)
        return true;
    const size_t total = (size_t) n * (size_t) canaux;
    sf_count_t ecrites = 0;
    if (flottant)
    {
        flottants.resize(total);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < canaux; ++c)
                flottants[(size_t) i * (size_t) canaux + (size_t) c] = x[c][i];
        ecrites = sf_writef_float(s, flottants.data(), n);
    }
    else
    {
        // Rounded to the file's depth and clipped, then left-justified in 32
        // bits as libsndfile takes integers.
        entiers.resize(total);
        // For 16 bits, echelle is 32768, haut is 32767 and decalage is 16. A sample of 0.5 becomes
        // 16384, stored as 0x40000000. A sample of 1.0 rounds to 32768 and is clipped to 32767,
        // -1.0 stays -32768, and NaN becomes 0.
        const double echelle = std::ldexp(1.0, bits - 1);
        const double haut = echelle - 1.0;
        const int decalage = 32 - bits;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < canaux; ++c)
            {
                const double v = std::nearbyint((double) x[c][i] * echelle);
                const double borne = std::isnan(v) ? 0.0 : std::min(haut, std::max(-echelle, v));
                // The value goes through uint32 before the shift, so negative samples are shifted
                // as bit patterns.
                entiers[(size_t) i * (size_t) canaux + (size_t) c] =
                    (int) ((std::uint32_t)(std::int32_t) borne << decalage);
            }
        ecrites = sf_writef_int(s, entiers.data(), n);
    }
    // Either a short count from libsndfile or a failure recorded by the Destination gives false.
    return ecrites == n && !destination.enEchec();
}

bool EcrivainAudio::fermer()
{
    if (fichier != nullptr)
    {
        const int r = sf_close(static_cast<SNDFILE*>(fichier));
        // Clearing fichier keeps the destructor from closing the file a second time. A later call
        // only reports the Destination's state.
        fichier = nullptr;
        if (r != 0 && !destination.enEchec())
            return false;
    }
    return !destination.enEchec();
}
}  // namespace corvide::fichiers
