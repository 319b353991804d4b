/*
 * Lets the main thread block until an interrupt or termination request arrives. On Windows this is
 * a console control handler plus a condition variable; elsewhere SIGINT and SIGTERM are blocked
 * and then taken with sigwait. preparerArret must come first.
 */
#include "tools/console/Arret.h"

#if defined(_WIN32)
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#else
#include <csignal>
#include <pthread.h>
#endif

namespace corvide::console
{
#if defined(_WIN32)
namespace
{
std::mutex verrou;
std::condition_variable changement;
bool demande = false;
bool termine = false;

// Windows runs this handler on its own thread. It marks the request and wakes attendreArret.
BOOL WINAPI surEvenement(DWORD evenement)
{
    {
        const std::lock_guard<std::mutex> garde(verrou);
        demande = true;
    }
    changement.notify_all();
    // For a closing window the system ends the process once this returns:
    // the main thread gets a few seconds to close its connections first.
    if (evenement == CTRL_CLOSE_EVENT || evenement == CTRL_LOGOFF_EVENT || evenement == CTRL_SHUTDOWN_EVENT)
    {
        std::unique_lock<std::mutex> garde(verrou);
        // Waits at most 4 seconds, or until arretTermine sets termine, before returning.
        changement.wait_for(garde, std::chrono::seconds(4), [] { return termine; });
    }
    return TRUE;
}
}  // namespace

void preparerArret()
{
    SetConsoleCtrlHandler(surEvenement, TRUE);
}

void attendreArret()
{
    std::unique_lock<std::mutex> garde(verrou);
    changement.wait(garde, [] { return demande; });
}

void arretTermine()
{
    {
        const std::lock_guard<std::mutex> garde(verrou);
        termine = true;
    }
    changement.notify_all();
}
#else
namespace
{
sigset_t signaux()
{
    sigset_t ensemble;
    sigemptyset(&ensemble);
    sigaddset(&ensemble, SIGINT);
    sigaddset(&ensemble, SIGTERM);
    return ensemble;
}
}  // namespace

void preparerArret()
{
    const auto ensemble = signaux();
    // Blocked signals stay pending for sigwait. Threads created afterwards inherit this mask, so
    // this must run before them.
    pthread_sigmask(SIG_BLOCK, &ensemble, nullptr);
}

void attendreArret()
{
    const auto ensemble = signaux();
    int signal = 0;
    sigwait(&ensemble, &signal);
}

// Nothing to signal here, since the process is not ended when attendreArret returns.
void arretTermine() {}
#endif
}  // namespace corvide::console
