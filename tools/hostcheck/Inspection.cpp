/*
 * Loads a built module through one shared format manager and asks it, as a host would, about its
 * buses, parameters, layouts, tail and latency. The layouts and tail are read before prepareToPlay
 * and the latency after it; the prepared instance then plays a sine and goes through a state round
 * trip into a second instance, and its resources are released at the end. LV2 bundles are resolved
 * to a URI from their manifest, other modules by file. The rest prints the report and cuts track
 * names to a UTF-16 length.
 */
#include "tools/hostcheck/Inspection.h"

#include <cmath>

namespace corvide::hote
{
juce::AudioPluginFormatManager& formats()
{
    // A function-local static, built on the first call; the count check adds the default formats
    // only on that first call, so later calls reuse the same formats.
    static juce::AudioPluginFormatManager gestionnaire;
    if (gestionnaire.getNumFormats() == 0)
        gestionnaire.addDefaultFormats();
    return gestionnaire;
}

namespace
{
juce::String nomDisposition(const juce::AudioChannelSet& entree, const juce::AudioChannelSet& sortie)
{
    auto nom = [](const juce::AudioChannelSet& s) {
        return s.isDisabled() ? juce::String("disabled") : s.getDescription();
    };
    return nom(entree) + " -> " + nom(sortie);
}

// Each case gives one input bus and one output bus; checkBusesLayoutSupported only asks the
// plug-in and applies nothing, so the instance's own layout is unchanged afterwards.
std::vector<EssaiDisposition> essayerDispositions(juce::AudioPluginInstance& instance)
{
    using S = juce::AudioChannelSet;
    const std::pair<S, S> cas[] = {
        {S::mono(), S::mono()},
        {S::stereo(), S::stereo()},
        {S::mono(), S::stereo()},
        {S::stereo(), S::mono()},
        {S::disabled(), S::stereo()},
        {S::stereo(), S::disabled()},
        {S::create5point1(), S::create5point1()},
    };

    std::vector<EssaiDisposition> essais;
    for (const auto& [entree, sortie] : cas)
    {
        EssaiDisposition e;
        e.nom = nomDisposition(entree, sortie);
        e.disposition.inputBuses.add(entree);
        e.disposition.outputBuses.add(sortie);
        e.accepte = instance.checkBusesLayoutSupported(e.disposition);
        essais.push_back(e);
    }
    return essais;
}

// Level of one frequency over a whole number of its periods: the amplitude of
// the matching sine, by direct projection.
double amplitude(const std::vector<float>& x, double frequence, double frequenceEch)
{
    // Correlates the signal with a cosine and a sine at the frequency. For x[i] = A sin(w i) over
    // whole periods, s sums to A·N/2 and c to about 0, so 2·sqrt(c²+s²)/N gives back A.
    double c = 0.0, s = 0.0;
    const double w = juce::MathConstants<double>::twoPi * frequence / frequenceEch;
    for (size_t i = 0; i < x.size(); ++i)
    {
        c += x[i] * std::cos(w * (double) i);
        s += x[i] * std::sin(w * (double) i);
    }
    return 2.0 * std::sqrt(c * c + s * s) / (double) x.size();
}

void traiterSinus(juce::AudioPluginInstance& instance, double frequenceEch, int taille, Rapport& r)
{
    constexpr double note = 55.0;
    constexpr float niveau = 0.25f;
    // Two seconds of signal: at 48000 Hz that is 96000 samples, of which the last 48000 hold
    // exactly 55 periods of the 55 Hz note, as amplitude needs; the first second lets the plug-in
    // settle.
    const int total = (int) (2 * frequenceEch);
    const int stable = (int) frequenceEch;  // the last second: 55 whole periods

    const int canaux = std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> bloc(std::max(1, canaux), taille);
    juce::MidiBuffer midi;
    std::vector<float> sortie;
    sortie.reserve((size_t) stable);
    double eIn = 0.0, eOut = 0.0;
    bool finie = true;

    for (int debut = 0; debut < total; debut += taille)
    {
        // The last block may be short: 96000 samples in blocks of 512 leave 187 full blocks and
        // one of 256.
        const int n = std::min(taille, total - debut);
        // Resizes without reallocating, so a short last block reuses the same storage.
        bloc.setSize(bloc.getNumChannels(), n, false, false, true);
        // The phase comes from the absolute sample index, so the sine runs on without a break
        // across blocks; every channel gets the same signal.
        for (int c = 0; c < bloc.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                bloc.setSample(
                    c, i,
                    niveau * (float) std::sin(juce::MathConstants<double>::twoPi * note * (debut + i) / frequenceEch));
        // Energies are measured on channel 0 only, both before and after processing.
        for (int i = 0; i < n; ++i)
            eIn += (double) bloc.getSample(0, i) * bloc.getSample(0, i);

        instance.processBlock(bloc, midi);

        for (int i = 0; i < n; ++i)
        {
            const float y = bloc.getSample(0, i);
            finie = finie && std::isfinite(y);
            eOut += (double) y * y;
            // Keeps only the samples of the last second for the harmonic analysis.
            if (debut + i >= total - stable)
                sortie.push_back(y);
        }
    }

    r.sortieFinie = finie;
    r.rmsEntree = std::sqrt(eIn / total);
    r.rmsSortie = std::sqrt(eOut / total);
    r.harmoniquesSortie.clear();
    for (int k = 1; k <= 10; ++k)
    {
        const double a = amplitude(sortie, k * note, frequenceEch);
        // Levels are relative to the input amplitude 0.25 (about -12 dBFS); the 1e-15 floor keeps
        // log10 finite, so silence reads as -300 dB.
        r.harmoniquesSortie.push_back(20.0 * std::log10(std::max(a / niveau, 1e-15)));
    }
}

// Moves every parameter but the wrapper's bypass, saves, loads into a fresh
// instance and compares.
void allerRetourEtat(juce::AudioPluginInstance& instance, const juce::String& chemin, double frequenceEch, int taille,
                     Rapport& r)
{
    auto& params = instance.getParameters();
    // Spreads the values so that neighbours differ: index 0 gets 0.23, 1 gets 0.32, 8 gets 0.95,
    // and 9 wraps from 1.04 to 0.04.
    for (int i = 0; i < params.size(); ++i)
        if (params[i] != instance.getBypassParameter())
            params[i]->setValueNotifyingHost(std::fmod(0.23f + 0.09f * (float) i, 1.0f));

    // One block lets the plug-in's audio side see the changes, as in a host.
    juce::AudioBuffer<float> bloc(std::max(1, instance.getTotalNumOutputChannels()), taille);
    bloc.clear();
    juce::MidiBuffer midi;
    instance.processBlock(bloc, midi);

    juce::MemoryBlock etat;
    instance.getStateInformation(etat);

    juce::String erreur;
    // The fresh instance is made from the same path; it is prepared and run only in the LV2 case
    // below.
    auto autre = creerInstance(chemin, frequenceEch, taille, erreur);
    if (autre == nullptr)
    {
        r.detailEtat = "second instance: " + erreur;
        return;
    }
    autre->setStateInformation(etat.getData(), (int) etat.getSize());

    auto& recus = autre->getParameters();
    // Parameters are then matched by index, so the counts must agree before recus is indexed.
    if (recus.size() != params.size())
    {
        r.detailEtat = "parameter count differs";
        return;
    }

    // JUCE's LV2 host refreshes its parameter values after a state restore
    // from the plug-in's control ports only. JUCE's LV2 plug-ins publish their
    // parameters as patch properties instead, which the host reads from the
    // plug-in's output events after a run: until the first block the host
    // still shows the values from before the restore.
    const bool lv2 = r.description.pluginFormatName == "LV2";
    if (lv2)
    {
        // Counts the parameters that still differ by more than 0.005 (normalised) before the
        // second instance has run a block.
        int enRetard = 0;
        for (int i = 0; i < params.size(); ++i)
            if (params[i] != instance.getBypassParameter()
                && std::abs(params[i]->getValue() - recus[i]->getValue()) > 0.005f)
                ++enRetard;
        r.detailAvantBloc = juce::String(enRetard) + " parameters not yet updated in the host";
        // One silent block on the second instance, so the host can read the plug-in's output
        // events.
        autre->enableAllBuses();
        autre->prepareToPlay(frequenceEch, taille);
        bloc.setSize(std::max(1, autre->getTotalNumOutputChannels()), taille);
        bloc.clear();
        autre->processBlock(bloc, midi);
        autre->releaseResources();
    }

    r.etatRestaure = true;
    for (int i = 0; i < params.size(); ++i)
    {
        const auto attendu = params[i]->getCurrentValueAsText();
        const auto obtenu = recus[i]->getCurrentValueAsText();
        // The plug-in snaps each value to its parameter's grid, so the value
        // that comes back is the legal one next to what was set. An LV2 host
        // writes its own texts from the values it holds, and the plug-in
        // echoes none of the host's own changes: there only the values count.
        if ((!lv2 && attendu != obtenu) || std::abs(params[i]->getValue() - recus[i]->getValue()) > 0.005f)
        {
            r.etatRestaure = false;
            // Mismatches accumulate here; when all parameters match, the detail is replaced with a
            // summary below.
            r.detailEtat << params[i]->getName(64) << ": " << attendu << " came back as " << obtenu << "; ";
        }
    }
    if (r.etatRestaure)
        r.detailEtat =
            juce::String(params.size()) + " parameters restored from " + juce::String((int) etat.getSize()) + " bytes";
}

// The URI of the plug-in an LV2 bundle's manifest declares: the subject that
// is followed by "a lv2:Plugin".
juce::String uriLv2(const juce::File& bundle)
{
    juce::StringArray lignes;
    lignes.addLines(bundle.getChildFile("manifest.ttl").loadFileAsString());
    // Stops one line early so that the following line always exists: the subject and "a
    // lv2:Plugin" must sit on consecutive lines. The first match wins, and an empty String comes
    // back when none is found.
    for (int i = 0; i + 1 < lignes.size(); ++i)
    {
        const auto sujet = lignes[i].trim();
        if (sujet.startsWith("<") && sujet.endsWith(">") && lignes[i + 1].trim().startsWith("a lv2:Plugin"))
            return sujet.substring(1, sujet.length() - 1);
    }
    return {};
}
}  // namespace

std::unique_ptr<juce::AudioPluginInstance> creerInstance(const juce::String& chemin, double frequenceEch, int taille,
                                                         juce::String& erreur, juce::PluginDescription* description)
{
    juce::OwnedArray<juce::PluginDescription> types;
    const juce::File bundle(chemin);
    // A folder holding manifest.ttl is taken as an LV2 bundle.
    if (bundle.isDirectory() && bundle.getChildFile("manifest.ttl").existsAsFile())
    {
        // An LV2 host knows plug-ins by URI, from the bundles in its search
        // path: the bundle's folder joins that path.
        static juce::StringArray dossiersCherches;
        const auto dossier = bundle.getParentDirectory().getFullPathName();
        for (auto* f : formats().getFormats())
            if (f->getName() == "LV2")
            {
                if (!dossiersCherches.contains(dossier))
                    f->searchPathsForPlugins(juce::FileSearchPath(dossier), false, false);
                dossiersCherches.addIfNotAlreadyThere(dossier);
                f->findAllTypesForFile(types, uriLv2(bundle));
            }
    }
    else
        for (auto* f : formats().getFormats())
            if (f->fileMightContainThisPluginType(chemin))
                f->findAllTypesForFile(types, chemin);

    if (types.isEmpty())
    {
        erreur = "no plug-in found in " + chemin;
        return nullptr;
    }
    if (description != nullptr)
        *description = *types[0];
    return formats().createPluginInstance(*types[0], frequenceEch, taille, erreur);
}

bool appliquerPreset(const juce::String& chemin, const juce::File& preset, double frequenceEch, int taille,
                     juce::StringArray& lignes, juce::String& erreur)
{
    auto instance = creerInstance(chemin, frequenceEch, taille, erreur);
    if (instance == nullptr)
        return false;
    juce::MemoryBlock contenu;
    if (!preset.loadFileAsData(contenu))
    {
        erreur = "cannot read " + preset.getFullPathName();
        return false;
    }
    // Buses are enabled and the instance prepared before the preset is given, as a host has it
    // running by then.
    instance->enableAllBuses();
    instance->prepareToPlay(frequenceEch, taille);
    // A VST3 instance takes the preset file through its extensions, as a
    // host's preset browser hands it over.
    struct Preset : juce::ExtensionsVisitor
    {
        explicit Preset(const juce::MemoryBlock& c) : octets(c) {}
        void visitVST3Client(const VST3Client& client) override { pris = client.setPreset(octets); }
        const juce::MemoryBlock& octets;
        bool pris = false;
    } visiteur(contenu);
    // Calls the visitor's method for the instance's format; a non-VST3 instance never reaches
    // visitVST3Client, so pris stays false and the preset is reported as refused.
    instance->getExtensions(visiteur);
    if (!visiteur.pris)
    {
        erreur = "the plug-in refused the preset " + preset.getFileName();
        return false;
    }
    // One block, as in a host, before the values are read.
    juce::AudioBuffer<float> bloc(std::max(1, instance->getTotalNumOutputChannels()), taille);
    bloc.clear();
    juce::MidiBuffer midi;
    instance->processBlock(bloc, midi);
    for (auto* p : instance->getParameters())
        if (p != instance->getBypassParameter())
            lignes.add(p->getName(64) + " = " + juce::String(p->getValue(), 9) + " (" + p->getCurrentValueAsText()
                       + ")");
    instance->releaseResources();
    return true;
}

Rapport inspecter(const juce::String& chemin, double frequenceEch, int taille)
{
    Rapport r;
    auto instance = creerInstance(chemin, frequenceEch, taille, r.erreur, &r.description);
    if (instance == nullptr)
        return r;
    r.charge = true;

    // Input buses are listed first, then output buses.
    for (const bool entree : {true, false})
        for (int i = 0; i < instance->getBusCount(entree); ++i)
            if (auto* b = instance->getBus(entree, i))
                r.bus.add(b->getName() + (entree ? " (in, " : " (out, ") + juce::String(b->getNumberOfChannels())
                          + " ch)");

    for (auto* p : instance->getParameters())
    {
        InfoParametre info;
        info.nom = p->getName(128);
        info.unite = p->getLabel();
        info.defaut = p->getDefaultValue();
        info.texteDefaut = p->getText(info.defaut, 128);
        info.texteCourant = p->getCurrentValueAsText();
        info.pas = p->getNumSteps();
        r.parametres.push_back(info);
    }

    // Layouts and tail are queried before prepareToPlay; the latency is read only after it.
    r.dispositions = essayerDispositions(*instance);
    r.traine = instance->getTailLengthSeconds();

    instance->enableAllBuses();
    instance->prepareToPlay(frequenceEch, taille);
    r.latence = instance->getLatencySamples();
    traiterSinus(*instance, frequenceEch, taille, r);
    // The state round trip runs after the sine, on an instance that has already processed audio.
    allerRetourEtat(*instance, chemin, frequenceEch, taille, r);
    instance->releaseResources();
    return r;
}

juce::String enTexte(const Rapport& r)
{
    juce::String t;
    if (!r.charge)
        return "not loaded: " + r.erreur + "\n";

    const auto& d = r.description;
    t << "name: " << d.name << "\n"
      << "manufacturer: " << d.manufacturerName << "\n"
      << "version: " << d.version << "\n"
      << "format: " << d.pluginFormatName << "\n"
      << "category: " << d.category << "\n"
      << "instrument: " << (d.isInstrument ? "yes" : "no") << "\n"
      << "inputs: " << d.numInputChannels << "\n"
      << "outputs: " << d.numOutputChannels << "\n"
      << "identifier: " << d.createIdentifierString() << "\n";
    for (const auto& b : r.bus)
        t << "bus: " << b << "\n";

    t << "parameters: " << (int) r.parametres.size() << "\n";
    for (const auto& p : r.parametres)
        t << "  " << p.nom << " | label '" << p.unite << "' | default " << juce::String(p.defaut, 6) << " = '"
          << p.texteDefaut << "' | now '" << p.texteCourant << "' | steps " << p.pas << "\n";

    t << "layouts:\n";
    for (const auto& e : r.dispositions)
        t << "  " << e.nom << ": " << (e.accepte ? "accepted" : "refused") << "\n";

    t << "tail: " << juce::String(r.traine, 3) << " s\n"
      << "latency: " << r.latence << " samples\n"
      << "process: 55 Hz sine at -12 dBFS, input rms " << juce::String(r.rmsEntree, 4) << ", output rms "
      << juce::String(r.rmsSortie, 4) << (r.sortieFinie ? "" : ", NON-FINITE OUTPUT") << "\n";
    // The labels assume the 55 Hz note of traiterSinus: index k is harmonic k+1, so index 2 reads
    // 165 Hz.
    for (size_t k = 0; k < r.harmoniquesSortie.size(); ++k)
        t << "  " << (int) ((k + 1) * 55) << " Hz: " << juce::String(r.harmoniquesSortie[k], 1) << " dB\n";

    t << "state: " << (r.etatRestaure ? "restored" : "NOT RESTORED") << " (" << r.detailEtat << ")\n";
    if (r.detailAvantBloc.isNotEmpty())
        t << "state before the first block: " << r.detailAvantBloc << "\n";
    return t;
}
// A code point above 0xFFFF takes a surrogate pair, two UTF-16 units; any other takes one.
int unitesUtf16(const juce::String& nom)
{
    int n = 0;
    for (auto c = nom.getCharPointer(); !c.isEmpty();)
        n += c.getAndAdvance() > 0xFFFF ? 2 : 1;
    return n;
}

juce::String nomPisteAdmis(const juce::String& nom)
{
    juce::String admis;
    int n = 0;
    for (auto c = nom.getCharPointer(); !c.isEmpty();)
    {
        const juce::juce_wchar u = c.getAndAdvance();
        n += u > 0xFFFF ? 2 : 1;
        // Stops before the count goes past the limit. With 126 units kept and a 2-unit character
        // next, n becomes 128 and the loop breaks, so 126 units stay and a pair is never split.
        if (n > unitesNomPisteMax)
            break;
        admis += juce::String::charToString(u);
    }
    return admis;
}
}  // namespace corvide::hote
