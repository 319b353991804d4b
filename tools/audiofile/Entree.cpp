/*
 * Opens WAV (RIFF and RF64), AIFF and AIFF-C, and FLAC sound from a Source, and reads it as float
 * samples. Entree::ouvrir chooses a reader from the first twelve bytes. ouvrirWav and ouvrirAiff
 * walk the chunks into a Plan and header fields, check them, and return an EntreePcm that converts
 * raw bytes from a known offset. FLAC goes to EntreeFlac, which drives libFLAC's stream decoder
 * through callbacks over the same Source and buffers one decoded frame at a time. Each reader
 * fills the inherited desc and keeps its first failure in raison, after which nothing more is read
 * from the file.
 */
#include "tools/audiofile/Entree.h"

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace corvide::fichiers
{
namespace
{
// Size fields that a streaming writer left unfilled hold this value.
constexpr std::uint32_t inconnu32 = 0xFFFFFFFFu;

// Byte-order helpers: le* read little-endian (WAV), be* read big-endian (AIFF), from unaligned
// bytes.
std::uint32_t le32(const unsigned char* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
           | ((std::uint32_t) p[3] << 24);
}
std::uint16_t le16(const unsigned char* p)
{
    return (std::uint16_t)(p[0] | (p[1] << 8));
}
std::uint64_t le64(const unsigned char* p)
{
    return (std::uint64_t) le32(p) | ((std::uint64_t) le32(p + 4) << 32);
}
std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t) p[3] | ((std::uint32_t) p[2] << 8) | ((std::uint32_t) p[1] << 16)
           | ((std::uint32_t) p[0] << 24);
}
std::uint16_t be16(const unsigned char* p)
{
    return (std::uint16_t)(p[1] | (p[0] << 8));
}

// The 80-bit extended float of an AIFF sample rate; not a number when the
// exponent says so.
double etendu80(const unsigned char* p)
{
    // The sign is the top bit, the exponent is 15 bits and the mantissa is 64 bits with an
    // explicit integer bit. For 44100 Hz the exponent is 16398 and the mantissa is 44100 << 48, so
    // the value is 44100 × 2^48 × 2^(16398 − 16383 − 63) = 44100.
    const int exposant = ((p[0] & 0x7F) << 8) | p[1];
    std::uint64_t mantisse = 0;
    for (int i = 0; i < 8; ++i)
        mantisse = (mantisse << 8) | p[2 + i];
    if (exposant == 0x7FFF)
        return std::numeric_limits<double>::quiet_NaN();
    const double v = std::ldexp((double) mantisse, exposant - 16383 - 63);
    return (p[0] & 0x80) != 0 ? -v : v;
}

// Four printable ASCII bytes are shown quoted; otherwise the whole id is shown as eight hex digits
// read big-endian.
juce::String nomMorceau(const unsigned char* id)
{
    juce::String s;
    for (int i = 0; i < 4; ++i)
    {
        if (id[i] < 0x20 || id[i] > 0x7E)
            return "0x" + juce::String::toHexString((int) be32(id)).paddedLeft('0', 8);
        s += (char) id[i];
    }
    return "'" + s + "'";
}

// Reads exactly n bytes at `position`, or fails.
bool lireExact(Source& s, std::int64_t position, void* d, std::int64_t n)
{
    // Both a short read and a negative return count as failure.
    return s.lire(position, d, n) == n;
}

enum class Codage
{
    entierSigne,
    entierNonSigne,  // 8-bit WAV
    flottant
};

// PCM and float samples at a known place in a WAV or AIFF file.
class EntreePcm final : public Entree
{
public:
    // debut is the byte offset of the first frame, octets the size of one sample, and gros whether
    // the bytes are big-endian.
    EntreePcm(std::unique_ptr<Source> s, std::int64_t debut, int octets, Codage c, bool gros)
        : source(std::move(s)), debutDonnees(debut), octetsParEchantillon(octets), codage(c), grosBoutiste(gros)
    {}

    // The file offset is derived from compte, the frames already delivered, so reads continue
    // where the last one stopped. For example, with 2 channels of 24 bits a frame is 6 bytes, and
    // frame 1000 starts at debutDonnees + 6000. Once raison is set, every call returns 0.
    int lire(float* const* canaux, int n) override
    {
        if (raison.isNotEmpty() || n <= 0)
            return 0;
        const int nc = desc.canaux;
        const std::int64_t trame = (std::int64_t) octetsParEchantillon * nc;
        // Never reads past the frames known to be present, so a truncated file simply ends early.
        const int k = (int) std::min<std::int64_t>(n, desc.presentes - compte);
        if (k <= 0)
            return 0;
        tampon.resize((size_t) (k * trame));
        if (!lireExact(*source, debutDonnees + compte * trame, tampon.data(), k * trame))
        {
            raison = "cannot be read at " + juce::String((double) compte / desc.frequenceEch, 2) + " s";
            return 0;
        }
        const auto* p = tampon.data();
        for (int i = 0; i < k; ++i)
            for (int c = 0; c < nc; ++c, p += octetsParEchantillon)
                canaux[c][i] = echantillon(p);
        compte += k;
        return k;
    }

private:
    // Copies the bytes in little-endian order so the decoding below is the same for WAV and AIFF.
    // Integers are moved to the top of 32 bits and divided by 2^31, which gives -1 to just under 1
    // at any depth. For 24 bits each byte goes up by 8 × (1 + i).
    float echantillon(const unsigned char* p) const
    {
        unsigned char b[8];
        const int n = octetsParEchantillon;
        // Little-endian order from here on.
        for (int i = 0; i < n; ++i)
            b[i] = grosBoutiste ? p[n - 1 - i] : p[i];
        if (codage == Codage::flottant)
        {
            if (n == 4)
            {
                float f;
                std::memcpy(&f, b, 4);
                return f;
            }
            double d;
            std::memcpy(&d, b, 8);
            return (float) d;
        }
        if (codage == Codage::entierNonSigne)
            return (float) ((int) b[0] - 128) * (1.0f / 128.0f);
        // Signed, left-justified into 32 bits.
        std::uint32_t u = 0;
        for (int i = 0; i < n; ++i)
            u |= (std::uint32_t) b[i] << (8 * (4 - n + i));
        return (float) ((double) (std::int32_t) u * (1.0 / 2147483648.0));
    }

    std::unique_ptr<Source> source;
    std::int64_t debutDonnees;
    int octetsParEchantillon;
    Codage codage;
    bool grosBoutiste;
    std::vector<unsigned char> tampon;
};

// Where the sound of a WAV or AIFF file lies, from its chunks.
struct Plan
{
    std::int64_t debut = -1;     // first byte of sound
    std::int64_t octets = 0;     // bytes of sound present
    std::int64_t declares = -1;  // bytes declared, -1 unknown
};

// Builds the message for a chunk whose declared size is larger than the bytes left in the file.
juce::String endommage(const unsigned char* id, std::int64_t annonce, std::int64_t restants)
{
    return "damaged: its " + nomMorceau(id) + " chunk claims " + juce::String(annonce) + " bytes where "
           + juce::String(restants) + " remain";
}

bool formatPcmValide(Codage c, int bits)
{
    // Float is 32 or 64 bits; integers are 8, 16, 24 or 32 bits.
    if (c == Codage::flottant)
        return bits == 32 || bits == 64;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Walks the chunks after the 12-byte header. Each has a 4-byte id and a 4-byte little-endian size,
// and its content is padded to an even length. The walk collects the first 'fmt ' chunk and the
// place of the sound, then checks the header. RIFF sizes of 0 or 0xFFFFFFFF are taken as unknown.
std::unique_ptr<Entree> ouvrirWav(std::unique_ptr<Source> source, const unsigned char* tete, juce::String& erreur)
{
    auto& s = *source;
    const std::int64_t taille = s.taille();
    const bool rf64 = std::memcmp(tete, "RF64", 4) == 0;
    const std::uint32_t tailleRiff = le32(tete + 4);
    std::uint64_t riff64 = 0, donnees64 = 0;
    bool riffInconnu = tailleRiff == 0 || tailleRiff == inconnu32;

    std::int64_t finRiff = taille;
    // The RIFF size counts from byte 8. The walk stops at the declared end only when that end lies
    // inside the file; otherwise it runs to the end of the file.
    if (!rf64 && !riffInconnu && 8 + (std::int64_t) tailleRiff < taille)
        finRiff = 8 + (std::int64_t) tailleRiff;

    bool fmtVu = false;
    int tag = 0, canaux = 0, alignement = 0, bits = 0;
    std::uint32_t frequence = 0;
    Plan plan;

    std::int64_t pos = 12;
    bool premier = true;
    while (pos + 8 <= finRiff)
    {
        unsigned char h[8];
        if (!lireExact(s, pos, h, 8))
            break;
        const std::uint32_t t = le32(h + 4);
        const std::int64_t contenu = pos + 8;
        const std::int64_t restants = taille - contenu;

        // In RF64 the first chunk must be 'ds64'. Its first 16 bytes hold the 64-bit RIFF and data
        // sizes, which replace the 32-bit fields left at the sentinel.
        if (rf64 && premier)
        {
            unsigned char d[24];
            if (std::memcmp(h, "ds64", 4) != 0 || t < 24 || !lireExact(s, contenu, d, 24))
            {
                erreur = "damaged: an RF64 file without its 'ds64' chunk";
                return nullptr;
            }
            riff64 = le64(d);
            donnees64 = le64(d + 8);
            riffInconnu = riff64 == 0 || riff64 == ~0ull;
            if (!riffInconnu && riff64 < (std::uint64_t) taille - 8)
                finRiff = 8 + (std::int64_t) riff64;
        }
        premier = false;

        if (std::memcmp(h, "data", 4) == 0)
        {
            plan.debut = contenu;
            std::uint64_t annonce = t;
            bool flux = false;
            // In RF64 a data size at the sentinel is read from ds64. In plain RIFF, a size of 0 is
            // also taken as unfilled when the RIFF size is unknown or ends before the data starts.
            // In both cases the sound runs to the end of the file.
            if (rf64 && t == inconnu32)
            {
                annonce = donnees64;
                flux = donnees64 == 0 || donnees64 == ~0ull;
            }
            else if (t == inconnu32 || (t == 0 && (riffInconnu || (!rf64 && 8 + (std::int64_t) tailleRiff <= contenu))))
                flux = true;
            if (flux)
            {
                // A stream whose writer never came back to fill in the sizes.
                plan.octets = restants;
                plan.declares = -1;
                break;
            }
            // Clamps the size to int64 so that huge 64-bit sizes stay comparable with the
            // remaining bytes.
            plan.declares = annonce > (std::uint64_t) std::numeric_limits<std::int64_t>::max()
                                ? std::numeric_limits<std::int64_t>::max()
                                : (std::int64_t) annonce;
            plan.octets = std::min(plan.declares, restants);
            // When data claims more than remains, the sound that is present is still read, and the
            // walk ends because no chunk can follow.
            if (plan.declares > restants)
                break;  // truncated: nothing lies beyond
            // The pad byte after an odd-sized chunk is skipped.
            pos = contenu + plan.declares + (plan.declares & 1);
            continue;
        }

        // Only non-data chunks are refused for overrunning the file; a truncated data chunk is
        // handled above.
        if ((std::int64_t) t > restants)
        {
            erreur = endommage(h, t, restants);
            return nullptr;
        }
        // Only the first 'fmt ' chunk counts. At most 40 bytes are read and the rest of f stays
        // zero. Tag, channels, rate, block alignment and bits sit at offsets 0, 2, 4, 12 and 14.
        if (std::memcmp(h, "fmt ", 4) == 0 && !fmtVu)
        {
            unsigned char f[40] = {};
            if (t < 16 || !lireExact(s, contenu, f, std::min<std::int64_t>(t, 40)))
            {
                erreur = "damaged: its 'fmt ' chunk is cut short";
                return nullptr;
            }
            fmtVu = true;
            tag = le16(f);
            canaux = le16(f + 2);
            frequence = le32(f + 4);
            alignement = le16(f + 12);
            bits = le16(f + 14);
            if (tag == 0xFFFE)
            {
                // WAVE_FORMAT_EXTENSIBLE: the real format is the GUID's first
                // two bytes, the rest being the standard suffix.
                static const unsigned char suffixe[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
                // The extensible form needs all 40 bytes. The sub-format is taken from offset 24
                // only when the next 14 bytes match suffixe; otherwise the tag becomes -1 and is
                // reported as unknown.
                if (t < 40 || std::memcmp(f + 26, suffixe, 14) != 0)
                    tag = -1;
                else
                    tag = le16(f + 24);
            }
        }
        pos = contenu + t + (t & 1);
    }

    if (!fmtVu)
    {
        erreur = "damaged: no 'fmt ' chunk before the sound";
        return nullptr;
    }
    if (plan.debut < 0)
    {
        erreur = "damaged: no 'data' chunk";
        return nullptr;
    }
    // Tag 1 is integer PCM and tag 3 is IEEE float; any other tag is refused with its number.
    if (tag != 1 && tag != 3)
    {
        erreur = "not a WAV, AIFF or FLAC file that can be read (WAV samples coded as format "
                 + (tag < 0 ? juce::String("unknown") : "0x" + juce::String::toHexString(tag).paddedLeft('0', 4))
                 + "; PCM and float are read)";
        return nullptr;
    }
    // 8-bit integer WAV is unsigned; every other integer depth is signed.
    const Codage codage = tag == 3 ? Codage::flottant : (bits == 8 ? Codage::entierNonSigne : Codage::entierSigne);
    if (canaux < 1)
    {
        erreur = "damaged: its header gives 0 channels";
        return nullptr;
    }
    if (!formatPcmValide(codage, bits))
    {
        erreur = "not a WAV, AIFF or FLAC file that can be read (" + juce::String(bits) + "-bit "
                 + (codage == Codage::flottant ? "float " : "") + "samples)";
        return nullptr;
    }
    // The block alignment must equal the frame size exactly; for example, 2 channels of 24 bits
    // give 6. Because channels are at least 1 and bits at least 8, alignement is nonzero for the
    // divisions below.
    if (alignement != canaux * bits / 8)
    {
        erreur = "damaged: its header gives " + juce::String(alignement) + " bytes a frame for " + juce::String(canaux)
                 + " channels of " + juce::String(bits) + " bits";
        return nullptr;
    }

    auto e = std::make_unique<EntreePcm>(std::move(source), plan.debut, bits / 8, codage, false);
    // desc is filled through the const reference that description() returns.
    auto& d = const_cast<Description&>(e->description());
    d.format = "WAV";
    d.frequenceEch = (double) frequence;
    d.canaux = canaux;
    d.bits = bits;
    d.flottant = codage == Codage::flottant;
    // A partial frame at the end is dropped. declarees is -1 for a stream whose size was never
    // written.
    d.presentes = plan.octets / alignement;
    d.declarees = plan.declares < 0 ? -1 : plan.declares / alignement;
    return e;
}

// Walks the big-endian chunks after the 12-byte FORM header. It collects the first 'COMM' and
// 'SSND' chunks; AIFF-C adds a compression id that picks the coding and byte order.
std::unique_ptr<Entree> ouvrirAiff(std::unique_ptr<Source> source, const unsigned char* tete, juce::String& erreur)
{
    auto& s = *source;
    const std::int64_t taille = s.taille();
    const bool aifc = std::memcmp(tete + 8, "AIFC", 4) == 0;
    const std::uint32_t tailleForm = be32(tete + 4);
    std::int64_t finForm = taille;
    // A FORM size of 0 is taken as unknown, and the walk then runs to the end of the file.
    if (tailleForm != 0 && 8 + (std::int64_t) tailleForm < taille)
        finForm = 8 + (std::int64_t) tailleForm;

    bool commVu = false;
    int canaux = 0, bits = 0;
    std::uint32_t trames = 0;
    double frequence = 0.0;
    Codage codage = Codage::entierSigne;
    bool gros = true;
    Plan plan;

    std::int64_t pos = 12;
    while (pos + 8 <= finForm)
    {
        unsigned char h[8];
        if (!lireExact(s, pos, h, 8))
            break;
        const std::uint32_t t = be32(h + 4);
        const std::int64_t contenu = pos + 8;
        const std::int64_t restants = taille - contenu;

        if (std::memcmp(h, "SSND", 4) == 0 && plan.debut < 0)
        {
            unsigned char d[8];
            // SSND content starts with a 4-byte offset and a 4-byte block size. The sound begins
            // after those 8 bytes plus the offset. For example, with t = 1008 and offset 0, 1000
            // bytes start at contenu + 8.
            if (t < 8 || !lireExact(s, contenu, d, 8) || be32(d) > t - 8)
            {
                erreur = "damaged: its 'SSND' chunk is cut short";
                return nullptr;
            }
            plan.debut = contenu + 8 + be32(d);
            plan.declares = (std::int64_t) t - 8 - be32(d);
            // The bytes present are limited to what the file holds and are never negative.
            plan.octets = std::max<std::int64_t>(0, std::min(plan.declares, taille - plan.debut));
            // A truncated SSND still gives its present sound; only the walk stops.
            if ((std::int64_t) t > restants)
                break;  // truncated: nothing lies beyond
            pos = contenu + t + (t & 1);
            continue;
        }
        if ((std::int64_t) t > restants)
        {
            erreur = endommage(h, t, restants);
            return nullptr;
        }
        if (std::memcmp(h, "COMM", 4) == 0 && !commVu)
        {
            unsigned char c[22];
            // Plain COMM is 18 bytes: channels, frames, bits and a 10-byte rate. AIFF-C adds a
            // 4-byte compression id.
            const std::int64_t utiles = aifc ? 22 : 18;
            if (t < utiles || !lireExact(s, contenu, c, utiles))
            {
                erreur = "damaged: its 'COMM' chunk is cut short";
                return nullptr;
            }
            commVu = true;
            // Read as signed 16 bits, so values of 0x8000 and above become negative and fail the
            // checks below.
            canaux = (std::int16_t) be16(c);
            trames = be32(c + 2);
            bits = (std::int16_t) be16(c + 6);
            frequence = etendu80(c + 8);
            if (aifc)
            {
                // NONE and twos are big-endian signed integers, and sowt is the same with
                // little-endian bytes. The fl32 and fl64 ids set float and a fixed depth whatever
                // the bits field says; any other id is refused.
                if (std::memcmp(c + 18, "NONE", 4) == 0 || std::memcmp(c + 18, "twos", 4) == 0)
                    codage = Codage::entierSigne;
                else if (std::memcmp(c + 18, "sowt", 4) == 0)
                    gros = false;
                else if (std::memcmp(c + 18, "fl32", 4) == 0 || std::memcmp(c + 18, "FL32", 4) == 0)
                {
                    codage = Codage::flottant;
                    bits = 32;
                }
                else if (std::memcmp(c + 18, "fl64", 4) == 0 || std::memcmp(c + 18, "FL64", 4) == 0)
                {
                    codage = Codage::flottant;
                    bits = 64;
                }
                else
                {
                    erreur = "not a WAV, AIFF or FLAC file that can be read (AIFF-C compressed as " + nomMorceau(c + 18)
                             + ")";
                    return nullptr;
                }
            }
        }
        pos = contenu + t + (t & 1);
    }

    if (!commVu)
    {
        erreur = "damaged: no 'COMM' chunk before the sound";
        return nullptr;
    }
    if (canaux < 1)
    {
        erreur = "damaged: its header gives " + juce::String(canaux) + " channels";
        return nullptr;
    }
    // Integer samples of 1 to 32 bits are stored in whole bytes.
    const int stockes = codage == Codage::flottant ? bits : (bits + 7) / 8 * 8;
    // Only whole-byte depths are read. For example, 20-bit samples round up to 24 stored bits,
    // which differ from 20, so they are refused.
    if (bits < 1 || !formatPcmValide(codage, stockes) || stockes != bits)
    {
        erreur = "not a WAV, AIFF or FLAC file that can be read (" + juce::String(bits) + "-bit samples)";
        return nullptr;
    }
    // A file without SSND is accepted only when COMM declares zero frames. The sound is then
    // placed at the end of the file, so nothing is read.
    if (plan.debut < 0)
    {
        if (trames > 0)
        {
            erreur = "damaged: no 'SSND' chunk for its " + juce::String((juce::int64) trames) + " frames";
            return nullptr;
        }
        plan.debut = taille;
    }
    // The frame size is positive, since channels are at least 1 and bits at least 8.
    const std::int64_t trame = (std::int64_t) canaux * bits / 8;
    auto e = std::make_unique<EntreePcm>(std::move(source), plan.debut, bits / 8, codage, gros);
    auto& d = const_cast<Description&>(e->description());
    d.format = "AIFF";
    d.frequenceEch = frequence;
    d.canaux = canaux;
    d.bits = bits;
    d.flottant = codage == Codage::flottant;
    d.declarees = trames;
    // The frames present are those COMM declares, limited to the whole frames that SSND holds.
    d.presentes = std::min<std::int64_t>(trames, plan.octets / trame);
    return e;
}

// FLAC through libFLAC's stream decoder, one frame at a time.
class EntreeFlac final : public Entree
{
public:
    // The decoder may be null here; ouvrir reports that case.
    explicit EntreeFlac(std::unique_ptr<Source> s) : source(std::move(s)), decodeur(FLAC__stream_decoder_new()) {}

    ~EntreeFlac() override
    {
        if (decodeur != nullptr)
            FLAC__stream_decoder_delete(decodeur);
    }

    // Must succeed before lire. It sets up the stream with MD5 checking and decodes up to the
    // first audio frame, so that metaCb fills desc. A stream without STREAMINFO counts as not
    // FLAC. A decoder failure, or an error passed to erreurCb, counts as damage.
    bool ouvrir(juce::String& erreur)
    {
        if (decodeur == nullptr)
        {
            erreur = "out of memory";
            return false;
        }
        FLAC__stream_decoder_set_md5_checking(decodeur, true);
        if (FLAC__stream_decoder_init_stream(decodeur, &EntreeFlac::lireCb, &EntreeFlac::placerCb,
                                             &EntreeFlac::positionCb, &EntreeFlac::longueurCb, &EntreeFlac::finCb,
                                             &EntreeFlac::ecrireCb, &EntreeFlac::metaCb, &EntreeFlac::erreurCb, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            erreur = "not a WAV, AIFF or FLAC file that can be read";
            return false;
        }
        const bool bon = FLAC__stream_decoder_process_until_end_of_metadata(decodeur);
        if (!infoVue)
        {
            erreur = "not a WAV, AIFF or FLAC file that can be read (no FLAC stream information)";
            return false;
        }
        if (!bon || raison.isNotEmpty())
        {
            erreur = "damaged: " + (raison.isNotEmpty() ? raison : juce::String("its FLAC metadata cannot be read"));
            return false;
        }
        return true;
    }

    // Copies from the per-channel FIFO and refills it with decoder when it is empty. It returns
    // fewer than n frames at the end of the stream or after a failure. decoder is called only when
    // the FIFO is drained, which matters because ecrireCb overwrites it.
    int lire(float* const* canaux, int n) override
    {
        int faits = 0;
        while (faits < n)
        {
            if (dispo == 0)
            {
                if (!decoder())
                    break;
                continue;
            }
            const int k = std::min(n - faits, dispo);
            for (int c = 0; c < desc.canaux; ++c)
                std::memcpy(canaux[c] + faits, fifo[(size_t) c].data() + lecture, (size_t) k * sizeof(float));
            lecture += k;
            dispo -= k;
            faits += k;
        }
        compte += faits;
        return faits;
    }

private:
    // One more frame into the FIFO; false at the end or at a failure.
    bool decoder()
    {
        // At the end of the stream, finish is called exactly once, guarded by termine.
        if (termine || raison.isNotEmpty())
            return false;
        if (FLAC__stream_decoder_get_state(decodeur) == FLAC__STREAM_DECODER_END_OF_STREAM)
        {
            termine = true;
            // With the whole stream decoded, libFLAC compares the MD5 signature.
            if (!FLAC__stream_decoder_finish(decodeur) && raison.isEmpty())
                raison = "the decoded sound does not match the file's MD5 signature";
            return false;
        }
        const auto avant = decodees;
        const bool bon = FLAC__stream_decoder_process_single(decodeur);
        // vains counts the decoding steps in a row that produced no frame. More than 64 such steps
        // are treated like a failed step, so the loop in lire cannot spin forever.
        vains = decodees == avant ? vains + 1 : 0;
        if (raison.isEmpty() && (!bon || vains > 64))
            echouer("the FLAC decoder stopped");
        // A step that failed but still delivered a frame returns true, so that frame is passed on
        // before reading stops.
        return raison.isEmpty() || dispo > 0;
    }

    // Keeps only the first failure. coupe marks a failure that lies within one maximum frame of
    // the end of the file, meaning the file was cut inside its last frame. If libFLAC cannot give
    // its decode position, the callback read position is used instead. The time divides by at
    // least 1, to guard against a zero rate.
    void echouer(const juce::String& quoi)
    {
        if (raison.isNotEmpty())
            return;
        // Cut inside its last frame: fewer bytes left after the last good
        // frame than a frame may take.
        FLAC__uint64 fin = 0;
        const auto apres = FLAC__stream_decoder_get_decode_position(decodeur, &fin) ? (std::int64_t) fin : position;
        coupe = source->taille() - apres < std::max<std::int64_t>(tailleTrameMax, 1);
        raison = quoi + " at " + juce::String((double) decodees / std::max(1.0, desc.frequenceEch), 2) + " s";
    }

    static EntreeFlac& moi(void* c) { return *static_cast<EntreeFlac*>(c); }

    // Reads at the stored position and advances it. A negative count aborts the decoder, and zero
    // bytes signal the end of the stream.
    static FLAC__StreamDecoderReadStatus lireCb(const FLAC__StreamDecoder*, FLAC__byte tampon[], size_t* octets,
                                                void* c)
    {
        auto& e = moi(c);
        const auto n = e.source->lire(e.position, tampon, (std::int64_t) *octets);
        if (n < 0)
        {
            *octets = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        *octets = (size_t) n;
        e.position += n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    static FLAC__StreamDecoderSeekStatus placerCb(const FLAC__StreamDecoder*, FLAC__uint64 p, void* c)
    {
        auto& e = moi(c);
        // Seeking to exactly the end is allowed; seeking past it is refused.
        if (p > (FLAC__uint64) e.source->taille())
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        e.position = (std::int64_t) p;
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamDecoderTellStatus positionCb(const FLAC__StreamDecoder*, FLAC__uint64* p, void* c)
    {
        *p = (FLAC__uint64) moi(c).position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus longueurCb(const FLAC__StreamDecoder*, FLAC__uint64* n, void* c)
    {
        *n = (FLAC__uint64) moi(c).source->taille();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool finCb(const FLAC__StreamDecoder*, void* c)
    {
        auto& e = moi(c);
        return e.position >= e.source->taille();
    }

    // Checks each frame against STREAMINFO, then replaces the FIFO with the frame scaled by
    // 2^(bits − 1). For 16 bits, 16384 becomes 0.5.
    static FLAC__StreamDecoderWriteStatus ecrireCb(const FLAC__StreamDecoder*, const FLAC__Frame* trame,
                                                   const FLAC__int32* const tampon[], void* c)
    {
        auto& e = moi(c);
        // Once a failure is recorded, the decoder is told to abort rather than deliver more
        // frames.
        if (e.raison.isNotEmpty())
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        const int n = (int) trame->header.blocksize;
        if ((int) trame->header.channels != e.desc.canaux || (int) trame->header.bits_per_sample != e.desc.bits)
        {
            e.echouer("a frame whose channels or bit depth differ from the stream's");
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const double echelle = 1.0 / (double) (1ll << (e.desc.bits - 1));
        for (int ch = 0; ch < e.desc.canaux; ++ch)
        {
            auto& f = e.fifo[(size_t) ch];
            f.resize((size_t) n);
            for (int i = 0; i < n; ++i)
                f[(size_t) i] = (float) (tampon[ch][i] * echelle);
        }
        e.lecture = 0;
        e.dispo = n;
        e.decodees += n;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // Only the first STREAMINFO is used. A total of 0 samples means unknown (-1), and the frames
    // present are never known ahead of decoding. When max_framesize is unknown, it is estimated
    // from an uncompressed maximum block plus 32; for example, 4096 × 2 × 16 / 8 + 32 = 16416.
    static void metaCb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* c)
    {
        auto& e = moi(c);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO || e.infoVue)
            return;
        e.infoVue = true;
        const auto& i = m->data.stream_info;
        e.desc.format = "FLAC";
        e.desc.frequenceEch = (double) i.sample_rate;
        e.desc.canaux = (int) i.channels;
        e.desc.bits = (int) i.bits_per_sample;
        e.desc.flottant = false;
        e.desc.declarees = i.total_samples > 0 ? (std::int64_t) i.total_samples : -1;
        e.desc.presentes = -1;
        e.tailleTrameMax = i.max_framesize > 0
                               ? (std::int64_t) i.max_framesize
                               : (std::int64_t) i.max_blocksize * i.channels * i.bits_per_sample / 8 + 32;
        e.fifo.resize((size_t) e.desc.canaux);
    }

    // Each decoder error becomes a failure message; echouer keeps only the first.
    static void erreurCb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus statut, void* c)
    {
        auto& e = moi(c);
        switch (statut)
        {
            case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
                e.echouer("the FLAC decoder lost sync");
                break;
            case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
                e.echouer("a FLAC frame with a bad header");
                break;
            case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
                e.echouer("a FLAC frame whose checksum does not match");
                break;
            case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
                e.echouer("a FLAC stream that cannot be parsed");
                break;
            case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA:
                e.echouer("a FLAC metadata block that cannot be read");
                break;
            default:
                e.echouer("a FLAC frame the decoder rejects");
                break;
        }
    }

    std::unique_ptr<Source> source;
    FLAC__StreamDecoder* decodeur;
    std::int64_t position = 0;
    bool infoVue = false, termine = false;
    std::vector<std::vector<float>> fifo;
    int lecture = 0, dispo = 0;
    std::int64_t decodees = 0;
    std::int64_t tailleTrameMax = 0;
    int vains = 0;  // decoding steps in a row that gave no frame
};
}  // namespace

// RIFF or RF64 with WAVE goes to the WAV reader, and FORM with AIFF or AIFC goes to the AIFF
// reader. fLaC, or an ID3 tag in front of the stream, goes to FLAC; it needs only four bytes, so
// it is tried even when twelve could not be read. A null source, or any other header, gets the
// generic refusal.
std::unique_ptr<Entree> Entree::ouvrir(std::unique_ptr<Source> source, juce::String& erreur)
{
    unsigned char tete[12] = {};
    const bool douze = source != nullptr && lireExact(*source, 0, tete, 12);
    if (douze && (std::memcmp(tete, "RIFF", 4) == 0 || std::memcmp(tete, "RF64", 4) == 0)
        && std::memcmp(tete + 8, "WAVE", 4) == 0)
        return ouvrirWav(std::move(source), tete, erreur);
    if (douze && std::memcmp(tete, "FORM", 4) == 0
        && (std::memcmp(tete + 8, "AIFF", 4) == 0 || std::memcmp(tete + 8, "AIFC", 4) == 0))
        return ouvrirAiff(std::move(source), tete, erreur);
    if (source != nullptr && source->taille() >= 4
        && (std::memcmp(tete, "fLaC", 4) == 0 || std::memcmp(tete, "ID3", 3) == 0))
    {
        auto e = std::make_unique<EntreeFlac>(std::move(source));
        if (!e->ouvrir(erreur))
            return nullptr;
        return e;
    }
    erreur = "not a WAV, AIFF or FLAC file that can be read";
    return nullptr;
}
}  // namespace corvide::fichiers
