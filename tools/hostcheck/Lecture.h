#pragma once

// Plays a bass note through a hosted instance at real-time pace, on a thread
// of its own as a host's audio thread would, so that the instance hears
// signal and reports its levels to the instance network.

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvide::hote
{
class Lecture : public juce::Thread
{
public:
    // The instance must be prepared for that rate and block size.
    Lecture(juce::AudioProcessor& instance, double frequenceEch, int taille);
    ~Lecture() override;

    void run() override;

private:
    juce::AudioProcessor& instance;
    const double frequenceEch;
    const int taille;
};
}  // namespace corvide::hote
