#include "network/FilMesures.h"

#include <algorithm>
#include <cmath>

OmbrelleProcessor::FilMesures::FilMesures(OmbrelleProcessor& p) : juce::Thread("Ombrelle mesures"), processeur(&p) {}

OmbrelleProcessor::FilMesures::~FilMesures()
{
    stopThread(2000);
}

float OmbrelleProcessor::FilMesures::niveauDb(float crete) noexcept
{
    if (!(crete > 0.0f))
        return -150.0f;
    return std::max(-150.0f, 20.0f * std::log10(crete));
}

void OmbrelleProcessor::FilMesures::run()
{
    // Ticks of 100 ms: the live speaker figure takes what the audio thread
    // handed over on each (its ring holds half a second), the network's report
    // goes on every third.
    for (int tic = 1; !threadShouldExit(); ++tic)
    {
        wait(100);
        if (threadShouldExit())
            break;
        processeur->ecoute.mesurer();
        if (tic % 3 != 0)
            continue;

        const double maintenant = juce::Time::getMillisecondCounterHiRes();
        // Taken on every pass, linked or not, so that each period starts at 0
        // and a peak is reported once at most.
        const float cretePeriode = processeur->crete.exchange(0.0f);

        if (processeur->membre.estRelie() && maintenant - processeur->dernierSignalMs.load() < 1000.0)
        {
            const float harmoniques = processeur->moteur.niveauHarmoniquesDb.load(std::memory_order_relaxed);
            const auto& passerelle = processeur->ecoute;
            processeur->membre.envoyer(corvide::reseau::messageMesures(
                niveauDb(cretePeriode), harmoniques, passerelle.figure(),
                corvide::ecoute::PasserelleEcoute::nomsModeles[passerelle.modeleChoisi()]));
        }
    }
}
