#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "autoadjust/Auto.h"
#include "engine/EcouteDirecte.h"
#include "engine/Moteur.h"
#include "engine/TableParametres.h"
#include "network/Membre.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// One plug-in instance: the host creates it, feeds it audio, saves and
// restores its state and asks for its window.
class OmbrelleProcessor : public juce::AudioProcessor, private juce::AudioProcessorValueTreeState::Listener
{
public:
    OmbrelleProcessor();
    ~OmbrelleProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // While the host bypasses the plug-in: the audio passes as the toolkit
    // passes it, the input is measured as usual, no harmonics are added and
    // Auto goes on listening.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // The host's track name goes to the network.
    void updateTrackProperties(const TrackProperties& proprietes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    // Whenever the layout changes: the channel count the blocks run follows.
    void processorLayoutsChanged() override;

    // The eight host parameters; value-tree type typeEtat, no undo manager.
    juce::AudioProcessorValueTreeState parametres;

    // The signal engine; its block processing leaves the audio untouched
    // until the first prepareToPlay.
    corvide::traitement::Moteur moteur;

    // The live speaker figure: the audio thread hands each block over while
    // someone looks (the window, or a leader through the member), the
    // measurement thread measures it. Declared before the member, whose
    // thread flips its look until it ends.
    corvide::ecoute::PasserelleEcoute ecoute;

    // This instance's place in the local network.
    corvide::reseau::Membre membre;

    // Millisecond counter of the last block whose input peak exceeded 0.001.
    std::atomic<double> dernierSignalMs{0.0};
    // Largest block input peak since the measurement thread last took it.
    std::atomic<float> crete{0.0f};
    // Input peak of the most recent block.
    std::atomic<float> creteBloc{0.0f};
    // Whether the last block was bypassed by the host: the window says why
    // the speaker figure reads 0 dB.
    std::atomic<bool> contourne{false};
    // Blocks measured so far, bypassed or not: the window tells from it that
    // audio still arrives.
    std::atomic<std::uint32_t> nbBlocs{0};

    // The raw parameter values, in the order of the engine's settings record.
    std::array<std::atomic<float>*, corvide::traitement::nbParametres> valeurs{};

    // Reports the input peak and the harmonics level to the network.
    class FilMesures;
    std::unique_ptr<FilMesures> filMesures;

    // The Auto function's engine: capture, analysis, apply and undo. Declared
    // last so that it goes first: it waits for a running analysis.
    corvide::autoreglage::Auto reglageAuto;

private:
    // Any thread that moves a parameter, after its raw value is stored: the
    // next block reads the eight values again.
    void parameterChanged(const juce::String& identifiant, float valeur) override;

    // The engine's settings as the audio thread last read them. A block reads
    // the parameters again only after one of them moved, so that a setting
    // moved by the host before a block still reaches the engine in that block.
    corvide::traitement::Reglages reglages;
    std::atomic<bool> reglagesARelire{true};

    // Channels of the main input bus the engine runs, 1 or 2; follows the
    // layout, which changes only while the audio stops.
    std::atomic<int> canauxBus{2};

    // The block's input peak over its first `presents` channels into the
    // level atomics, and one more block counted.
    void mesurerEntree(const juce::AudioBuffer<float>& buffer, int presents) noexcept;
    // A block's input peak into the level atomics, and one more block counted.
    void publierCrete(float p) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OmbrelleProcessor)
};
