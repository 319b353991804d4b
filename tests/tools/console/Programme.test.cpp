// The console program itself, run as a child process: the address it prints,
// the one clear line it ends with when a port it needs is taken, and what it
// keeps under requests that try to exhaust it (floods of body or headers,
// clients that send their request a byte at a time, Ctrl+C while they are
// connected).

#include "tools/console/Requete.h"
#include "tools/console/ServeurWeb.h"
#include "tools/leader/Meneur.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
bool plageLibre(int base, int nombre)
{
    for (int i = 0; i < nombre; ++i)
    {
        juce::StreamingSocket essai;
        if (!essai.createListener(base + i, "127.0.0.1"))
            return false;
    }
    return true;
}

// A base of seven free ports: the network's six, then one for the page.
int basePorts()
{
    juce::Random aleatoire;
    for (int essai = 0; essai < 500; ++essai)
    {
        const int base = 20000 + aleatoire.nextInt(40000);
        if (plageLibre(base, corvide::reseau::nombreDePorts + 1))
            return base;
    }
    return -1;
}

struct Console
{
    explicit Console(int base, int portWeb)
    {
        setenv("CORVIDE_PORT_ESSAI", juce::String(base).toRawUTF8(), 1);
        processus.start(juce::StringArray{OMBRELLE_CONSOLE, "--web-port", juce::String(portWeb)},
                        juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }

    // All it printed, once it has ended (or been ended).
    juce::String sortie(int ms)
    {
        if (!processus.waitForProcessToFinish(ms))
            processus.kill();
        return processus.readAllProcessOutput();
    }

    juce::ChildProcess processus;
};

// The console started with its process number known: its resident size is
// read from the system, and it is stopped by a signal as Ctrl+C does.
struct ConsoleLancee
{
    ConsoleLancee(int base, int portWeb)
    {
        setenv("CORVIDE_PORT_ESSAI", std::to_string(base).c_str(), 1);
        std::string programme = OMBRELLE_CONSOLE, option = "--web-port", port = std::to_string(portWeb);
        char* arguments[] = {programme.data(), option.data(), port.data(), nullptr};
        if (posix_spawn(&pid, programme.c_str(), nullptr, nullptr, arguments, environ) != 0)
            pid = -1;
    }

    ~ConsoleLancee()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    long residentKo() const
    {
        std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
        long taille = 0, resident = 0;
        statm >> taille >> resident;
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    }

    // The page's status, or -1 when no answer came within that many seconds.
    static int statutPage(int portWeb, int secondes = 5)
    {
        httplib::Client client("127.0.0.1", portWeb);
        client.set_connection_timeout(secondes, 0);
        client.set_read_timeout(secondes, 0);
        const auto page = client.Get("/");
        return page ? page->status : -1;
    }

    bool attendrePage(int portWeb) const
    {
        for (int essai = 0; essai < 200 && pid > 0; ++essai)
        {
            if (statutPage(portWeb, 1) == 200)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Sends the signal and waits up to `ms` for the console to end.
    bool arreterParSignal(int signal, int ms)
    {
        ::kill(pid, signal);
        for (int attente = 0; attente < ms; attente += 10)
        {
            int statut = 0;
            if (waitpid(pid, &statut, WNOHANG) == pid)
            {
                pid = -1;
                codeDeSortie = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    pid_t pid = -1;
    int codeDeSortie = -1;
};

// Sends on a raw socket without SIGPIPE; false once the peer is gone.
bool envoyerBrut(juce::StreamingSocket& socket, const std::string& octets)
{
    size_t envoyes = 0;
    while (envoyes < octets.size())
    {
        const auto n =
            ::send(socket.getRawSocketHandle(), octets.data() + envoyes, octets.size() - envoyes, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        envoyes += static_cast<size_t>(n);
    }
    return true;
}

// What has arrived on a socket, without waiting.
void lireCeQuiEstLa(juce::StreamingSocket& socket, std::string& recu)
{
    char octets[4096];
    for (;;)
    {
        const auto n = ::recv(socket.getRawSocketHandle(), octets, sizeof(octets), MSG_DONTWAIT);
        if (n <= 0)
            return;
        recu.append(octets, static_cast<size_t>(n));
    }
}

// Well above what the console needs, far below what an unbounded request
// would take.
constexpr long residentMaxKo = 32 * 1024;
}  // namespace

TEST(Programme, PrintsThePagesAddressAndServesIt)
{
    const int base = basePorts();
    ASSERT_GT(base, 0);
    const int portWeb = base + corvide::reseau::nombreDePorts;
    Console console(base, portWeb);

    httplib::Client client("127.0.0.1", portWeb);
    client.set_connection_timeout(1, 0);
    int statut = 0;
    for (int essai = 0; essai < 200 && statut == 0; ++essai)
    {
        if (const auto page = client.Get("/"))
            statut = page->status;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(statut, 200);

    // The program runs until it is stopped.
    EXPECT_TRUE(console.processus.isRunning());
    console.processus.kill();
    const auto sortie = console.sortie(5000);
    EXPECT_TRUE(sortie.contains("Ombrelle console: http://127.0.0.1:" + juce::String(portWeb) + "/")) << sortie;
    EXPECT_TRUE(sortie.contains("127.0.0.1:" + juce::String(base))) << sortie;
}

// --open hands the page's address to the desktop's opener (xdg-open here, a
// stand-in that writes down what it was given) once the page is served.
TEST(Programme, OpenHandsThePageToTheBrowser)
{
    const int base = basePorts();
    ASSERT_GT(base, 0);
    const int portWeb = base + corvide::reseau::nombreDePorts;
    const auto dossier = juce::File::createTempFile("ouvreur");
    ASSERT_TRUE(dossier.createDirectory());
    const auto recu = dossier.getChildFile("adresse");
    const auto ouvreur = dossier.getChildFile("xdg-open");
    ASSERT_TRUE(ouvreur.replaceWithText("#!/bin/sh\nprintf '%s' \"$1\" > '" + recu.getFullPathName() + "'\n", false,
                                        false, "\n"));
    ASSERT_TRUE(ouvreur.setExecutePermission(true));

    const juce::String chemin = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", (dossier.getFullPathName() + ":" + chemin).toRawUTF8(), 1);
    setenv("CORVIDE_PORT_ESSAI", juce::String(base).toRawUTF8(), 1);
    juce::ChildProcess processus;
    const bool lance =
        processus.start(juce::StringArray{OMBRELLE_CONSOLE, "--web-port", juce::String(portWeb), "--open"},
                        juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    setenv("PATH", chemin.toRawUTF8(), 1);
    ASSERT_TRUE(lance);

    for (int essai = 0; essai < 400 && !recu.existsAsFile(); ++essai)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recu.loadFileAsString(), "http://127.0.0.1:" + juce::String(portWeb) + "/");
    processus.kill();
    dossier.deleteRecursively();
}

TEST(Programme, SaysInOneLineWhenAnotherLeaderHoldsTheBasePort)
{
    const int base = basePorts();
    ASSERT_GT(base, 0);
    corvide::meneur::Meneur autre;
    ASSERT_TRUE(autre.ecouter(base));

    Console console(base, 0);
    const auto sortie = console.sortie(20000);
    EXPECT_EQ(console.processus.getExitCode(), 1u);
    EXPECT_TRUE(sortie.contains("another leader already holds 127.0.0.1:" + juce::String(base))) << sortie;
    EXPECT_TRUE(sortie.contains("--port")) << sortie;
    EXPECT_EQ(juce::StringArray::fromLines(sortie.trim()).size(), 1) << sortie;
    EXPECT_FALSE(sortie.contains("http://")) << sortie;
}

TEST(Programme, SaysWhenThePagesPortIsTaken)
{
    const int base = basePorts();
    ASSERT_GT(base, 0);
    const int portWeb = base + corvide::reseau::nombreDePorts;
    juce::StreamingSocket occupant;
    ASSERT_TRUE(occupant.createListener(portWeb, "127.0.0.1"));

    Console console(base, portWeb);
    const auto sortie = console.sortie(20000);
    EXPECT_EQ(console.processus.getExitCode(), 1u);
    EXPECT_TRUE(sortie.contains("--web-port")) << sortie;
    EXPECT_EQ(juce::StringArray::fromLines(sortie.trim()).size(), 1) << sortie;
}

// A body in chunks, and headers without end: the console answers before it
// has kept more than its limits, and stays small.
TEST(Programme, FloodsAreRefusedBeforeTheirMemoryIsSpent)
{
    const int base = basePorts();
    ASSERT_GT(base, 0);
    const int portWeb = base + corvide::reseau::nombreDePorts;
    ConsoleLancee console(base, portWeb);
    ASSERT_TRUE(console.attendrePage(portWeb));
    const std::string hote = "Host: 127.0.0.1:" + std::to_string(portWeb) + "\r\n";

    std::string morceau(65536, 'a');
    const std::string morceauChunked = "10000\r\n" + morceau + "\r\n";
    std::string entetes;
    for (int i = 0; entetes.size() < 65536; ++i)
        entetes += "X-En-Tete-" + std::to_string(i) + ": " + std::string(200, 'b') + "\r\n";

    const struct
    {
        const char* nom;
        std::string debut, suite;
        const char* statut;
    } cas[] = {
        {"chunked body",
         "POST /regler HTTP/1.1\r\n" + hote + "Origin: http://127.0.0.1:" + std::to_string(portWeb)
             + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
         morceauChunked, "HTTP/1.1 411 "},
        {"endless headers", "GET / HTTP/1.1\r\n" + hote, entetes, "HTTP/1.1 431 "},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        juce::StreamingSocket socket;
        ASSERT_TRUE(socket.connect("127.0.0.1", portWeb, 2000));
        std::string recu;
        long crete = console.residentKo();
        bool pris = envoyerBrut(socket, c.debut);
        // Up to 256 MB, or until the console stops taking them.
        for (int i = 0; pris && i < 4096; ++i)
        {
            pris = envoyerBrut(socket, c.suite);
            lireCeQuiEstLa(socket, recu);
            if (i % 16 == 0)
                crete = std::max(crete, console.residentKo());
        }
        crete = std::max(crete, console.residentKo());
        EXPECT_FALSE(pris) << "the console took the whole flood";
        for (int i = 0; i < 100 && recu.find("\r\n\r\n") == std::string::npos; ++i)
        {
            socket.waitUntilReady(true, 50);
            lireCeQuiEstLa(socket, recu);
        }
        EXPECT_EQ(recu.substr(0, 13), c.statut) << recu.substr(0, 200);
        EXPECT_LT(crete, residentMaxKo);
        EXPECT_LT(console.residentKo(), residentMaxKo);

        // And it still serves its page.
        EXPECT_EQ(console.statutPage(portWeb), 200);
    }
}

// More clients than the console has threads, each sending its request a
// byte now and then: the page is answered meanwhile, and Ctrl+C stops the
// console while they are still connected.
TEST(Programme, ClientsThatTrickleHoldNeitherThePageNorTheStop)
{
    const int base = basePorts();
    ASSERT_GT(base, 0);
    const int portWeb = base + corvide::reseau::nombreDePorts;
    ConsoleLancee console(base, portWeb);
    ASSERT_TRUE(console.attendrePage(portWeb));

    std::atomic<bool> fin{false};
    std::vector<std::thread> lents;
    const std::string requete = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(portWeb)
                                + "\r\nX-Lent: " + std::string(1000, 'a') + "\r\n\r\n";
    // More than the threads of any server, and more than the console reads
    // at once: the newest evict the oldest.
    for (int i = 0; i < corvide::console::connexionsMax + 16; ++i)
        lents.emplace_back([&] {
            juce::StreamingSocket socket;
            if (!socket.connect("127.0.0.1", portWeb, 2000))
                return;
            for (size_t k = 0; k < requete.size() && !fin.load(); ++k)
            {
                if (!envoyerBrut(socket, requete.substr(k, 1)))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Bounded only to tell an answer from a console that is stuck: the
    // trickling requests would last 200 s.
    EXPECT_EQ(console.statutPage(portWeb, 20), 200);

    EXPECT_TRUE(console.arreterParSignal(SIGINT, 20000));
    EXPECT_EQ(console.codeDeSortie, 0);
    fin = true;
    for (auto& t : lents)
        t.join();
}
