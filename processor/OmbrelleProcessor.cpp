#include "OmbrelleProcessor.h"

#include "Parametres.h"
#include "editor/OmbrelleEditor.h"
#include "network/FilMesures.h"
#include "network/Rappels.h"

#include <cmath>
#include <cstring>

namespace
{
// Largest magnitude of one channel. Non-finite samples carry no level: they
// are skipped, so that a NaN or an infinity never reaches the meters.
float creteCanal(const float* donnees, int n)
{
    const auto extremes = juce::FloatVectorOperations::findMinAndMax(donnees, n);
    const float c = std::max(std::abs(extremes.getStart()), std::abs(extremes.getEnd()));
    if (std::isfinite(c))
        return c;

    float repli = 0.0f;
    for (int i = 0; i < n; ++i)
        if (std::isfinite(donnees[i]))
            repli = std::max(repli, std::abs(donnees[i]));
    return repli;
}

// XML forbids two attributes of one name on an element, but the toolkit's
// reader keeps both, and its value tree then holds two "id" or two "value"
// properties: the parameters would load from one and save from the other. A
// document with such an element is not well-formed and is refused. An
// attribute "base64:x" becomes the property "x" in the tree, so it counts as x.
bool attributsUniques(const juce::XmlElement& e)
{
    juce::StringArray noms;
    for (int i = 0; i < e.getNumAttributes(); ++i)
    {
        auto nom = e.getAttributeName(i);
        if (nom.startsWith("base64:"))
            nom = nom.substring(7);
        if (noms.contains(nom))
            return false;
        noms.add(nom);
    }
    for (auto* enfant : e.getChildIterator())
        if (!attributsUniques(*enfant))
            return false;
    return true;
}
} // namespace

OmbrelleProcessor::OmbrelleProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Entree", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Sortie", juce::AudioChannelSet::stereo(), true)),
      parametres(*this, nullptr, "OMBRELLE", corvide::parametres::creerDisposition()),
      membre("Ombrelle", "plugin", "1.0.0")
{
    for (size_t i = 0; i < valeurs.size(); ++i)
        valeurs[i] = parametres.getRawParameterValue(corvide::parametres::identifiants[i]);

    filMesures = std::make_unique<FilMesures>(*this);
    filMesures->startThread(juce::Thread::Priority::low);

    membre.logiciel = juce::PluginHostType().getHostDescription();
    corvide::reseau::installerRappels(membre, parametres);
    membre.startThread(juce::Thread::Priority::low);

    reglageAuto.analyse = [](const juce::AudioBuffer<float>& echantillons, double frequenceEch) {
        return corvide::autoreglage::analyser(echantillons, frequenceEch);
    };
}

OmbrelleProcessor::~OmbrelleProcessor()
{
    // The measurement thread stops first: it reads the levels and sends
    // through the member. The members then go in reverse order: Auto, the
    // measurement thread's object, the member, the engine, the parameters.
    filMesures->stopThread(2000);
}

const juce::String OmbrelleProcessor::getName() const
{
    return "Ombrelle";
}

void OmbrelleProcessor::prepareToPlay(double sampleRate, int)
{
    moteur.preparer(sampleRate);
    setLatencySamples(0);
    reglageAuto.preparer(sampleRate, getTotalNumInputChannels());
}

void OmbrelleProcessor::releaseResources() {}

void OmbrelleProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Auto hears the input exactly as the host delivered it.
    reglageAuto.capturer(buffer);

    juce::ScopedNoDenormals sansDenormaux;

    const int c = buffer.getNumChannels();
    const int m = buffer.getNumSamples();
    const int n = juce::jlimit(1, 2, getMainBusNumInputChannels());
    const bool silencieux = buffer.hasBeenCleared();

    if (!silencieux)
        for (int canal = n; canal < c; ++canal)
            buffer.clear(canal, 0, m);

    // A host may hand over fewer channels than the bus declares: only those
    // that exist are read or written.
    const int presents = std::min(n, c);

    mesurerEntree(buffer, presents);

    if (presents < 1 || m < 1)
        return;

    // Taking the write pointers clears the buffer's "clear" flag: the engine
    // then processes zeros.
    float* canaux[2] = {buffer.getWritePointer(0), presents == 2 ? buffer.getWritePointer(1) : nullptr};

    corvide::traitement::Reglages r;
    r.drive = valeurs[0]->load();
    r.frequence = valeurs[1]->load();
    r.harmoniques = valeurs[2]->load();
    r.caractere = valeurs[3]->load();
    r.sub = valeurs[4]->load();
    r.ton = valeurs[5]->load();
    r.sortie = valeurs[6]->load();
    r.mix = valeurs[7]->load();

    moteur.traiter(canaux, presents, m, r);
}

void OmbrelleProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A producer bypasses to compare while Auto listens: it goes on hearing.
    reglageAuto.capturer(buffer);

    const int presents = std::min(juce::jlimit(1, 2, getMainBusNumInputChannels()), buffer.getNumChannels());
    mesurerEntree(buffer, presents);
    moteur.niveauHarmoniquesDb.store(-150.0f, std::memory_order_relaxed);

    juce::AudioProcessor::processBlockBypassed(buffer, midi);
}

void OmbrelleProcessor::mesurerEntree(const juce::AudioBuffer<float>& buffer, int presents) noexcept
{
    const int m = buffer.getNumSamples();
    float p = 0.0f;
    if (!buffer.hasBeenCleared() && m > 0)
        for (int canal = 0; canal < presents; ++canal)
            p = std::max(p, creteCanal(buffer.getReadPointer(canal), m));

    if (p > 0.001f)
        dernierSignalMs.exchange(juce::Time::getMillisecondCounterHiRes());

    float precedente = crete.load();
    while (p > precedente && !crete.compare_exchange_weak(precedente, p))
    {
    }
    creteBloc.exchange(p);
    nbBlocs.fetch_add(1, std::memory_order_relaxed);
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
    // copyState writes every parameter's value into its PARAM child and copies
    // the tree under the state's lock.
    const auto copie = parametres.copyState();
    if (const auto xml = copie.createXml())
        copyXmlToBinary(*xml, destData);
}

void OmbrelleProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The block: the magic number, the text's length L (signed), the XML
    // text, a zero byte that nobody needs. A block shorter than L is read up
    // to its end.
    if (data == nullptr || sizeInBytes <= 8)
        return;
    const auto* octets = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(octets) != 0x21324356)
        return;
    const auto longueur = static_cast<int>(juce::ByteOrder::littleEndianInt(octets + 4));
    if (longueur <= 0)
        return;
    const char* texte = octets + 8;
    const int disponible = std::min(longueur, sizeInBytes - 8);

    // The text ends at its first zero byte, if any: the toolkit's XML reader
    // takes a zero for the end in some places and not in others, and loops
    // for ever on a text that goes on behind one.
    const auto* zero = static_cast<const char*>(std::memchr(texte, 0, static_cast<size_t>(disponible)));
    const int n = zero != nullptr ? static_cast<int>(zero - texte) : disponible;

    // The reader also steps over a malformed UTF-8 sequence by the length its
    // first byte announces, past the end of the text: such a block is
    // refused before it is parsed.
    if (!juce::CharPointer_UTF8::isValidString(texte, n))
        return;

    // And it loops for ever on a comment or a processing instruction followed
    // by text inside an element ("<a><!--x-->b</a>"). A saved state holds
    // neither, only the declaration at its start: a text with one elsewhere
    // is refused.
    const auto document = juce::String::fromUTF8(texte, n);
    auto corps = document.trimStart();
    if (corps.startsWith("<?xml"))
    {
        const int finDeclaration = corps.indexOf("?>");
        if (finDeclaration < 0)
            return;
        corps = corps.substring(finDeclaration + 2);
    }
    if (corps.contains("<?") || corps.contains("<!"))
        return;

    const auto xml = juce::parseXML(document);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(parametres.state.getType().toString())
        || !attributsUniques(*xml))
        return;

    // A value that reads as NaN or infinite ("nan", "inf", "1e999") would put
    // its parameter out of its range: such a value counts as absent, so that
    // parameter takes its default like one without a PARAM.
    auto arbre = juce::ValueTree::fromXml(*xml);
    for (auto enfant : arbre)
        if (enfant.hasProperty("value") && !std::isfinite(static_cast<double>(enfant.getProperty("value"))))
            enfant.removeProperty("value", nullptr);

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

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OmbrelleProcessor();
}
