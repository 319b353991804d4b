#include "Rendu.h"

#include "Image.h"
#include "Spectre.h"

#include "autoadjust/Analyse.h"
#include "autoadjust/Auto.h"
#include "engine/Moteur.h"

#include <cmath>
#include <filesystem>

namespace ombrelle::rendu
{
// JUCE's FLAC codec, compiled on its own (Flac.cpp).
juce::AudioFormat* creerFormatFlac();

juce::AudioFormatManager& formatsAudio()
{
    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
    {
        formats.registerFormat(new juce::WavAudioFormat(), true);
        formats.registerFormat(new juce::AiffAudioFormat(), false);
        formats.registerFormat(creerFormatFlac(), false);
    }
    return formats;
}

namespace
{
juce::File fichier(const juce::String& chemin)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(chemin);
}

bool memeFichier(const juce::File& a, const juce::File& b)
{
    std::error_code ec;
    const bool meme = std::filesystem::equivalent(a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), ec);
    return (!ec && meme) || a == b;
}

juce::String nomFormat(const juce::AudioFormat& f)
{
    const auto n = f.getFormatName();
    if (n.containsIgnoreCase("wav"))
        return "WAV";
    if (n.containsIgnoreCase("aiff"))
        return "AIFF";
    if (n.containsIgnoreCase("flac"))
        return "FLAC";
    return n;
}

// A file we may create: its folder exists and it is not the input.
bool verifierCible(const juce::File& cible, const juce::File& entree, const juce::String& chemin, juce::String& erreur)
{
    if (memeFichier(cible, entree))
    {
        erreur = chemin + " is the input file; ombrelle-render never overwrites its input";
        return false;
    }
    if (cible.isDirectory())
    {
        erreur = chemin + ": is a folder";
        return false;
    }
    if (!cible.getParentDirectory().isDirectory())
    {
        erreur = chemin + ": the folder " + cible.getParentDirectory().getFullPathName() + " does not exist";
        return false;
    }
    return true;
}

// Reads n samples from `debut` into the first n samples of `bloc`; samples
// that are not finite become silence.
juce::int64 lire(juce::AudioFormatReader& lecteur, juce::AudioBuffer<float>& bloc, juce::int64 debut, int n)
{
    lecteur.read(&bloc, 0, n, debut, true, true);
    juce::int64 nonFinis = 0;
    if (lecteur.usesFloatingPointData)
        for (int c = 0; c < bloc.getNumChannels(); ++c)
        {
            auto* x = bloc.getWritePointer(c);
            for (int i = 0; i < n; ++i)
                if (!std::isfinite(x[i]))
                {
                    x[i] = 0.0f;
                    ++nonFinis;
                }
        }
    return nonFinis;
}

bool interrompu(const Suivi& s)
{
    return s.arret != nullptr && s.arret->load();
}

void signaler(const Suivi& s, const char* etape, double fraction)
{
    if (s.progression)
        s.progression(etape, fraction);
}

double enDb(double puissance)
{
    return puissance > 1e-15 ? 10.0 * std::log10(puissance) : -150.0;
}

// The first six seconds of sound, gathered by the Auto engine's own capture,
// then its bass analysis; the settings it finds are set on the parameters.
bool reglerAuto(juce::AudioFormatReader& lecteur, int canaux, int taille, Parametres& parametres, Bilan& bilan,
                juce::String& erreur, const Suivi& suivi)
{
    using corvide::autoreglage::Auto;
    const double fs = lecteur.sampleRate;
    Auto capteur;
    capteur.preparer(fs, canaux);
    capteur.ecrits.store(0);
    capteur.enEcoute.store(true);

    juce::AudioBuffer<float> bloc(canaux, taille);
    const auto longueur = lecteur.lengthInSamples;
    for (juce::int64 debut = 0; debut < longueur && capteur.enEcoute.load(); debut += taille)
    {
        if (interrompu(suivi))
        {
            erreur = "interrupted";
            return false;
        }
        const int n = (int) std::min<juce::int64>(taille, longueur - debut);
        lire(lecteur, bloc, debut, n);
        const juce::AudioBuffer<float> vue(bloc.getArrayOfWritePointers(), canaux, n);
        capteur.capturer(vue);
        signaler(suivi, "listening", (double) capteur.ecrits.load() / std::max(1, capteur.capacite()));
    }

    const int n = capteur.ecrits.load();
    bilan.secondesEcoutees = n / fs;
    if (n < (int) (fs * Auto::secondesMinimum))
    {
        erreur = "--auto heard " + juce::String(n / fs, 2) + " s of sound in the input; the analysis needs at least "
                 + juce::String(Auto::secondesMinimum, 0) + " s above -60 dBFS";
        return false;
    }

    juce::AudioBuffer<float> copie(capteur.capture.getNumChannels(), n);
    for (int c = 0; c < copie.getNumChannels(); ++c)
        copie.copyFrom(c, 0, capteur.capture, c, 0, n);

    signaler(suivi, "analysing", 0.0);
    const auto resultat = corvide::autoreglage::analyser(copie, fs);
    signaler(suivi, "analysing", 1.0);
    if (resultat.erreur.isNotEmpty())
    {
        erreur = "Auto : " + resultat.erreur + ".";
        return false;
    }
    for (const auto& [id, valeur] : resultat.reglages)
        parametres.regler(id, valeur);
    bilan.texteAuto = resultat.texte;
    return true;
}
} // namespace

bool rendre(const Commande& commande, Parametres& parametres, Bilan& bilan, juce::String& erreur, const Suivi& suivi)
{
    bilan = Bilan{};
    auto& formats = formatsAudio();

    // The input.
    const auto entree = fichier(commande.entree);
    if (entree.isDirectory())
    {
        erreur = commande.entree + ": is a folder";
        return false;
    }
    if (!entree.existsAsFile())
    {
        erreur = commande.entree + ": no such file";
        return false;
    }
    {
        juce::FileInputStream essai(entree);
        if (essai.failedToOpen())
        {
            erreur = commande.entree + ": cannot be read (" + essai.getStatus().getErrorMessage() + ")";
            return false;
        }
    }
    std::unique_ptr<juce::AudioFormatReader> lecteur(formats.createReaderFor(entree));
    if (lecteur == nullptr)
    {
        erreur = commande.entree + ": not a WAV, AIFF or FLAC file that can be read";
        return false;
    }
    const int canaux = (int) lecteur->numChannels;
    if (canaux < 1 || canaux > 2)
    {
        erreur = commande.entree + " has " + juce::String(canaux) + " channels; ombrelle-render takes 1 or 2";
        return false;
    }
    if (!(lecteur->sampleRate > 0.0) || !std::isfinite(lecteur->sampleRate))
    {
        erreur = commande.entree + ": no valid sample rate";
        return false;
    }

    // The output and the picture.
    const auto sortie = fichier(commande.sortie);
    if (!verifierCible(sortie, entree, commande.sortie, erreur))
        return false;
    auto* format = formats.findFormatForFileExtension(sortie.getFileExtension());
    if (format == nullptr)
    {
        erreur = commande.sortie + ": unknown output format '" + sortie.getFileExtension()
                 + "' (use .wav, .aif, .aiff or .flac)";
        return false;
    }
    const int bits = (int) lecteur->bitsPerSample;
    const bool flottant = lecteur->usesFloatingPointData;
    // The WAV writer's 32-bit samples are floats; the other writers have no
    // float samples at all.
    const bool bitsPossibles = format->getPossibleBitDepths().contains(bits)
                               && (!flottant || (bits == 32 && nomFormat(*format) == "WAV"));
    if (!bitsPossibles)
    {
        juce::StringArray possibles;
        for (int b : format->getPossibleBitDepths())
            possibles.add(juce::String(b));
        erreur = commande.sortie + ": " + nomFormat(*format) + " cannot keep the input's " + juce::String(bits) + "-bit "
                 + (flottant ? "float " : "") + "samples (it writes " + possibles.joinIntoString(", ") + " bit"
                 + (nomFormat(*format) == "WAV" ? ", 32 as float" : "") + ")";
        return false;
    }
    juce::File image;
    if (commande.rapport.isNotEmpty())
    {
        image = fichier(commande.rapport);
        if (!image.hasFileExtension("png"))
        {
            erreur = commande.rapport + ": the report is a .png picture";
            return false;
        }
        if (!verifierCible(image, entree, commande.rapport, erreur))
            return false;
        if (memeFichier(image, sortie))
        {
            erreur = commande.rapport + ": the report and the output are the same file";
            return false;
        }
    }

    // The speakers' files, beside the output and in its format.
    std::vector<juce::File> fichiersHp;  // dry then processed, speaker by speaker
    for (const auto& nom : commande.hautParleurs)
        for (const bool traite : {false, true})
        {
            const auto chemin = cheminHautParleur(commande.sortie, nom, traite);
            const auto f = fichier(chemin);
            if (!verifierCible(f, entree, chemin, erreur))
                return false;
            if (memeFichier(f, sortie) || (image != juce::File() && memeFichier(f, image)))
            {
                erreur = chemin + ": is also another output of this render";
                return false;
            }
            fichiersHp.push_back(f);
        }
    if (!fichiersHp.empty() && !ecoute::Sonie::frequencePossible(lecteur->sampleRate))
    {
        erreur = "--speaker: the loudness measure does not work at " + juce::String(lecteur->sampleRate, 0) + " Hz";
        return false;
    }

    bilan.format = nomFormat(*format);
    bilan.frequenceEch = lecteur->sampleRate;
    bilan.canaux = canaux;
    bilan.bits = bits;
    bilan.flottant = flottant;
    bilan.echantillons = lecteur->lengthInSamples;

    const int taille = juce::jlimit(tailleMinimum, tailleMaximum, commande.taille);

    // Settings: the analysis first, then what the command line sets.
    if (commande.autoReglage && !reglerAuto(*lecteur, canaux, taille, parametres, bilan, erreur, suivi))
        return false;
    for (const auto& [id, valeur] : commande.valeurs)
        parametres.regler(id, valeur);
    const auto reglages = parametres.pourMoteur();
    bilan.reglages = parametres.texte();

    // The output goes to a hidden file beside its name until it is complete.
    juce::TemporaryFile temporaire(sortie, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> ecrivain;
    {
        auto flux = temporaire.getFile().createOutputStream();
        if (flux == nullptr || flux->failedToOpen())
        {
            erreur = commande.sortie + ": cannot create a file in " + sortie.getParentDirectory().getFullPathName();
            return false;
        }
        ecrivain.reset(format->createWriterFor(flux.get(), lecteur->sampleRate, (unsigned int) canaux, bits, {}, 5));
        if (ecrivain == nullptr)
        {
            erreur = commande.sortie + ": " + bilan.format + " cannot write this sample rate, channel count or bit depth";
            return false;
        }
        flux.release();  // the writer owns it now
    }

    // The speakers' files, each beside its name until all are complete.
    std::vector<std::unique_ptr<juce::TemporaryFile>> temporairesHp;
    std::vector<std::unique_ptr<juce::AudioFormatWriter>> ecrivainsHp;
    for (size_t k = 0; k < fichiersHp.size(); ++k)
    {
        const auto chemin = cheminHautParleur(commande.sortie, commande.hautParleurs[k / 2], k % 2 == 1);
        temporairesHp.push_back(std::make_unique<juce::TemporaryFile>(fichiersHp[k], juce::TemporaryFile::useHiddenFile));
        auto flux = temporairesHp.back()->getFile().createOutputStream();
        if (flux == nullptr || flux->failedToOpen())
        {
            erreur = chemin + ": cannot create a file in " + fichiersHp[k].getParentDirectory().getFullPathName();
            return false;
        }
        ecrivainsHp.emplace_back(format->createWriterFor(flux.get(), lecteur->sampleRate, (unsigned int) canaux, bits, {}, 5));
        if (ecrivainsHp.back() == nullptr)
        {
            erreur = chemin + ": " + bilan.format + " cannot write this sample rate, channel count or bit depth";
            return false;
        }
        flux.release();
    }
    std::unique_ptr<Ecoutes> ecoutes;
    if (!commande.hautParleurs.empty())
        ecoutes = std::make_unique<Ecoutes>(commande.hautParleurs, lecteur->sampleRate, canaux);

    corvide::traitement::Moteur moteur;
    moteur.preparer(lecteur->sampleRate);

    juce::AudioBuffer<float> bloc(canaux, taille);
    juce::AudioBuffer<float> avant(canaux, taille);
    const bool spectres = image != juce::File();
    SpectreLongTerme spEntree, spSortie, spAjoute;

    double energieEntree = 0.0, puissanceHarmoniques = 0.0;
    const auto longueur = lecteur->lengthInSamples;
    {
        juce::ScopedNoDenormals sansDenormaux;
        for (juce::int64 debut = 0; debut < longueur; debut += taille)
        {
            if (interrompu(suivi))
            {
                erreur = "interrupted";
                return false;
            }
            const int n = (int) std::min<juce::int64>(taille, longueur - debut);
            bilan.nonFinis += lire(*lecteur, bloc, debut, n);
            for (int c = 0; c < canaux; ++c)
            {
                avant.copyFrom(c, 0, bloc, c, 0, n);
                const auto* x = bloc.getReadPointer(c);
                for (int i = 0; i < n; ++i)
                    energieEntree += (double) x[i] * x[i];
            }

            moteur.traiter(bloc.getArrayOfWritePointers(), canaux, n, reglages);
            if (ecoutes != nullptr)
                ecoutes->noterCretes(avant.getArrayOfReadPointers(), bloc.getArrayOfReadPointers(), n);

            const double niveau = moteur.niveauHarmoniquesDb.load();
            bilan.harmoniquesCreteDb = std::max(bilan.harmoniquesCreteDb, niveau);
            puissanceHarmoniques += (niveau > -150.0 ? std::pow(10.0, niveau / 10.0) : 0.0) * n;

            if (!ecrivain->writeFromAudioSampleBuffer(bloc, 0, n))
            {
                erreur = commande.sortie + ": writing failed (disk full?)";
                return false;
            }

            if (spectres)
            {
                spEntree.ajouter(avant.getArrayOfReadPointers(), canaux, n);
                spSortie.ajouter(bloc.getArrayOfReadPointers(), canaux, n);
                for (int c = 0; c < canaux; ++c)
                    avant.addFrom(c, 0, bloc, c, 0, n, -1.0f);
                // avant now holds input - output: the sign does not change a power.
                spAjoute.ajouter(avant.getArrayOfReadPointers(), canaux, n);
            }
            signaler(suivi, "rendering", (double) (debut + n) / (double) longueur);
        }
    }
    if (longueur <= 0)
        signaler(suivi, "rendering", 1.0);

    if (longueur > 0)
    {
        bilan.entreeDb = enDb(energieEntree / ((double) longueur * canaux));
        bilan.harmoniquesMoyenDb = enDb(puissanceHarmoniques / (double) longueur);
    }

    ecrivain.reset();  // flushes and closes the file

    // The speakers: the same render again, fresh engine and same blocks, so
    // the same output, played with the input through each speaker.
    if (ecoutes != nullptr)
    {
        ecoutes->preparerEcoute();
        corvide::traitement::Moteur moteur2;
        moteur2.preparer(lecteur->sampleRate);
        juce::ScopedNoDenormals sansDenormaux;
        const auto ecrire = [&](size_t k, bool traite, const float* const* x, int n) {
            return ecrivainsHp[2 * k + (traite ? 1 : 0)]->writeFromFloatArrays(x, canaux, n);
        };
        for (juce::int64 debut = 0; debut < longueur; debut += taille)
        {
            if (interrompu(suivi))
            {
                erreur = "interrupted";
                return false;
            }
            const int n = (int) std::min<juce::int64>(taille, longueur - debut);
            lire(*lecteur, bloc, debut, n);
            for (int c = 0; c < canaux; ++c)
                avant.copyFrom(c, 0, bloc, c, 0, n);
            moteur2.traiter(bloc.getArrayOfWritePointers(), canaux, n, reglages);
            if (!ecoutes->ecouter(avant.getArrayOfReadPointers(), bloc.getArrayOfReadPointers(), n, ecrire))
            {
                erreur = "writing a speaker's file failed (disk full?)";
                return false;
            }
            signaler(suivi, "speakers", (double) (debut + n) / (double) longueur);
        }
        ecrivainsHp.clear();  // flushes and closes the files
        bilan.hautParleurs = ecoutes->resultats();
    }

    // Everything complete: into place together.
    if (!temporaire.overwriteTargetFileWithTemporary())
    {
        erreur = commande.sortie + ": cannot move the finished file into place";
        return false;
    }
    for (size_t k = 0; k < temporairesHp.size(); ++k)
        if (!temporairesHp[k]->overwriteTargetFileWithTemporary())
        {
            erreur = fichiersHp[k].getFullPathName() + ": cannot move the finished file into place";
            return false;
        }

    if (spectres)
    {
        std::vector<Courbe> courbes{
            {"input", juce::Colour(0xff8a9bb4), spEntree.puissances()},
            {"output", juce::Colour(0xffffa53d), spSortie.puissances()},
            {juce::String::fromUTF8("added (output \xe2\x88\x92 input)"), juce::Colour(0xff5fd992), spAjoute.puissances()},
        };
        juce::StringArray legendes;
        legendes.add(juce::String::fromUTF8("Ombrelle \xe2\x80\x94 long-term spectrum: ") + entree.getFileName()
                     + juce::String::fromUTF8(" \xe2\x86\x92 ") + sortie.getFileName());
        legendes.add(bilan.reglages);
        if (bilan.texteAuto.isNotEmpty())
            legendes.add("Auto: " + bilan.texteAuto);
        const auto dessin = dessinerRapport(courbes, lecteur->sampleRate, legendes,
                                            ecoutes != nullptr ? ecoutes->panneaux() : std::vector<PanneauHautParleur>{});
        if (!ecrirePng(dessin, image, erreur))
            return false;
    }
    return true;
}
} // namespace ombrelle::rendu
