#pragma once

// Helpers of the renderer's tests: a scratch folder, audio files written and
// read through the renderer's own formats, and the program run on them.

#include "tools/render/Rendu.h"
#include "processor/Texte.h"
#include "tests/support/Captures.h"
#include "tests/support/Programme.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace corvide::essais
{
// JUCE's WAV, AIFF and FLAC (FormatsJuce.cpp).
juce::AudioFormatManager& formatsAudio();

// A bass with a few partials, different on each channel, and a decay.
inline juce::AudioBuffer<float> basse(int canaux, double fs, double secondes)
{
    return signal(canaux, fs, secondes, [](int c, double t) {
        const double f = 55.0 * (c == 0 ? 1.0 : 1.5);
        return 0.5 * std::exp(-0.4 * t) * (std::sin(2.0 * pi * f * t) + 0.2 * std::sin(2.0 * pi * 3.1 * f * t))
               + 0.01 * std::sin(2.0 * pi * 2500.0 * t);
    });
}

// Writes `b` with the format that the file's extension names.
inline void ecrire(const juce::File& f, const juce::AudioBuffer<float>& b, double fs, int bits)
{
    f.deleteFile();
    auto* format = formatsAudio().findFormatForFileExtension(f.getFileExtension());
    ASSERT_NE(format, nullptr) << f.getFileName();
    auto flux = f.createOutputStream();
    ASSERT_NE(flux, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> w(
        format->createWriterFor(flux.get(), fs, (unsigned int) b.getNumChannels(), bits, {}, 0));
    ASSERT_NE(w, nullptr) << f.getFileName() << " " << bits << " bit";
    flux.release();
    ASSERT_TRUE(w->writeFromAudioSampleBuffer(b, 0, b.getNumSamples()));
}

struct Lu
{
    juce::AudioBuffer<float> echantillons;
    double fs = 0.0;
    int bits = 0;
    bool flottant = false;
    juce::String format;
};

inline Lu lire(const juce::File& f)
{
    Lu l;
    std::unique_ptr<juce::AudioFormatReader> r(formatsAudio().createReaderFor(f));
    if (r == nullptr)
        return l;
    l.fs = r->sampleRate;
    l.bits = (int) r->bitsPerSample;
    l.flottant = r->usesFloatingPointData;
    l.format = r->getFormatName();
    l.echantillons.setSize((int) r->numChannels, (int) r->lengthInSamples);
    r->read(&l.echantillons, 0, (int) r->lengthInSamples, 0, true, true);
    return l;
}

// The engine run on `b` in blocks of `taille`, as the renderer should.
inline juce::AudioBuffer<float> parLeMoteur(const juce::AudioBuffer<float>& b, double fs, int taille,
                                            const corvide::traitement::Reglages& r)
{
    juce::AudioBuffer<float> x(b);
    corvide::traitement::Moteur moteur;
    moteur.preparer(fs);
    juce::ScopedNoDenormals sansDenormaux;
    for (int debut = 0; debut < x.getNumSamples(); debut += taille)
    {
        float* canaux[2] = {x.getWritePointer(0) + debut,
                            x.getNumChannels() > 1 ? x.getWritePointer(1) + debut : nullptr};
        moteur.traiter(canaux, x.getNumChannels(), std::min(taille, x.getNumSamples() - debut), r);
    }
    return x;
}

// Runs the renderer in `dossier`; see executerProgramme.
inline Execution executer(const juce::File& dossier, const juce::StringArray& arguments, int memoireKo = 0,
                          int delaiS = 300)
{
    return executerProgramme(OMBRELLE_RENDER, dossier, arguments, memoireKo, delaiS);
}

using corvide::textes::utf8;
}  // namespace corvide::essais
