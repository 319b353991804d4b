/*
 * Renders the demo's 808 bass line into a buffer. Every note of motif is written once per pass by
 * ecrireNote808 into channel 0, and channel 0 is then copied to the other channels.
 */
#include "tools/demo/Motif808.h"

#include "tools/demo/Son808.h"

#include <cmath>

namespace corvide::demo
{
const std::vector<Note808>& motif()
{
    static const std::vector<Note808> notes{
        {0, 6, 33},  {6, 4, 33},  {10, 6, 33},               // A1 A1 A1
        {16, 6, 36}, {22, 4, 31}, {26, 3, 28}, {29, 3, 33},  // C2 G1 E1 A1
    };
    return notes;
}

juce::AudioBuffer<float> generer(double fs, int canaux)
{
    // At 140 bpm a sixteenth lasts 60/140/4 ≈ 0.107 s, and a pass of 32 sixteenths lasts ≈ 3.43 s.
    // total covers two passes plus one second of tail, about 7.86 s.
    const double seizieme = 60.0 / tempo / 4.0;
    const double passe = 32.0 * seizieme;
    const int total = (int) std::ceil((2.0 * passe + 1.0) * fs);
    juce::AudioBuffer<float> sortie(std::max(1, canaux), total);
    sortie.clear();
    auto* x = sortie.getWritePointer(0);

    for (int tour = 0; tour < 2; ++tour)
        for (size_t k = 0; k < motif().size(); ++k)
        {
            const auto& n = motif()[k];
            // MIDI note to Hz: note 33 gives 440 · 2^(−36/12) = 55 Hz.
            const double f0 = 440.0 * std::pow(2.0, (n.note - 69) / 12.0);
            const int debut = (int) std::lround((tour * passe + n.debut * seizieme) * fs);
            // The last note of the second pass rings into the tail.
            const bool derniere = tour == 1 && k + 1 == motif().size();
            const double duree = (n.duree * seizieme) + (derniere ? 1.0 : 0.0);
            // Clamped to total − debut, so the longer last note cannot write past the end of the
            // buffer.
            const int longueur = std::min(total - debut, (int) std::lround(duree * fs));
            Timbre808 timbre;
            timbre.niveau = crete;
            timbre.declin = 0.45;
            timbre.attaque = 0.002;
            timbre.fondu = (int) std::lround(0.005 * fs);
            ecrireNote808(x + debut, longueur, fs, f0, timbre);
        }

    for (int c = 1; c < sortie.getNumChannels(); ++c)
        sortie.copyFrom(c, 0, sortie, 0, 0, total);
    return sortie;
}
}  // namespace corvide::demo
