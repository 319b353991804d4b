#pragma once

// The built VST3 module driven through the VST3 interfaces directly, as a host
// does: its factory, IComponent and IAudioProcessor, and a process call with a
// ProcessData that this side owns (its buses' buffers, empty parameter change
// and event lists, a process context that moves on with every block). No
// JUCE hosting code runs on this side: what a block costs here is the
// module's own share, the wrapper's and the plug-in's.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace corvide::banc
{
namespace vst = Steinberg::Vst;

// The lists a host hands over with every block, here always empty. They live
// as long as the host: counting references is not needed.
struct ChangementsVides : vst::IParameterChanges
{
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getParameterCount() override { return 0; }
    vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32) override { return nullptr; }
    // No room for what the plug-in would send back.
    vst::IParamValueQueue* PLUGIN_API addParameterData(const vst::ParamID&, Steinberg::int32& index) override
    {
        index = 0;
        return nullptr;
    }
};

struct EvenementsVides : vst::IEventList
{
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getEventCount() override { return 0; }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32, vst::Event&) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API addEvent(vst::Event&) override { return Steinberg::kResultFalse; }
};

class HoteVst3Direct
{
public:
    // Loads the module, creates its audio effect and starts processing:
    // stereo in and out, 32-bit samples, at most bloc frames. On failure,
    // erreur says why and pret() is false.
    HoteVst3Direct(const std::string& module, double fs, int bloc, std::string& erreur)
    {
        bibliotheque = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (bibliotheque == nullptr)
        {
            erreur = "cannot load " + module;
            return;
        }
        using Entree = bool (*)(void*);
        using Fabrique = Steinberg::IPluginFactory* (*) ();
        auto entree = reinterpret_cast<Entree>(dlsym(bibliotheque, "ModuleEntry"));
        auto fabrique = reinterpret_cast<Fabrique>(dlsym(bibliotheque, "GetPluginFactory"));
        if (entree == nullptr || fabrique == nullptr || !entree(bibliotheque))
        {
            erreur = "the module has no VST3 entry points";
            return;
        }
        moduleOuvert = true;
        usine = fabrique();
        if (usine == nullptr)
        {
            erreur = "the module gives no factory";
            return;
        }
        for (Steinberg::int32 i = 0; i < usine->countClasses() && composant == nullptr; ++i)
        {
            Steinberg::PClassInfo info;
            if (usine->getClassInfo(i, &info) == Steinberg::kResultOk
                && std::strcmp(info.category, kVstAudioEffectClass) == 0)
                usine->createInstance(info.cid, vst::IComponent::iid, reinterpret_cast<void**>(&composant));
        }
        if (composant == nullptr || composant->initialize(nullptr) != Steinberg::kResultOk
            || composant->queryInterface(vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processeur))
                   != Steinberg::kResultOk)
        {
            erreur = "the module's audio effect does not start";
            return;
        }
        vst::SpeakerArrangement stereo = vst::SpeakerArr::kStereo;
        processeur->setBusArrangements(&stereo, 1, &stereo, 1);
        composant->activateBus(vst::kAudio, vst::kInput, 0, true);
        composant->activateBus(vst::kAudio, vst::kOutput, 0, true);
        vst::ProcessSetup reglage{vst::kRealtime, vst::kSample32, bloc, fs};
        if (processeur->setupProcessing(reglage) != Steinberg::kResultOk
            || composant->setActive(true) != Steinberg::kResultOk)
        {
            erreur = "the module refuses stereo at this rate";
            return;
        }
        actif = true;
        processeur->setProcessing(true);

        contexte.state = vst::ProcessContext::kPlaying | vst::ProcessContext::kTempoValid;
        contexte.sampleRate = fs;
        contexte.tempo = 120.0;
        entrees.numChannels = 2;
        sorties.numChannels = 2;
        donnees.processMode = vst::kRealtime;
        donnees.symbolicSampleSize = vst::kSample32;
        donnees.numInputs = 1;
        donnees.numOutputs = 1;
        donnees.inputs = &entrees;
        donnees.outputs = &sorties;
        donnees.inputParameterChanges = &changements;
        donnees.outputParameterChanges = &changements;
        donnees.inputEvents = &evenements;
        donnees.outputEvents = &evenements;
        donnees.processContext = &contexte;
    }

    ~HoteVst3Direct()
    {
        if (actif)
        {
            processeur->setProcessing(false);
            composant->setActive(false);
        }
        if (processeur != nullptr)
            processeur->release();
        if (composant != nullptr)
        {
            composant->terminate();
            composant->release();
        }
        if (usine != nullptr)
            usine->release();
        if (moduleOuvert)
            if (auto sortie = reinterpret_cast<bool (*)()>(dlsym(bibliotheque, "ModuleExit")))
                sortie();
        if (bibliotheque != nullptr)
            dlclose(bibliotheque);
    }

    HoteVst3Direct(const HoteVst3Direct&) = delete;
    HoteVst3Direct& operator=(const HoteVst3Direct&) = delete;

    bool pret() const { return actif; }

    // One block: the host's input channels, and its output channels apart.
    void traiter(float* const* entree, float* const* sortie, int n)
    {
        entrees.channelBuffers32 = const_cast<float**>(entree);
        sorties.channelBuffers32 = const_cast<float**>(sortie);
        donnees.numSamples = n;
        processeur->process(donnees);
        contexte.projectTimeSamples += n;
    }

private:
    void* bibliotheque = nullptr;
    bool moduleOuvert = false;
    bool actif = false;
    Steinberg::IPluginFactory* usine = nullptr;
    vst::IComponent* composant = nullptr;
    vst::IAudioProcessor* processeur = nullptr;
    ChangementsVides changements;
    EvenementsVides evenements;
    vst::ProcessContext contexte{};
    vst::AudioBusBuffers entrees, sorties;
    vst::ProcessData donnees;
};
}  // namespace corvide::banc
