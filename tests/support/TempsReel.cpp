/*
 * Replaces the C allocation entry points and four pthread lock functions for the whole executable;
 * each replacement bumps a thread-local counter when the calling thread is watched, then forwards
 * to glibc's own implementation. SurveillanceTempsReel switches watching on for the thread that
 * constructs it, after zeroing both counters, and switches it off when destroyed; comptes() reads
 * the figures so far. Because the flag and counters are thread-local, only calls made on the
 * constructing thread are counted, and comptes() must be called on that same thread to see them.
 */
#include "tests/support/TempsReel.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

// glibc exposes its allocator under __libc_* names and its lock functions
// under older versioned aliases; the interposed entry points below count the
// call for the watching thread and then forward to them.
extern "C"
{
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

int ombrelle_mutex_lock_reel(pthread_mutex_t*);
int ombrelle_mutex_trylock_reel(pthread_mutex_t*);
int ombrelle_rwlock_rdlock_reel(pthread_rwlock_t*);
int ombrelle_rwlock_wrlock_reel(pthread_rwlock_t*);
}
// Binds each *_reel name to glibc's versioned lock symbol, so forwarding reaches glibc's lock
// rather than the wrappers below, which would otherwise call themselves.
__asm__(".symver ombrelle_mutex_lock_reel,__pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver ombrelle_mutex_trylock_reel,__pthread_mutex_trylock@GLIBC_2.2.5");
__asm__(".symver ombrelle_rwlock_rdlock_reel,__pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__(".symver ombrelle_rwlock_wrlock_reel,__pthread_rwlock_wrlock@GLIBC_2.2.5");

namespace
{
// Plain thread-locals of trivial type: reading them never allocates.
thread_local bool surveille = false;
thread_local long allocations = 0;
thread_local long verrous = 0;

inline void compterAllocation() noexcept
{
    // The call is counted before it is forwarded, so a request that then fails still counts.
    if (surveille)
        ++allocations;
}

inline void compterVerrou() noexcept
{
    if (surveille)
        ++verrous;
}
}  // namespace

extern "C"
{
void* malloc(std::size_t n)
{
    compterAllocation();
    return __libc_malloc(n);
}

void* calloc(std::size_t n, std::size_t t)
{
    compterAllocation();
    return __libc_calloc(n, t);
}

void* realloc(void* p, std::size_t n)
{
    compterAllocation();
    return __libc_realloc(p, n);
}

void free(void* p)
{
    // Releasing memory is not counted; only acquiring it is.
    __libc_free(p);
}

void* memalign(std::size_t a, std::size_t n)
{
    compterAllocation();
    return __libc_memalign(a, n);
}

void* aligned_alloc(std::size_t a, std::size_t n)
{
    compterAllocation();
    // Forwarded to memalign, so it is counted once, like any other allocation.
    return __libc_memalign(a, n);
}

int posix_memalign(void** sortie, std::size_t a, std::size_t n)
{
    compterAllocation();
    void* p = __libc_memalign(a, n);
    // On failure ENOMEM is returned and *sortie is left as the caller had it.
    if (p == nullptr)
        return ENOMEM;
    *sortie = p;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m)
{
    compterVerrou();
    return ombrelle_mutex_lock_reel(m);
}

int pthread_mutex_trylock(pthread_mutex_t* m)
{
    compterVerrou();
    return ombrelle_mutex_trylock_reel(m);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    compterVerrou();
    return ombrelle_rwlock_rdlock_reel(l);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    compterVerrou();
    return ombrelle_rwlock_wrlock_reel(l);
}
}

namespace corvide::essais
{
SurveillanceTempsReel::SurveillanceTempsReel()
{
    // Counters are zeroed before the flag is raised, so the figures start from zero; a second,
    // nested scope would clear the flag in its destructor and stop counting for the outer one too.
    allocations = 0;
    verrous = 0;
    surveille = true;
}

SurveillanceTempsReel::~SurveillanceTempsReel()
{
    surveille = false;
}

Comptes SurveillanceTempsReel::comptes() const
{
    return {allocations, verrous};
}
}  // namespace corvide::essais
