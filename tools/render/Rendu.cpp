/*
 * Renders one input file through the engine into an output file, and on request into a dry and a
 * processed file per speaker and a PNG report, then sums up the run as text. rendre() checks the
 * input and every output, and opens their destinations through fichiers::Sorties, before any audio
 * is processed. installer() puts the files in place only at the very end. The input is read up to
 * three times, each through its own Lecture: by the Auto analysis, by the main render, and again
 * for the speaker files. Progress and interruption go through Suivi, and resume() turns the Bilan
 * filled by rendre() into printed lines.
 */
#include "tools/render/Rendu.h"

#include "tools/audiofile/Ecriture.h"
#include "tools/render/Image.h"
#include "tools/render/Lecture.h"
#include "tools/render/Spectre.h"

#include "autoadjust/Analyse.h"
#include "autoadjust/Auto.h"
#include "engine/Moteur.h"

#include <cmath>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace corvide::rendu
{
namespace
{
juce::File fichier(const juce::String& chemin)
{
    // Relative paths are resolved against the current working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile(chemin);
}

bool interrompu(const Suivi& s)
{
    // Without an arret flag a render is never interrupted.
    return s.arret != nullptr && s.arret->load();
}

void signaler(const Suivi& s, const char* etape, double fraction)
{
    if (s.progression)
        s.progression(etape, fraction);
}

double enDb(double puissance)
{
    // Power below 1e-15 is floored at -150 dB instead of going to minus infinity. resume() and
    // placeHarmoniques() then read -150 or below as silence.
    return puissance > 1e-15 ? 10.0 * std::log10(puissance) : -150.0;
}

// The first six seconds of sound, gathered by the Auto engine's own capture,
// then its bass analysis; the settings it finds are set on the parameters.
bool reglerAuto(Lecture& lecteur, int taille, Parametres& parametres, Bilan& bilan, juce::String& erreur,
                const Suivi& suivi)
{
    using corvide::autoreglage::Auto;
    const double fs = lecteur.description().frequenceEch;
    const int canaux = lecteur.description().canaux;
    Auto capteur;
    capteur.preparer(fs, canaux);
    // Clears the count and starts listening. The loop below runs until the capture clears enEcoute
    // or the input runs out.
    capteur.ecrits.store(0);
    capteur.enEcoute.store(true);

    juce::AudioBuffer<float> bloc(canaux, taille);
    while (capteur.enEcoute.load())
    {
        if (interrompu(suivi))
        {
            erreur = "interrupted";
            return false;
        }
        const int n = lecteur.lire(bloc, taille);
        if (n == 0)
            break;
        // A view over the first n frames of the block. It points at the block's data, so a short
        // last block passes only its real frames.
        const juce::AudioBuffer<float> vue(bloc.getArrayOfWritePointers(), canaux, n);
        capteur.capturer(vue);
        // The max with 1 keeps a zero capacity from dividing by zero.
        signaler(suivi, "listening", (double) capteur.ecrits.load() / std::max(1, capteur.capacite()));
    }

    const int n = capteur.ecrits.load();
    bilan.secondesEcoutees = n / fs;
    // The minimum is in frames at the input's rate. At 48000 Hz, each second that secondesMinimum
    // asks for is 48000 frames.
    if (n < (int) (fs * Auto::secondesMinimum))
    {
        erreur = "--auto heard " + juce::String(n / fs, 2) + " s of sound in the input; the analysis needs at least "
                 + juce::String(Auto::secondesMinimum, 0) + " s above -60 dBFS";
        return false;
    }

    // Only the n frames written are copied, so the analysis never sees the unused end of the
    // capture buffer.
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
    // Auto's settings go in first. The command line's values, set later in rendre(), override
    // them.
    for (const auto& [id, valeur] : resultat.reglages)
        parametres.regler(id, valeur);
    bilan.texteAuto = resultat.texte;
    return true;
}
}  // namespace

bool rendre(const Commande& commande, Parametres& parametres, Bilan& bilan, juce::String& erreur, const Suivi& suivi)
{
    // Starts from an empty Bilan, so nothing from an earlier run is left in it.
    bilan = Bilan{};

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
#ifndef _WIN32
    // A pipe or a device is no file to render: opening a pipe that no program
    // writes to would wait for one for ever.
    struct stat etat
    {};
    // If stat itself fails, the check is skipped and opening the source reports the problem.
    if (::stat(entree.getFullPathName().toRawUTF8(), &etat) == 0 && !S_ISREG(etat.st_mode))
    {
        erreur = commande.entree + ": cannot be read (not a regular file)";
        return false;
    }
#endif
    // Each call opens a fresh source, so every Lecture reads the input from its start.
    auto ouvrirEntree = [&](Lecture& l) {
        juce::String raison;
        auto source = fichiers::ouvrirSource(entree, raison);
        if (source == nullptr)
        {
            erreur = commande.entree + ": cannot be read (" + raison + ")";
            return false;
        }
        return l.ouvrir(std::move(source), commande.entree, commande.permettreTronque, erreur);
    };
    Lecture lecteur;
    if (!ouvrirEntree(lecteur))
        return false;
    const auto& description = lecteur.description();
    const int canaux = description.canaux;
    const double fs = description.frequenceEch;
    const int bits = description.bits;
    const bool flottant = description.flottant;

    // Every output is checked, and its temporary file created, before
    // anything is rendered.
    fichiers::Sorties sorties(nomOutil, entree, suivi.ouverture, suivi.note, suivi.deplacement);
    auto* sortie = sorties.ajouter(commande.sortie, erreur);
    if (sortie == nullptr)
        return false;
    const auto format = fichiers::formatPourExtension(sortie->cible.getFileExtension());
    if (format.isEmpty())
    {
        erreur = commande.sortie + ": unknown output format '" + sortie->cible.getFileExtension()
                 + "' (use .wav, .aif, .aiff or .flac)";
        return false;
    }
    if (!fichiers::profondeurPossible(format, bits, flottant))
    {
        erreur = commande.sortie + ": " + format + " cannot keep the input's " + juce::String(bits) + "-bit "
                 + (flottant ? "float " : "") + "samples (it writes " + fichiers::profondeursPossibles(format) + ")";
        return false;
    }
    fichiers::Sortie* image = nullptr;
    if (commande.rapport.isNotEmpty())
    {
        if (!fichier(commande.rapport).hasFileExtension("png"))
        {
            erreur = commande.rapport + ": the report is a .png picture";
            return false;
        }
        image = sorties.ajouter(commande.rapport, erreur);
        if (image == nullptr)
            return false;
    }
    juce::String raison;
    // The rate cast to int is exact, since Lecture::ouvrir refuses fractional rates.
    auto ecrivain =
        fichiers::EcrivainAudio::ouvrir(*sortie->destination, format, (int) fs, canaux, bits, flottant, raison);
    if (ecrivain == nullptr)
    {
        erreur = commande.sortie + ": " + raison;
        return false;
    }

    // The speakers' files, beside the output and in its format: dry then
    // processed, speaker by speaker.
    if (!commande.hautParleurs.empty() && !ecoute::Sonie::frequencePossible(fs))
    {
        erreur = "--speaker: the loudness measure does not work at " + texteFrequence(fs) + " Hz";
        return false;
    }
    std::vector<fichiers::Sortie*> sortiesHp;
    std::vector<std::unique_ptr<fichiers::EcrivainAudio>> ecrivainsHp;
    // Files are added dry then processed for each speaker, so speaker k's dry writer is at index
    // 2k and its processed one at 2k+1. The ecrire lambda below relies on this order.
    for (const auto& nom : commande.hautParleurs)
        for (const bool traite : {false, true})
        {
            const auto chemin = cheminHautParleur(commande.sortie, nom, traite);
            auto* s = sorties.ajouter(chemin, erreur);
            if (s == nullptr)
                return false;
            ecrivainsHp.push_back(
                fichiers::EcrivainAudio::ouvrir(*s->destination, format, (int) fs, canaux, bits, flottant, raison));
            if (ecrivainsHp.back() == nullptr)
            {
                erreur = chemin + ": " + raison;
                return false;
            }
            sortiesHp.push_back(s);
        }
    std::unique_ptr<Ecoutes> ecoutes;
    if (!commande.hautParleurs.empty())
        ecoutes = std::make_unique<Ecoutes>(commande.hautParleurs, fs, canaux);

    bilan.format = format;
    bilan.frequenceEch = fs;
    bilan.canaux = canaux;
    bilan.bits = bits;
    bilan.flottant = flottant;

    // The requested block size is clamped to the allowed bounds before any buffer is sized from
    // it.
    const int taille = juce::jlimit(tailleMinimum, tailleMaximum, commande.taille);

    // Settings: the analysis first (on its own reading of the file), then
    // what the command line sets.
    if (commande.autoReglage)
    {
        Lecture ecoute;
        if (!ouvrirEntree(ecoute) || !reglerAuto(ecoute, taille, parametres, bilan, erreur, suivi))
            return false;
    }
    for (const auto& [id, valeur] : commande.valeurs)
        parametres.regler(id, valeur);
    // The settings are taken once, so the main render and the speaker pass use the same values
    // throughout.
    const auto reglages = parametres.pourMoteur();
    bilan.reglages = parametres.texte();

    corvide::traitement::Moteur moteur;
    moteur.preparer(fs);

    juce::AudioBuffer<float> bloc(canaux, taille);
    // traiter() works in place, so avant keeps the dry block for the speakers and spectra.
    juce::AudioBuffer<float> avant(canaux, taille);
    const bool spectres = image != nullptr;
    SpectreLongTerme spEntree, spSortie, spAjoute;

    double energieEntree = 0.0, puissanceHarmoniques = 0.0;
    const auto attendues = lecteur.attendues();
    {
        juce::ScopedNoDenormals sansDenormaux;
        for (;;)
        {
            if (interrompu(suivi))
            {
                erreur = "interrupted";
                return false;
            }
            const int n = lecteur.lire(bloc, taille);
            if (n == 0)
                break;
            for (int c = 0; c < canaux; ++c)
            {
                avant.copyFrom(c, 0, bloc, c, 0, n);
                const auto* x = bloc.getReadPointer(c);
                // The sum covers every channel. It is later divided by frames times channels,
                // giving the mean square. For example, stereo with 2 frames all at 0.5 sums to
                // 1.0, divided by 4 gives 0.25, which is -6.0 dB.
                for (int i = 0; i < n; ++i)
                    energieEntree += (double) x[i] * x[i];
            }

            moteur.traiter(bloc.getArrayOfWritePointers(), canaux, n, reglages);
            if (ecoutes != nullptr)
                ecoutes->noterCretes(avant.getArrayOfReadPointers(), bloc.getArrayOfReadPointers(), n);

            // The meter is read once per block and weighted by the block's length. A 512-frame
            // block at -20 dB adds 0.01 × 512. A reading of -150 dB or below counts as silence.
            const double niveau = moteur.niveauHarmoniquesDb.load();
            bilan.harmoniquesCreteDb = std::max(bilan.harmoniquesCreteDb, niveau);
            puissanceHarmoniques += (niveau > -150.0 ? std::pow(10.0, niveau / 10.0) : 0.0) * n;

            if (!ecrivain->ecrire(bloc.getArrayOfReadPointers(), n))
            {
                erreur = commande.sortie + ": writing failed: " + sortie->destination->raison();
                return false;
            }

            if (spectres)
            {
                spEntree.ajouter(avant.getArrayOfReadPointers(), canaux, n);
                spSortie.ajouter(bloc.getArrayOfReadPointers(), canaux, n);
                // avant becomes input minus output.
                for (int c = 0; c < canaux; ++c)
                    avant.addFrom(c, 0, bloc, c, 0, n, -1.0f);
                // avant now holds input - output: the sign does not change a power.
                spAjoute.ajouter(avant.getArrayOfReadPointers(), canaux, n);
            }
            signaler(suivi, "rendering", attendues > 0 ? (double) lecteur.lues() / (double) attendues : 0.0);
        }
    }
    // Must come after lire() returns 0. A truncation or damage that is not allowed fails the
    // render here.
    if (!lecteur.terminer(erreur))
        return false;
    signaler(suivi, "rendering", 1.0);

    const auto longueur = lecteur.lues();
    bilan.echantillons = longueur;
    bilan.nonFinis = lecteur.nonFinis();
    bilan.tronque = lecteur.note();
    if (longueur > 0)
    {
        bilan.entreeDb = enDb(energieEntree / ((double) longueur * canaux));
        // Dividing by the frame count gives the length-weighted mean of the per-block meter
        // powers.
        bilan.harmoniquesMoyenDb = enDb(puissanceHarmoniques / (double) longueur);
    }

    // The header rewritten with the real length; any failure since the
    // first byte shows here.
    if (!ecrivain->fermer())
    {
        erreur = commande.sortie + ": writing failed: " + sortie->destination->raison();
        return false;
    }

    // The speakers: the same render again from a fresh reading of the input,
    // with a fresh engine and the same blocks, so the same output, played
    // with the input through each speaker.
    if (ecoutes != nullptr)
    {
        ecoutes->preparerEcoute();
        Lecture relecture;
        if (!ouvrirEntree(relecture))
            return false;
        corvide::traitement::Moteur moteurHp;
        moteurHp.preparer(fs);
        juce::ScopedNoDenormals sansDenormaux;
        // echec records which writer was called last, so a failed write can name its file.
        size_t echec = 0;
        const auto ecrire = [&](size_t k, bool traite, const float* const* x, int n) {
            echec = 2 * k + (traite ? 1 : 0);
            return ecrivainsHp[echec]->ecrire(x, n);
        };
        // Reads only the frames the main render used, so with an allowed truncation both passes
        // cover the same span.
        for (juce::int64 lues = 0; lues < longueur;)
        {
            if (interrompu(suivi))
            {
                erreur = "interrupted";
                return false;
            }
            // The cast is in range because the value is at most taille.
            const int n = relecture.lire(bloc, (int) std::min<juce::int64>(taille, longueur - lues));
            if (n == 0)
                break;
            lues += n;
            for (int c = 0; c < canaux; ++c)
                avant.copyFrom(c, 0, bloc, c, 0, n);
            moteurHp.traiter(bloc.getArrayOfWritePointers(), canaux, n, reglages);
            if (!ecoutes->ecouter(avant.getArrayOfReadPointers(), bloc.getArrayOfReadPointers(), n, ecrire))
            {
                erreur = sortiesHp[echec]->chemin + ": writing failed: " + sortiesHp[echec]->destination->raison();
                return false;
            }
            // longueur is positive inside the loop, so the division is defined.
            signaler(suivi, "speakers", (double) lues / (double) longueur);
        }
        // Each speaker file is closed. The first failure names its path and stops the render.
        for (size_t k = 0; k < ecrivainsHp.size(); ++k)
            if (!ecrivainsHp[k]->fermer())
            {
                erreur = sortiesHp[k]->chemin + ": writing failed: " + sortiesHp[k]->destination->raison();
                return false;
            }
        bilan.hautParleurs = ecoutes->resultats();
    }

    if (spectres)
    {
        std::vector<Courbe> courbes{
            {"input", juce::Colour(0xff8a9bb4), spEntree.puissances()},
            {"output", juce::Colour(0xffffa53d), spSortie.puissances()},
            {juce::String::fromUTF8("added (output \xe2\x88\x92 input)"), juce::Colour(0xff5fd992),
             spAjoute.puissances()},
        };
        juce::StringArray legendes;
        legendes.add(juce::String::fromUTF8("Ombrelle \xe2\x80\x94 long-term spectrum: ") + entree.getFileName()
                     + juce::String::fromUTF8(" \xe2\x86\x92 ") + sortie->cible.getFileName());
        legendes.add(bilan.reglages);
        if (bilan.texteAuto.isNotEmpty())
            legendes.add("Auto: " + bilan.texteAuto);
        // Without speakers, the report gets no speaker panels.
        const auto dessin = dessinerRapport(
            courbes, fs, legendes, ecoutes != nullptr ? ecoutes->panneaux() : std::vector<PanneauHautParleur>{});
        juce::MemoryOutputStream png;
        if (!juce::PNGImageFormat().writeImageToStream(dessin, png))
        {
            erreur = commande.rapport + ": cannot draw the picture";
            return false;
        }
        // The PNG goes to the report's destination and is put in place with the others by
        // installer().
        if (!image->destination->ecrire(png.getData(), (juce::int64) png.getDataSize()))
        {
            erreur = commande.rapport + ": writing failed: " + image->destination->raison();
            return false;
        }
    }

    // Last chance for a signal: after this, every file goes into place.
    if (interrompu(suivi))
    {
        erreur = "interrupted";
        return false;
    }
    // Files are put in place only here, after every check and write has succeeded.
    return sorties.installer(erreur);
}

juce::String placeHarmoniques(double entreeDb, double harmoniquesDb)
{
    // Either level at -150 dB or below means silence, and no comparison is made.
    if (entreeDb <= -150.0 || harmoniquesDb <= -150.0)
        return {};
    const double ecart = harmoniquesDb - entreeDb;
    const auto chiffre = juce::String(std::abs(ecart), 1);
    // The gap is compared after rounding to one decimal. With input -30.00 and harmonics -30.04,
    // the gap is -0.04, printed as "0.0", so the two count as level. With input -20 and harmonics
    // -32.5, the text is "12.5 dB under".
    if (chiffre == "0.0")
        return "the harmonics sit level with the input";
    return "the harmonics sit " + chiffre + " dB " + (ecart > 0.0 ? "above" : "under") + " the input";
}

juce::String resume(const Commande& commande, const Bilan& bilan)
{
    // Levels at the -150 dB floor print as "-inf" rather than as a number.
    auto decibels = [](double db) { return db <= -150.0 ? juce::String("-inf") : juce::String(db, 1); };
    juce::String t;
    if (bilan.texteAuto.isNotEmpty())
        t << "Auto: " << bilan.texteAuto << "\n";
    t << "settings: " << bilan.reglages << "\n";
    if (bilan.tronque.isNotEmpty())
        t << "note: " << bilan.tronque << "\n";
    if (bilan.nonFinis > 0)
        t << "note: " << bilan.nonFinis << " input samples were not finite and were rendered as silence\n";
    t << "added harmonics: " << decibels(bilan.harmoniquesMoyenDb) << " dBFS mean, "
      << decibels(bilan.harmoniquesCreteDb) << " dBFS highest meter reading; input " << decibels(bilan.entreeDb)
      << " dBFS mean";
    const auto place = placeHarmoniques(bilan.entreeDb, bilan.harmoniquesMoyenDb);
    if (place.isNotEmpty())
        t << ", so " << place;
    t << "\n";
    for (const auto& h : bilan.hautParleurs)
        t << h.ligne() << "\n";
    // The duration is the frame count divided by the rate. 96000 frames at 48000 Hz print as 2.00
    // s.
    t << "wrote " << commande.sortie << " (" << bilan.format << ", " << texteFrequence(bilan.frequenceEch) << " Hz, "
      << bilan.canaux << (bilan.canaux == 1 ? " channel, " : " channels, ") << bilan.bits << " bit"
      << (bilan.flottant ? " float" : "") << ", " << juce::String((double) bilan.echantillons / bilan.frequenceEch, 2)
      << " s)\n";
    for (const auto& h : commande.hautParleurs)
        t << "wrote " << cheminHautParleur(commande.sortie, h, false) << " and "
          << cheminHautParleur(commande.sortie, h, true) << " (input and output through the " << h
          << " model, one gain for both)\n";
    if (commande.rapport.isNotEmpty())
        t << "report: " << commande.rapport << "\n";
    return t;
}
}  // namespace corvide::rendu
