#pragma once

// Helpers of the tests that run a command-line program as a user would: a
// scratch folder, and the program run in it with its status and its output.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>

namespace corvide::essais
{
// A fresh folder, removed at the end of the test.
class Dossier
{
public:
    // A random name: tests run in parallel processes, and a name that is only
    // checked to be free could be taken by another one before it is created.
    explicit Dossier(const char* prefixe = "ombrelle-render-essai-")
        : dossier(
            juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(prefixe + juce::Uuid().toString()))
    {
        dossier.createDirectory();
    }
    ~Dossier() { dossier.deleteRecursively(); }
    Dossier(const Dossier&) = delete;
    Dossier& operator=(const Dossier&) = delete;

    juce::File operator/(const char* nom) const { return dossier.getChildFile(nom); }
    const juce::File& chemin() const { return dossier; }

    // Every name in the folder, hidden ones included.
    juce::StringArray noms() const
    {
        juce::StringArray n;
        for (const auto& f : dossier.findChildFiles(juce::File::findFilesAndDirectories, false))
            n.add(f.getFileName());
        n.sort(false);
        return n;
    }

private:
    juce::File dossier;
};

struct Execution
{
    int code = -1;
    std::string sortie, erreurs;
};

inline std::string entreApostrophes(const juce::String& s)
{
    return "'" + s.replace("'", "'\\''").toStdString() + "'";
}

// Runs `programme` in `dossier` with these arguments; with `memoireKo`, under
// that limit of address space. A run that has not ended after `delaiS`
// seconds (five minutes unless told) is killed: a header may claim hours of
// sound, and a fault must not hang the suite.
inline Execution executerProgramme(const char* programme, const juce::File& dossier, const juce::StringArray& arguments,
                                   int memoireKo = 0, int delaiS = 300)
{
    const auto out = dossier.getSiblingFile(dossier.getFileName() + ".out");
    const auto err = dossier.getSiblingFile(dossier.getFileName() + ".err");
    std::string commande = "cd " + entreApostrophes(dossier.getFullPathName()) + " && "
                           + (memoireKo > 0 ? "ulimit -v " + std::to_string(memoireKo) + " && " : "")
                           + "timeout -s KILL " + std::to_string(delaiS) + " " + entreApostrophes(programme);
    for (const auto& a : arguments)
        commande += " " + entreApostrophes(a);
    commande += " >" + entreApostrophes(out.getFullPathName()) + " 2>" + entreApostrophes(err.getFullPathName());
    Execution e;
    const int statut = std::system(commande.c_str());
    e.code = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
    e.sortie = out.loadFileAsString().toStdString();
    e.erreurs = err.loadFileAsString().toStdString();
    out.deleteFile();
    err.deleteFile();
    return e;
}
}  // namespace corvide::essais
