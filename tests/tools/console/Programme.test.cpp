// The console program itself, run as a child process: the address it prints,
// and the one clear line it ends with when a port it needs is taken.

#include "tools/leader/Meneur.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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
