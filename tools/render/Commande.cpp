/*
 * Turns ombrelle-render's arguments into a Commande and builds its usage text. lireCommande walks
 * the arguments once. An argument without a leading "--" is a file name, and "--" ends option
 * parsing. The fixed options are matched first, then the option names of the engine's parameters
 * through Parametres::chercher, and any other name is an error. Parameter values are read by
 * lireNombre and checked against each parameter's range, and the --speaker list goes to
 * lireHautParleurs. After the loop, exactly two file names are required unless --help was seen.
 * aide lists the same parameter options, with their ranges and defaults, formatted by nombre.
 */
#include "tools/render/Commande.h"

#include "tools/render/Ecoutes.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace corvide::rendu
{
namespace
{
// A whole decimal number, nothing before or after it.
bool lireNombre(const juce::String& texte, double& valeur)
{
    // Surrounding spaces are trimmed, so " 12 " reads as 12. An empty or all-space argument fails
    // before strtod.
    const auto t = texte.trim();
    if (t.isEmpty())
        return false;
    const std::string s = t.toStdString();
    char* fin = nullptr;
    // errno is cleared so a value left by an earlier call cannot fail this one. strtod sets ERANGE
    // on overflow, so "1e999" is refused. fin must reach the end of the string, so "12abc" fails
    // at the 'a'. isfinite refuses "inf" and "nan", which strtod accepts.
    errno = 0;
    valeur = std::strtod(s.c_str(), &fin);
    return errno == 0 && fin == s.c_str() + s.size() && std::isfinite(valeur);
}

juce::String nombre(float v)
{
    // A whole value prints without decimals and any other with one decimal: 5000 gives "5000" and
    // -1.5 gives "-1.5".
    return juce::String(v, v == std::round(v) ? 0 : 1);
}

juce::String plage(const DescriptionOption& d)
{
    // Produces "<name> goes from <min> to <max> <unit>", which ends the error messages for
    // parameter values.
    return d.nom + " goes from " + nombre(d.minimum) + " to " + nombre(d.maximum) + " " + d.unite;
}
}  // namespace

bool lireCommande(const juce::StringArray& arguments, const Parametres& parametres, Commande& c, juce::String& erreur)
{
    // The caller's Commande is reset, so no field from an earlier use survives into this one.
    c = Commande{};
    juce::StringArray positionnels;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& a = arguments[i];
        if (a == "--")
        {
            // Everything after "--" counts as a file name, even if it starts with "--", so a file
            // named like an option can still be given.
            positionnels.addArray(arguments, i + 1);
            break;
        }
        if (!a.startsWith("--"))
        {
            positionnels.add(a);
            continue;
        }

        // "--name value" or "--name=value".
        auto nom = a.substring(2);
        juce::String valeur;
        bool valeurJointe = false;
        if (nom.containsChar('='))
        {
            valeur = nom.fromFirstOccurrenceOf("=", false, false);
            nom = nom.upToFirstOccurrenceOf("=", false, false);
            valeurJointe = true;
        }
        // Uses the joined value if there is one. Otherwise it consumes the next argument, as is,
        // even if that argument starts with "--". It advances i so the loop does not read that
        // argument again.
        auto prendreValeur = [&]() -> bool {
            if (valeurJointe)
                return true;
            if (i + 1 >= arguments.size())
            {
                erreur = "--" + nom + " needs a value";
                return false;
            }
            valeur = arguments[++i];
            return true;
        };
        // Flags refuse a value joined with '=', as in "--quiet=1". A following argument is never
        // taken by a flag.
        auto sansValeur = [&]() -> bool {
            if (valeurJointe)
            {
                erreur = "--" + nom + " takes no value";
                return false;
            }
            return true;
        };

        if (nom == "auto")
        {
            if (!sansValeur())
                return false;
            c.autoReglage = true;
        }
        else if (nom == "quiet")
        {
            if (!sansValeur())
                return false;
            c.silencieux = true;
        }
        else if (nom == "allow-truncated")
        {
            if (!sansValeur())
                return false;
            c.permettreTronque = true;
        }
        else if (nom == "help")
        {
            if (!sansValeur())
                return false;
            c.aide = true;
        }
        else if (nom == "report")
        {
            if (!prendreValeur())
                return false;
            // This check is needed because "--report=" passes prendreValeur with an empty value.
            if (valeur.isEmpty())
            {
                erreur = "--report needs a file name";
                return false;
            }
            c.rapport = valeur;
        }
        else if (nom == "speaker")
        {
            if (!prendreValeur())
                return false;
            if (!lireHautParleurs(valeur, c.hautParleurs, erreur))
                return false;
        }
        else if (nom == "block")
        {
            if (!prendreValeur())
                return false;
            double n = 0.0;
            // "512.0" is accepted because strtod gives 512 and floor leaves it unchanged, while
            // "512.5" is refused.
            if (!lireNombre(valeur, n) || n != std::floor(n))
            {
                erreur = "--block " + valeur + ": not a whole number";
                return false;
            }
            // The range is checked on the double before the cast to int, so a huge number is
            // refused instead of overflowing the cast.
            if (n < tailleMinimum || n > tailleMaximum)
            {
                erreur = "--block " + valeur + " is out of range: the block size goes from "
                         + juce::String(tailleMinimum) + " to " + juce::String(tailleMaximum) + " samples";
                return false;
            }
            c.taille = (int) n;
        }
        else if (const auto* d = parametres.chercher(nom))
        {
            if (!prendreValeur())
                return false;
            double v = 0.0;
            // For harmoniques, "off" in any case and with spaces stands for the parameter's
            // minimum. The help text describes that minimum as no harmonics.
            if (d->id == "harmoniques" && valeur.trim().equalsIgnoreCase("off"))
                v = d->minimum;
            else if (!lireNombre(valeur, v))
            {
                erreur = "--" + nom + " " + valeur + ": not a number (" + plage(*d) + ")";
                return false;
            }
            // Both bounds are inclusive.
            if (v < d->minimum || v > d->maximum)
            {
                erreur = "--" + nom + " " + valeur + " is out of range: " + plage(*d);
                return false;
            }
            // Values are appended in command-line order. A parameter given twice stays twice in
            // valeurs and is not merged here.
            c.valeurs.emplace_back(d->id, (float) v);
        }
        else
        {
            erreur = "unknown option --" + nom + " (see --help)";
            return false;
        }
    }

    // With --help the file names are not checked, so "--help" alone succeeds. An invalid option
    // before it has already returned false.
    if (c.aide)
        return true;
    // One file gives "needs an input and an output file". Three files give "too many files:"
    // followed by all three names.
    if (positionnels.size() != 2)
    {
        erreur = positionnels.size() < 2 ? "needs an input and an output file (see --help)"
                                         : "too many files: " + positionnels.joinIntoString(" ");
        return false;
    }
    c.entree = positionnels[0];
    c.sortie = positionnels[1];
    // Empty arguments such as "" count as file names, so they are caught here rather than by the
    // count above.
    if (c.entree.isEmpty() || c.sortie.isEmpty())
    {
        erreur = "an empty file name";
        return false;
    }
    return true;
}

juce::String aide(const Parametres& parametres)
{
    juce::String t;
    t << "usage: ombrelle-render IN OUT [options]\n"
      << "\n"
      << "Renders IN through Ombrelle's signal engine, block by block as the plug-in does, and\n"
      << "writes OUT with IN's sample rate, channel count and bit depth. WAV, AIFF and FLAC,\n"
      << "one or two channels; OUT's extension chooses its format.\n"
      << "\n"
      << "Settings, in the host parameters' units (defaults in brackets):\n";
    // Each option name is padded to 10 characters so the ranges line up in a column. harmoniques
    // and caractere each get a note on what their ends mean.
    for (const auto& d : parametres.options())
        t << "  --" << d.option.paddedRight(' ', 10) << " " << nombre(d.minimum) << " .. " << nombre(d.maximum) << " "
          << d.unite << " [" << nombre(d.defaut) << "]" << (d.id == "harmoniques" ? ", -30 or off: no harmonics" : "")
          << (d.id == "caractere" ? ", 0 even .. 100 odd" : "") << "\n";
    t << "\n"
      << "  --auto          analyse the bass in the first six seconds of sound (silent blocks\n"
      << "                  skipped), print the summary and render with its settings; Output\n"
      << "                  and any setting given on the command line are kept\n"
      << "  --report F.png  draw the long-term spectra of input, output and the added signal\n"
      << "  --allow-truncated\n"
      << "                  render what a truncated input holds, up to its end or its first\n"
      << "                  damaged frame, instead of refusing it\n"
      << "  --speaker phone[,laptop,earbuds,flat]\n"
      << "                  play the input and the output through small-speaker models and\n"
      << "                  print how much louder the output plays at the input's peak\n"
      << "                  (BS.1770 loudness); writes OUT.<speaker>.dry and .wet beside OUT,\n"
      << "                  both through the speaker at one gain, for listening; flat is the\n"
      << "                  control without a speaker. With --report, a panel per speaker\n"
      << "  --block N       samples per block [512]\n"
      << "  --quiet         print nothing but errors\n"
      << "  --help          this text\n";
    return t;
}
}  // namespace corvide::rendu
