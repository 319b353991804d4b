#include "processor/OmbrelleProcessor.h"

#include "processor/Crete.h"
#include "processor/Etat.h"
#include "processor/Parametres.h"
#include "editor/OmbrelleEditor.h"
#include "engine/TableParametres.h"
#include "network/FilMesures.h"
#include "network/Rappels.h"

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace
{
#if JUCE_USE_SSE_INTRINSICS
// The toolkit's denormal guard without its two calls a block: flush to zero
// and denormals read as zero (the same two bits it sets) while the block
// runs, the host's own mode back after it.
class SansDenormaux
{
public:
    SansDenormaux() noexcept : mode(_mm_getcsr()) { _mm_setcsr(mode | 0x8040u); }
    ~SansDenormaux() { _mm_setcsr(mode); }
    SansDenormaux(const SansDenormaux&) = delete;
    SansDenormaux& operator=(const SansDenormaux&) = delete;

private:
    const unsigned int mode;
};
#else
using SansDenormaux = juce::ScopedNoDenormals;
#endif
}  // namespace

OmbrelleProcessor::OmbrelleProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Entree", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Sortie", juce::AudioChannelSet::stereo(), true)),
      parametres(*this, nullptr, corvide::parametres::typeEtat, corvide::parametres::creerDisposition()),
      membre("Ombrelle", "plugin", JucePlugin_VersionString)
{
    for (size_t i = 0; i < valeurs.size(); ++i)
    {
        valeurs[i] = parametres.getRawParameterValue(corvide::traitement::tableParametres[i].identifiant);
        parametres.addParameterListener(corvide::traitement::tableParametres[i].identifiant, this);
    }
    processorLayoutsChanged();

    filMesures = std::make_unique<FilMesures>(*this);
    filMesures->startThread(juce::Thread::Priority::low);

    membre.logiciel = juce::PluginHostType().getHostDescription();
    corvide::reseau::installerRappels(membre, parametres);
    membre.surEcoute = [this](bool actif) {
        if (actif)
            ecoute.regarder();
        else
            ecoute.detourner();
    };
    membre.startThread(juce::Thread::Priority::low);

    reglageAuto.analyse = [](const juce::AudioBuffer<float>& echantillons, double frequenceEch,
                             const std::atomic<bool>& annulee) {
        return corvide::autoreglage::analyser(echantillons, frequenceEch, &annulee);
    };
}

OmbrelleProcessor::~OmbrelleProcessor()
{
    // The measurement thread stops first: it reads the levels and sends
    // through the member. The members then go in reverse order: Auto, the
    // measurement thread's object, the member, the engine, the parameters.
    filMesures->stopThread(2000);
    for (const auto& definition : corvide::traitement::tableParametres)
        parametres.removeParameterListener(definition.identifiant, this);
}

const juce::String OmbrelleProcessor::getName() const
{
    return "Ombrelle";
}

void OmbrelleProcessor::prepareToPlay(double sampleRate, int)
{
    moteur.preparer(sampleRate);
    ecoute.preparer(sampleRate);
    setLatencySamples(0);
    reglageAuto.preparer(sampleRate, getTotalNumInputChannels());
}

void OmbrelleProcessor::releaseResources() {}

void OmbrelleProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Auto hears the input exactly as the host delivered it.
    reglageAuto.capturer(buffer);
    contourne.store(false, std::memory_order_relaxed);

    SansDenormaux sansDenormaux;

    const int c = buffer.getNumChannels();
    const int m = buffer.getNumSamples();
    const int n = canauxBus.load(std::memory_order_relaxed);
    const bool silencieux = buffer.hasBeenCleared();

    if (!silencieux)
        for (int canal = n; canal < c; ++canal)
            buffer.clear(canal, 0, m);

    // A host may hand over fewer channels than the bus declares: only those
    // that exist are read or written.
    const int presents = std::min(n, c);

    if (presents < 1 || m < 1)
    {
        publierCrete(0.0f);
        return;
    }

    // Taking the write pointers clears the buffer's "clear" flag: the engine
    // then processes zeros.
    float* canaux[2] = {buffer.getWritePointer(0), presents == 2 ? buffer.getWritePointer(1) : nullptr};

    // The exchange orders the reads after it: a value stored while they run
    // leaves the flag set for the next block, never lost.
    if (reglagesARelire.load(std::memory_order_relaxed) && reglagesARelire.exchange(false, std::memory_order_acquire))
        reglages = corvide::traitement::reglagesDepuis(
            [this](std::size_t i) { return valeurs[i]->load(std::memory_order_relaxed); });

    // Nothing is handed over while nobody looks: the block's input and output
    // go together or not at all.
    const bool regarde = ecoute.regarde();
    if (regarde)
        ecoute.entree(canaux, presents, m);
    moteur.traiter(canaux, presents, m, reglages);

    // The engine takes the input peak in its first pass, before it writes
    // anything; when it leaves the audio untouched (not yet prepared), the
    // peak is read here from the audio as it came.
    float p = moteur.creteEntree();
    if (p < 0.0f)
        p = corvide::niveaux::creteEntree(buffer, presents);
    publierCrete(silencieux ? 0.0f : p);

    if (regarde)
        ecoute.sortie(canaux, presents, m);
}

void OmbrelleProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A producer bypasses to compare while Auto listens: it goes on hearing.
    reglageAuto.capturer(buffer);
    contourne.store(true, std::memory_order_relaxed);

    const int presents = std::min(canauxBus.load(std::memory_order_relaxed), buffer.getNumChannels());
    mesurerEntree(buffer, presents);
    moteur.niveauHarmoniquesDb.store(-150.0f, std::memory_order_relaxed);

    // The audio passes untouched: through any speaker it plays as loud as it
    // came, and the live figure says 0 dB.
    const float* const* canaux = buffer.getArrayOfReadPointers();
    const int m = buffer.getNumSamples();
    if (presents > 0)
        ecoute.entree(canaux, presents, m);
    juce::AudioProcessor::processBlockBypassed(buffer, midi);
    if (presents > 0)
        ecoute.sortie(buffer.getArrayOfReadPointers(), presents, m);
}

void OmbrelleProcessor::mesurerEntree(const juce::AudioBuffer<float>& buffer, int presents) noexcept
{
    publierCrete(corvide::niveaux::creteEntree(buffer, presents));
}

void OmbrelleProcessor::publierCrete(float p) noexcept
{
    // The audio thread is the only one to write these but crete, which the
    // measurement thread empties: plain atomic stores, no locked operation.
    if (p > 0.001f)
        dernierSignalMs.store(juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);

    float precedente = crete.load(std::memory_order_relaxed);
    while (p > precedente && !crete.compare_exchange_weak(precedente, p))
    {}
    creteBloc.store(p, std::memory_order_relaxed);
    nbBlocs.store(nbBlocs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

double OmbrelleProcessor::getTailLengthSeconds() const
{
    return 0.05;
}

bool OmbrelleProcessor::acceptsMidi() const
{
    return false;
}

bool OmbrelleProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* OmbrelleProcessor::createEditor()
{
    return new OmbrelleEditor(*this);
}

bool OmbrelleProcessor::hasEditor() const
{
    return true;
}

int OmbrelleProcessor::getNumPrograms()
{
    return 1;
}

int OmbrelleProcessor::getCurrentProgram()
{
    return 0;
}

void OmbrelleProcessor::setCurrentProgram(int) {}

const juce::String OmbrelleProcessor::getProgramName(int)
{
    return {};
}

void OmbrelleProcessor::changeProgramName(int, const juce::String&) {}

void OmbrelleProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    corvide::etat::ecrire(corvide::etat::copieComplete(parametres), destData);
}

void OmbrelleProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A block that is not accepted changes nothing.
    const auto arbre = corvide::etat::lire(data, sizeInBytes > 0 ? static_cast<std::size_t>(sizeInBytes) : 0,
                                           parametres.state.getType().toString());
    if (arbre.isValid())
        parametres.replaceState(arbre);
}

void OmbrelleProcessor::updateTrackProperties(const TrackProperties& proprietes)
{
    // Properties without a name carry nothing for the network.
    if (proprietes.name.isNotEmpty())
        membre.changerPiste(proprietes.name);
}

bool OmbrelleProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto entree = layouts.getMainInputChannelSet();
    const auto sortie = layouts.getMainOutputChannelSet();
    if (entree != sortie || entree.size() < 1)
        return false;
    return entree == juce::AudioChannelSet::mono() || entree == juce::AudioChannelSet::stereo();
}

void OmbrelleProcessor::processorLayoutsChanged()
{
    canauxBus.store(juce::jlimit(1, 2, getMainBusNumInputChannels()), std::memory_order_relaxed);
}

void OmbrelleProcessor::parameterChanged(const juce::String&, float)
{
    reglagesARelire.store(true, std::memory_order_release);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OmbrelleProcessor();
}
