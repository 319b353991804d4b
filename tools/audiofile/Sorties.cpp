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

Sorties::Sorties(juce::String o, juce::File e, Ouverture ouv, Note n)
    : outil(std::move(o)), entree(std::move(e)), ouverture(std::move(ouv)), note(std::move(n))
{
    if (!ouverture)
        ouverture = creerFichier;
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
        const auto code = juce::String::toHexString(juce::Random::getSystemRandom().nextInt()).paddedLeft('0', 8);
        s->temporaire = dossier.getChildFile("." + cible.getFileName() + "." + outil + "-" + code + ".part");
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

bool Sorties::installer(juce::String& erreur)
{
    for (auto& s : sorties)
        if (!s->destination->terminer())
        {
            erreur = s->chemin + ": writing failed: " + s->destination->raison();
            return false;
        }
    for (auto& s : sorties)
    {
        s->destination.reset();
        if (std::rename(s->temporaire.getFullPathName().toRawUTF8(), s->cible.getFullPathName().toRawUTF8()) != 0)
        {
            erreur = s->chemin + ": cannot move the finished file into place";
            return false;
        }
        s->temporaire = juce::File();
    }
    return true;
}
}  // namespace corvide::fichiers
