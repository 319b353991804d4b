/*
 * Opens an audio input through fichiers::Entree, refuses what a render cannot take, then reads it
 * block by block and works out how the reading ended. ouvrir() must come first: it resets the
 * name, the truncation permission, the non-finite count and the note, so each call starts from a
 * clean state. Callers then call lire() until it returns 0, and then terminer(), which turns a
 * short or damaged read into either an error or, with permission, a note. Every message starts
 * with the name given to ouvrir(), and durations are in seconds at the input's rate.
 */
#include "tools/render/Lecture.h"

#include "engine/Moteur.h"

#include <cmath>

namespace corvide::rendu
{
// Whole rates print as integers, and the 1e15 bound keeps the int64 cast in range. Other finite
// rates get three decimals with the trailing zeros cut: 44100.5 gives "44100.500", then "44100.5".
juce::String texteFrequence(double fs)
{
    if (std::isfinite(fs) && fs == std::floor(fs) && std::abs(fs) < 1e15)
        return juce::String((juce::int64) fs);
    if (std::isfinite(fs))
        return juce::String(fs, 3).trimCharactersAtEnd("0");
    return std::isnan(fs) ? "not a number" : "infinite";
}

// Needs an opened entree for the rate. For example, 96000 frames at 48000 Hz gives "2.00 s". From
// 100 s up the value is rounded to whole seconds. Past 1e18 the llround to int64 could overflow,
// so the double is printed unrounded.
juce::String Lecture::secondes(juce::int64 trames) const
{
    const double s = (double) trames / description().frequenceEch;
    if (s < 100.0)
        return juce::String(s, 2) + " s";
    return (s < 1e18 ? juce::String((juce::int64) std::llround(s)) : juce::String(s)) + " s";
}

bool Lecture::ouvrir(std::unique_ptr<fichiers::Source> source, const juce::String& n, bool permettreTronque,
                     juce::String& erreur)
{
    nom = n;
    permettre = permettreTronque;
    compteNonFinis = 0;
    remarque = {};
    juce::String raison;
    // Replaces any earlier input. On failure entree is null, and description(), lire() and the
    // others must not be called.
    entree = fichiers::Entree::ouvrir(std::move(source), raison);
    if (entree == nullptr)
    {
        erreur = nom + ": " + raison;
        return false;
    }
    const auto& d = entree->description();
    if (d.canaux < 1 || d.canaux > 2)
    {
        erreur = nom + " has " + juce::String(d.canaux) + " channels; ombrelle-render takes 1 or 2";
        return false;
    }
    // The engine check comes first, so a NaN or infinite rate is refused here, and
    // texteFrequence() prints it as words.
    if (!corvide::traitement::Moteur::frequenceEchValide(d.frequenceEch))
    {
        erreur = nom + ": a sample rate of " + texteFrequence(d.frequenceEch)
                 + " Hz, which the engine does not run at (it takes up to "
                 + texteFrequence(corvide::traitement::Moteur::frequenceEchMax) + " Hz)";
        return false;
    }
    // The writers take the rate as an int, so a fractional rate is refused rather than rounded.
    if (d.frequenceEch != std::floor(d.frequenceEch))
    {
        erreur = nom + ": a sample rate of " + texteFrequence(d.frequenceEch)
                 + " Hz, not a whole number of hertz, which the output cannot keep";
        return false;
    }
    // A negative count means the header does not give it. Only a known present count below a known
    // declared count is a truncation.
    if (d.declarees >= 0 && d.presentes >= 0 && d.presentes < d.declarees)
    {
        const auto combien = secondes(d.presentes) + " of " + secondes(d.declarees) + " present";
        if (!permettre)
        {
            erreur = nom + ": truncated: " + combien + " (--allow-truncated renders what is there)";
            return false;
        }
        remarque = nom + " is truncated: rendered the " + combien;
    }
    return true;
}

int Lecture::lire(juce::AudioBuffer<float>& bloc, int n)
{
    // The block's size caps n, so a larger request never writes past the buffer.
    n = std::min(n, bloc.getNumSamples());
    const int k = entree->lire(bloc.getArrayOfWritePointers(), n);
    for (int c = 0; c < bloc.getNumChannels(); ++c)
    {
        auto* x = bloc.getWritePointer(c);
        // Only the k frames actually read are checked. Frames beyond k keep whatever the block
        // held before.
        for (int i = 0; i < k; ++i)
            if (!std::isfinite(x[i]))
            {
                x[i] = 0.0f;
                ++compteNonFinis;
            }
    }
    return k;
}

juce::int64 Lecture::attendues() const
{
    const auto& d = entree->description();
    // When both counts are known, the present count wins. With declared 1000 and present 600 the
    // result is 600. With neither known (-1, -1) the result is 0.
    return d.declarees >= 0 ? (d.presentes >= 0 ? d.presentes : d.declarees) : std::max<juce::int64>(0, d.presentes);
}

bool Lecture::terminer(juce::String& erreur)
{
    const auto& d = entree->description();
    const auto lu = entree->lues();
    juce::String faute;
    // A failure at the end of the file is a truncation. It is either fewer frames than declared,
    // or a last frame cut short. Any other failure is damage.
    if (entree->echec().isNotEmpty())
    {
        if (entree->finDuFichier())
            faute = "truncated: "
                    + (d.declarees > lu ? secondes(lu) + " of " + secondes(d.declarees) + " present"
                                        : "the file ends inside a frame at " + secondes(lu));
        else
            faute = "damaged: " + entree->echec();
    }
    else if (d.declarees > lu)
        faute = "truncated: " + secondes(lu) + " of " + secondes(d.declarees) + " present";
    if (faute.isEmpty())
        return true;
    if (!permettre)
    {
        erreur = nom + ": " + faute + " (--allow-truncated renders what is there)";
        return false;
    }
    // A note set by ouvrir() is kept, so a truncation seen at opening is reported once and not
    // again here.
    if (remarque.isEmpty())
        remarque = nom + " is " + faute + "; rendered the first " + secondes(lu);
    return true;
}
}  // namespace corvide::rendu
