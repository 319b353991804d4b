#include "tools/audiofile/Sorties.h"

#include <cstdio>
#include <filesystem>

namespace corvide::fichiers
{
bool memeFichier(const juce::File& a, const juce::File& b)
{
    std::error_code ec;
    const bool meme =
        std::filesystem::equivalent(a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), ec);
    return (!ec && meme) || a == b;
}

Sorties::Sorties(juce::String o, juce::File e, Ouverture ouv, Note n, Deplacement d)
    : outil(std::move(o)), entree(std::move(e)), ouverture(std::move(ouv)), note(std::move(n)),
      deplacement(std::move(d))
{
    if (!ouverture)
        ouverture = creerFichier;
    if (!deplacement)
        deplacement = [](const juce::File& de, const juce::File& vers) {
            return std::rename(de.getFullPathName().toRawUTF8(), vers.getFullPathName().toRawUTF8()) == 0;
        };
}

Sorties::~Sorties()
{
    for (auto& s : sorties)
    {
        s->destination.reset();
        if (s->temporaire != juce::File())
            s->temporaire.deleteFile();
    }
}

bool Sorties::estTemporaire(const juce::String& nom, const juce::String& o)
{
    // "." NAME "." TOOL "-" 8 hex digits ".part"
    const juce::String milieu = "." + o + "-";
    if (!nom.startsWithChar('.') || !nom.endsWith(".part"))
        return false;
    const int i = nom.lastIndexOf(milieu);
    if (i < 2)
        return false;
    const auto code = nom.substring(i + milieu.length(), nom.length() - 5);
    return code.length() == 8 && code.containsOnly("0123456789abcdef");
}

void Sorties::nettoyer(const juce::File& dossier)
{
    if (dossiersNettoyes.contains(dossier))
        return;
    dossiersNettoyes.add(dossier);
    const auto maintenant = juce::Time::getCurrentTime();
    for (const auto& f : dossier.findChildFiles(juce::File::findFiles, false, "*.part"))
    {
        if (!estTemporaire(f.getFileName(), outil))
            continue;
        if ((maintenant - f.getLastModificationTime()).inMilliseconds() < ageAbandonMs)
            continue;  // perhaps another run at work right now
        if (f.deleteFile() && note)
            note("removed " + f.getFullPathName() + ", left by a run of " + outil
                 + " that stopped more than a day ago");
    }
}

Sortie* Sorties::ajouter(const juce::String& chemin, juce::String& erreur)
{
    const auto cible = juce::File::getCurrentWorkingDirectory().getChildFile(chemin);
    if (memeFichier(cible, entree))
    {
        erreur = chemin + " is the input file; " + outil + " never overwrites its input";
        return nullptr;
    }
    for (const auto& s : sorties)
        if (memeFichier(cible, s->cible))
        {
            erreur = chemin + " and " + s->chemin + " are the same file";
            return nullptr;
        }
    if (cible.isDirectory())
    {
        erreur = chemin + ": is a folder";
        return nullptr;
    }
    const auto dossier = cible.getParentDirectory();
    if (!dossier.isDirectory())
    {
        erreur = chemin + ": the folder " + dossier.getFullPathName() + " does not exist";
        return nullptr;
    }
    nettoyer(dossier);

    auto s = std::make_unique<Sortie>();
    s->chemin = chemin;
    s->cible = cible;
    juce::String raison;
    for (int essai = 0; essai < 8 && s->destination == nullptr; ++essai)
    {
        s->temporaire = nomTemporaire(cible);
        if (!s->temporaire.exists())
            s->destination = ouverture(s->temporaire, raison);
    }
    if (s->destination == nullptr)
    {
        s->temporaire = juce::File();
        erreur = chemin + ": cannot create a file in " + dossier.getFullPathName()
                 + (raison.isNotEmpty() ? " (" + raison + ")" : juce::String());
        return nullptr;
    }
    sorties.push_back(std::move(s));
    return sorties.back().get();
}

juce::File Sorties::nomTemporaire(const juce::File& cible) const
{
    const auto code = juce::String::toHexString(juce::Random::getSystemRandom().nextInt()).paddedLeft('0', 8);
    return cible.getParentDirectory().getChildFile("." + cible.getFileName() + "." + outil + "-" + code + ".part");
}

bool Sorties::installer(juce::String& erreur)
{
    for (auto& s : sorties)
        if (!s->destination->terminer())
        {
            erreur = s->chemin + ": writing failed: " + s->destination->raison();
            return false;
        }
    for (auto& s : sorties)
        s->destination.reset();
    return deplacerTout(erreur);
}

namespace
{
// A second name for a file that a move is about to replace, under a name of
// the tool's temporary files: a hard link where the file system has them,
// else a copy. The target keeps its file meanwhile, so a run killed at any
// point leaves every target whole, and at worst a stale temporary name.
bool garderDeCote(const juce::File& cible, const juce::File& copie)
{
    std::error_code ec;
    const std::filesystem::path de(cible.getFullPathName().toStdString());
    const std::filesystem::path vers(copie.getFullPathName().toStdString());
    std::filesystem::create_hard_link(de, vers, ec);
    if (!ec)
        return true;
    ec.clear();
    return std::filesystem::copy_file(de, vers, ec) && !ec;
}
}  // namespace

bool Sorties::deplacerTout(juce::String& erreur)
{
    // Every target is looked at before the first move: one that became a
    // folder during the run fails the whole set, with nothing replaced.
    for (const auto& s : sorties)
        if (s->cible.isDirectory())
        {
            erreur = s->chemin + ": is a folder";
            return false;
        }

    struct Remplacee
    {
        Sortie* sortie;
        juce::File ancienne;  // what the target held, kept aside; none when the target was new
    };
    std::vector<Remplacee> faites;
    // Puts back what the moves done so far replaced. A file that cannot be
    // put back is never removed: the reason says where it is.
    const auto defaire = [&] {
        for (auto it = faites.rbegin(); it != faites.rend(); ++it)
        {
            if (it->ancienne == juce::File())
                it->sortie->cible.deleteFile();
            else if (!deplacement(it->ancienne, it->sortie->cible))
                erreur << "; the earlier " << it->sortie->chemin << " could not be put back and is kept as "
                       << it->ancienne.getFullPathName();
        }
    };

    for (auto& s : sorties)
    {
        juce::File ancienne;
        if (s->cible.existsAsFile())
        {
            ancienne = nomTemporaire(s->cible);
            if (ancienne.exists() || !garderDeCote(s->cible, ancienne))
            {
                erreur = s->chemin + ": cannot keep the file it replaces aside";
                defaire();
                return false;
            }
        }
        if (!deplacement(s->temporaire, s->cible))
        {
            erreur = s->chemin + ": cannot move the finished file into place";
            if (ancienne != juce::File())
                ancienne.deleteFile();
            defaire();
            return false;
        }
        s->temporaire = juce::File();
        faites.push_back({s.get(), ancienne});
    }

    for (const auto& f : faites)
        if (f.ancienne != juce::File())
            f.ancienne.deleteFile();
    return true;
}
}  // namespace corvide::fichiers
