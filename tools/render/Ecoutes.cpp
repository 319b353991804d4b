/*
 * Carries out the two passes of --speaker described in Ecoutes.h, and parses the speaker list and
 * the names of the side files. Ecoutes keeps one Voie per speaker model found. noterCretes
 * collects peaks over every block of the first pass, and preparerEcoute turns them into the
 * output's gain and each speaker's file gain, creating each Voie's Ecoute. ecouter then runs the
 * second pass, filling the spectra and handing blocks to the writer. resultats and panneaux read
 * the outcome afterwards. ecouter dereferences v.ecoute, which only preparerEcoute creates, so
 * that order is required. tampon is a scratch buffer of at most two channels, shared by both
 * passes.
 */
#include "tools/render/Ecoutes.h"

#include <algorithm>
#include <cmath>

namespace corvide::rendu
{
bool lireHautParleurs(const juce::String& liste, std::vector<juce::String>& noms, juce::String& erreur)
{
    // noms is cleared first. On failure it keeps the names accepted before the faulty one.
    noms.clear();
    juce::StringArray connus;
    for (const auto& m : ecoute::modeles())
        connus.add(m.nom);
    // Names are trimmed, so "phone, laptop" works. The match against the model names is
    // case-sensitive.
    for (const auto& brut : juce::StringArray::fromTokens(liste, ",", ""))
    {
        const auto nom = brut.trim();
        if (nom.isEmpty())
        {
            erreur = "--speaker " + liste + ": an empty name (the speakers are " + connus.joinIntoString(", ") + ")";
            return false;
        }
        if (!connus.contains(nom))
        {
            erreur = "--speaker " + nom + ": unknown speaker (the speakers are " + connus.joinIntoString(", ") + ")";
            return false;
        }
        if (std::find(noms.begin(), noms.end(), nom) != noms.end())
        {
            erreur = "--speaker " + nom + " is given twice";
            return false;
        }
        noms.push_back(nom);
    }
    // A list that yields no token, such as an empty one, fails here.
    if (noms.empty())
    {
        erreur = "--speaker needs a speaker (" + connus.joinIntoString(", ") + ")";
        return false;
    }
    return true;
}

juce::String cheminHautParleur(const juce::String& sortie, const juce::String& hautParleur, bool traite)
{
    // Only the file name's own extension, never a dot in a folder's name.
    const auto fichier = sortie.substring(sortie.lastIndexOfAnyOf("/\\") + 1);
    const int point = fichier.lastIndexOfChar('.');
    // point > 0 ignores a dot at the very start of the file name. For example, "out/mix.wav" with
    // phone and traite gives "out/mix.phone.wet.wav", and "out.d/mix" gives "out.d/mix.phone.dry".
    const auto base = point > 0 ? sortie.dropLastCharacters(fichier.length() - point) : sortie;
    const auto extension = point > 0 ? fichier.substring(point) : juce::String();
    return base + "." + hautParleur + (traite ? ".wet" : ".dry") + extension;
}

juce::String ResultatHautParleur::ligne() const
{
    auto lufs = [](double l) { return juce::String(l, 1); };
    // With nothing measurable, only the notice is printed, without any dB or LUFS figures.
    if (!mesure.mesurable())
        return nom + ": too quiet to measure (under the -70 LUFS gate of BS.1770)";
    const double e = mesure.ecartDb();
    // The difference is rounded before the word is chosen. So -0.04 rounds to -0.0, which is not
    // below 0.0, and reads "0.0 dB louder" rather than "0.0 dB quieter".
    const double arrondi = std::round(e * 10.0) / 10.0;
    const juce::String t = nom + ": bass " + juce::String(std::abs(arrondi), 1) + " dB "
                           + (arrondi < 0.0 ? "quieter" : "louder") + " with Ombrelle at the same peak ("
                           + lufs(mesure.sonieSec) + " -> " + lufs(mesure.sonieTraite) + " LUFS)";
    return t;
}

// One speaker's state across both passes: the first-pass filters and peaks, then the second pass's
// Ecoute, file gain and spectra.
struct Ecoutes::Voie
{
    Voie(const ecoute::Modele& m, double fs, int nc)
        : modele(m), hpEntree(m, fs), hpSortie(m, fs), frequenceEch(fs), canaux(nc)
    {}

    ecoute::Modele modele;
    // First pass: the speaker's peaks of the input and of the output as it is.
    ecoute::HautParleur hpEntree, hpSortie;
    double creteEntree = 0.0, creteSortie = 0.0;
    double frequenceEch;
    int canaux;

    // Second pass.
    std::unique_ptr<ecoute::Ecoute> ecoute;
    double gainFichiers = 1.0;
    SpectreLongTerme spEntree, spSortie;
};

Ecoutes::Ecoutes(const std::vector<juce::String>& noms, double fs, int nc)
    : frequenceEch(fs), canaux(std::clamp(nc, 1, 2))
{
    // A name for which chercherModele finds no model is skipped, so voies index k follows the
    // names that were found.
    for (const auto& n : noms)
        if (const auto* m = ecoute::chercherModele(n.toStdString()))
            voies.push_back(std::make_unique<Voie>(*m, fs, canaux));
}

Ecoutes::~Ecoutes() = default;

void Ecoutes::noterCretes(const float* const* entree, const float* const* sortie, int n)
{
    // These are the peaks of the signals themselves, over all channels and all blocks so far.
    // preparerEcoute needs them for the output's gain.
    creteEntree = std::max(creteEntree, ecoute::crete(entree, canaux, n));
    creteSortie = std::max(creteSortie, ecoute::crete(sortie, canaux, n));
    float* p[2] = {};
    for (auto& v : voies)
        for (const bool traite : {false, true})
        {
            for (int c = 0; c < canaux; ++c)
            {
                // Each block is copied before filtering, so the caller's input and output stay
                // untouched. The peak below is taken from p after traiter, that is, from what the
                // speaker made of the block.
                tampon[c].assign(traite ? sortie[c] : entree[c], (traite ? sortie[c] : entree[c]) + n);
                p[c] = tampon[c].data();
            }
            auto& hp = traite ? v->hpSortie : v->hpEntree;
            hp.traiter(p, canaux, n);
            auto& crete = traite ? v->creteSortie : v->creteEntree;
            crete = std::max(crete, ecoute::crete(p, canaux, n));
        }
}

void Ecoutes::preparerEcoute()
{
    // gainSortie is the output's gain from the overall peaks; the header describes it as putting
    // the output's sample peak on the input's.
    gainSortie = ecoute::gainMemeCrete(creteEntree, creteSortie);
    for (auto& v : voies)
    {
        // The speaker is linear, so the output's peak through it after gainSortie is gainSortie
        // times its first-pass peak. For example, with an input peak of 0.5, speaker peaks of 0.4
        // for the input and 0.8 for the output, and gainSortie 0.5, the louder file peaks at 0.4,
        // giving a file gain of 0.5 / 0.4 = 1.25.
        const double plusForte = std::max(v->creteEntree, gainSortie * v->creteSortie);
        // A silent input, or a speaker that played nothing, leaves the file gain at 1 instead of
        // dividing by zero.
        v->gainFichiers = plusForte > 0.0 && creteEntree > 0.0 ? creteEntree / plusForte : 1.0;
        // A new Ecoute is made for each speaker, so the second pass starts from rest. The first
        // pass's hpEntree and hpSortie are not reused.
        v->ecoute = std::make_unique<ecoute::Ecoute>(v->modele, frequenceEch, canaux, gainSortie);
    }
}

bool Ecoutes::ecouter(const float* const* entree, const float* const* sortie, int n, const Ecriture& ecrire)
{
    float* p[2] = {};
    for (size_t k = 0; k < voies.size(); ++k)
    {
        auto& v = *voies[k];
        v.ecoute->ajouter(entree, sortie, n);
        // The spectra receive what the speaker played, before the file gain, as panneaux expects.
        v.spEntree.ajouter(v.ecoute->dernierSec(), canaux, n);
        v.spSortie.ajouter(v.ecoute->dernierTraite(), canaux, n);
        // With an empty ecrire, loudness and spectra still accumulate, but nothing is written.
        if (!ecrire)
            continue;
        for (const bool traite : {false, true})
        {
            const auto* joue = traite ? v.ecoute->dernierTraite() : v.ecoute->dernierSec();
            for (int c = 0; c < canaux; ++c)
            {
                tampon[c].resize((size_t) n);
                // The gain is applied in double and the result narrowed to float.
                for (int i = 0; i < n; ++i)
                    tampon[c][(size_t) i] = (float) (v.gainFichiers * joue[c][i]);
                p[c] = tampon[c].data();
            }
            // For each speaker, the dry block is handed over first and then the processed block.
            // The first refusal from the writer stops the whole call.
            if (!ecrire(k, traite, p, n))
                return false;
        }
    }
    return true;
}

std::vector<ResultatHautParleur> Ecoutes::resultats() const
{
    std::vector<ResultatHautParleur> r;
    for (const auto& v : voies)
    {
        ResultatHautParleur x;
        x.nom = v->modele.nom;
        // Before preparerEcoute no Ecoute exists, so the measurement keeps its default value.
        if (v->ecoute != nullptr)
            x.mesure = v->ecoute->mesure();
        x.gainFichiers = v->gainFichiers;
        r.push_back(x);
    }
    return r;
}

std::vector<PanneauHautParleur> Ecoutes::panneaux() const
{
    std::vector<PanneauHautParleur> p;
    const auto r = resultats();
    for (size_t k = 0; k < voies.size(); ++k)
    {
        const auto& v = *voies[k];
        PanneauHautParleur panneau;
        panneau.titre = r[k].ligne();
        panneau.description = juce::String(v.modele.description) + "; output brought to the input's peak ("
                              + juce::String(20.0 * std::log10(std::max(gainSortie, 1e-15)), 1) + " dB)";
        // The response curve is held in a shared_ptr so the lambda keeps it alive after this
        // function returns and as panels are copied.
        const auto hp = std::make_shared<ecoute::HautParleur>(v.modele, frequenceEch);
        panneau.reponseDb = [hp](double f) { return hp->reponseDb(f); };
        panneau.courbes = {
            {"input through " + juce::String(v.modele.nom), juce::Colour(0xff8a9bb4), v.spEntree.puissances()},
            {"output through " + juce::String(v.modele.nom), juce::Colour(0xffffa53d), v.spSortie.puissances()},
        };
        p.push_back(std::move(panneau));
    }
    return p;
}
}  // namespace corvide::rendu
