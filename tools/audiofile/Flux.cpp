/*
 * Provides file and memory byte sources, and file destinations, on top of POSIX calls.
 * ouvrirSource and creerFichier hand out the file descriptor, and the object closes it.
 * Destination's shared methods keep a cursor and the furthest byte written. They pass each write
 * to ecrireA, keep the first failure in echec, and finish with a single fermer call.
 */
#include "tools/audiofile/Flux.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvide::fichiers
{
namespace
{
juce::String raisonSysteme(int e)
{
    return juce::String(std::strerror(e));
}

class SourceFichier final : public Source
{
public:
    SourceFichier(int d, std::int64_t t) : fd(d), n(t) {}
    ~SourceFichier() override { ::close(fd); }
    std::int64_t taille() const override { return n; }

    // Loops because pread may return fewer bytes than asked. A result below compte means the file
    // ended, so a source of 100 bytes read at 90 for 20 returns 10.
    std::int64_t lire(std::int64_t position, void* donnees, std::int64_t compte) override
    {
        if (position < 0 || compte < 0)
            return -1;
        std::int64_t lus = 0;
        auto* p = static_cast<char*>(donnees);
        while (lus < compte)
        {
            // pread takes its own offset and leaves the descriptor's offset alone, so each read
            // depends only on its arguments.
            const auto r = ::pread(fd, p + lus, (size_t) (compte - lus), (off_t) (position + lus));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return -1;
            if (r == 0)
                break;
            lus += r;
        }
        return lus;
    }

private:
    int fd;
    std::int64_t n;
};

class DestinationFichier final : public Destination
{
public:
    explicit DestinationFichier(int d) : fd(d) {}
    ~DestinationFichier() override
    {
        if (fd >= 0)
            ::close(fd);
    }

protected:
    bool ecrireA(std::int64_t position, const void* donnees, std::int64_t n, juce::String& raison) override
    {
        const auto* p = static_cast<const char*>(donnees);
        std::int64_t ecrits = 0;
        while (ecrits < n)
        {
            const auto r = ::pwrite(fd, p + ecrits, (size_t) (n - ecrits), (off_t) (position + ecrits));
            if (r < 0 && errno == EINTR)
                continue;
            // A zero-byte pwrite counts as a failure, since retrying it could loop forever.
            if (r <= 0)
            {
                raison = r < 0 ? raisonSysteme(errno) : juce::String("nothing written");
                return false;
            }
            ecrits += r;
        }
        return true;
    }

    bool fermer(juce::String& raison) override
    {
        // Some file systems only find out at the flush that the disk is full.
        bool bon = true;
        // EINVAL and ENOTSUP mean the descriptor cannot be synced at all, not that data was lost,
        // so they count as success.
        if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        {
            raison = raisonSysteme(errno);
            bon = false;
        }
        // The descriptor is closed even after a failed fsync, and the fsync reason is kept over
        // the close reason.
        if (::close(fd) != 0 && bon)
        {
            raison = raisonSysteme(errno);
            bon = false;
        }
        // Set to -1 so the destructor does not close the descriptor a second time.
        fd = -1;
        return bon;
    }

private:
    int fd;
};
}  // namespace

std::int64_t SourceMemoire::lire(std::int64_t position, void* donnees, std::int64_t compte)
{
    if (position < 0 || compte < 0)
        return -1;
    if (position >= n)
        return 0;
    // With n = 100, position 90 and compte 20, k = 10 bytes are copied.
    const auto k = std::min(compte, n - position);
    std::memcpy(donnees, octets + position, (size_t) k);
    return k;
}

std::unique_ptr<Source> ouvrirSource(const juce::File& fichier, juce::String& erreur)
{
    const int fd = ::open(fichier.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        erreur = raisonSysteme(errno);
        return nullptr;
    }
    struct stat s
    {};
    // If fstat fails, s stays zeroed and S_ISDIR is false, so the reason is "not a regular file".
    if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode))
    {
        erreur = S_ISDIR(s.st_mode) ? "is a folder" : "not a regular file";
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SourceFichier>(fd, (std::int64_t) s.st_size);
}

bool Destination::ecrire(const void* donnees, std::int64_t n)
{
    if (enEchec() || terminee)
        return false;
    // A zero-length write succeeds without calling ecrireA. A negative length fails without
    // setting echec.
    if (n <= 0)
        return n == 0;
    juce::String r;
    if (!ecrireA(curseur, donnees, n, r))
    {
        echec = r.isNotEmpty() ? r : juce::String("write failed");
        return false;
    }
    curseur += n;
    // fin only grows. Writing 50 bytes, seeking to 0 and writing 10 leaves fin at 50.
    fin = std::max(fin, curseur);
    return true;
}

bool Destination::placer(std::int64_t position)
{
    if (enEchec() || terminee)
        return false;
    if (position < 0)
    {
        echec = "seek before the start";
        return false;
    }
    // Any position from 0 up is accepted, even past fin. fin changes only when bytes are written
    // there.
    curseur = position;
    return true;
}

bool Destination::terminer()
{
    // A second call does not call fermer again and only reports the state so far.
    if (terminee)
        return !enEchec();
    terminee = true;
    juce::String r;
    const bool ferme = fermer(r);
    // fermer runs even after an earlier write failure so the file gets closed. The earlier reason
    // is kept.
    if (!ferme && !enEchec())
        echec = r.isNotEmpty() ? r : juce::String("closing failed");
    return !enEchec();
}

std::unique_ptr<Destination> creerFichier(const juce::File& fichier, juce::String& erreur)
{
    // O_EXCL makes the open fail when the path already exists, including as a symbolic link. The
    // mode 0666 is reduced by the process umask.
    const int fd = ::open(fichier.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        erreur = raisonSysteme(errno);
        return nullptr;
    }
    return std::make_unique<DestinationFichier>(fd);
}
}  // namespace corvide::fichiers
