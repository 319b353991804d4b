#include "tools/hostcheck/Lecture.h"

#include <cmath>

namespace corvide::hote
{
Lecture::Lecture(juce::AudioProcessor& i, double f, int t)
    : juce::Thread("ombrelle-hostcheck lecture"), instance(i), frequenceEch(f), taille(t)
{}

Lecture::~Lecture()
{
    stopThread(2000);
}

void Lecture::run()
{
    const int canaux = juce::jmax(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels(), 1);
    juce::AudioBuffer<float> tampon(canaux, taille);
    juce::MidiBuffer midi;

    // A 55 Hz note at -12 dBFS whose level swells by 6 dB every two seconds,
    // so that the levels move.
    const double pas = juce::MathConstants<double>::twoPi * 55.0 / frequenceEch;
    double phase = 0.0;
    juce::int64 echantillon = 0;
    const double debut = juce::Time::getMillisecondCounterHiRes();
    juce::int64 blocs = 0;

    while (!threadShouldExit())
    {
        for (int i = 0; i < taille; ++i, ++echantillon)
        {
            const double temps = static_cast<double>(echantillon) / frequenceEch;
            const double niveau = 0.25 * (0.75 + 0.25 * std::sin(juce::MathConstants<double>::pi * temps));
            const auto x = static_cast<float>(niveau * std::sin(phase));
            phase += pas;
            for (int c = 0; c < canaux; ++c)
                tampon.setSample(c, i, x);
        }
        phase = std::fmod(phase, juce::MathConstants<double>::twoPi);
        instance.processBlock(tampon, midi);
        ++blocs;

        // The next block is due when this many blocks of audio have played.
        const double du = debut + 1000.0 * static_cast<double>(blocs * taille) / frequenceEch;
        const double attente = du - juce::Time::getMillisecondCounterHiRes();
        if (attente > 0.0)
            wait(static_cast<int>(attente));
    }
}
}  // namespace corvide::hote
