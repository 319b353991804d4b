/*
 * Turns the leader's typed lines into commands and messages, and builds the JSON lines it prints.
 * lireCommande splits a line into words, checks the word count and the brut/valeur word, and
 * parses the number with lireNombre. messageDe turns a command into a regler message, and
 * trouverMembre maps the member word onto a known member's number. ligneMessage and ligneEvenement
 * both start from objetLigne and add one more property.
 */
#include "tools/leader/Commandes.h"

#include "network/Reseau.h"
#include "processor/Texte.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace corvide::meneur
{
namespace
{
// A finite decimal number, the whole text of it.
bool lireNombre(const juce::String& texte, double& nombre)
{
    const auto octets = texte.toStdString();
    char* fin = nullptr;
    nombre = std::strtod(octets.c_str(), &fin);
    // strtod must use up every character, so "0.5x" and "" fail; "inf" and "nan" parse but
    // isfinite refuses them.
    return !octets.empty() && fin == octets.c_str() + octets.size() && std::isfinite(nombre);
}

using corvide::textes::utf8;

juce::var objetLigne(int membre, const juce::String& id)
{
    auto* objet = new juce::DynamicObject();
    objet->setProperty("membre", membre);
    objet->setProperty("id", id);
    return juce::var(objet);
}
}  // namespace

std::optional<Commande> lireCommande(const juce::String& ligne, juce::String& erreur)
{
    erreur.clear();
    juce::StringArray mots;
    mots.addTokens(ligne.trim(), " \t", "");
    // Runs of spaces or tabs leave empty tokens, so removing them keeps the word count right.
    mots.removeEmptyStrings();

    if (mots.isEmpty())
        return std::nullopt;

    Commande commande;
    if (mots[0] == "quitter" && mots.size() == 1)
    {
        commande.sorte = Commande::Sorte::quitter;
        return commande;
    }

    // Any other line, including quitter followed by more words, must be exactly five words.
    if (mots[0] != "regler" || mots.size() != 5)
    {
        erreur = utf8("attendu : regler <membre> <parametre> brut|valeur <nombre>, ou quitter");
        return std::nullopt;
    }
    if (mots[3] != "brut" && mots[3] != "valeur")
    {
        erreur = utf8("la valeur est brut (unités du paramètre) ou valeur (0 à 1), pas ") + mots[3];
        return std::nullopt;
    }
    double nombre = 0.0;
    if (!lireNombre(mots[4], nombre))
    {
        erreur = utf8("nombre illisible : ") + mots[4];
        return std::nullopt;
    }

    commande.membre = mots[1];
    commande.parametre = mots[2];
    commande.brut = mots[3] == "brut";
    commande.nombre = nombre;
    return commande;
}

juce::var messageDe(const Commande& commande)
{
    return commande.brut ? reseau::messageReglerBrut(commande.parametre, commande.nombre)
                         : reseau::messageReglerValeur(commande.parametre, commande.nombre);
}

int trouverMembre(const juce::String& designation, const std::map<int, juce::String>& ids)
{
    if (designation.isEmpty())
        return 0;

    // All digits names a member only if ids holds that number; "007" gives 7.
    if (designation.containsOnly("0123456789"))
    {
        const int numero = designation.getIntValue();
        return ids.count(numero) != 0 ? numero : 0;
    }

    // An equal id seen before any ambiguity returns at once; otherwise the prefix must match one
    // id only. With ids 1 "abc" and 2 "abd", "ab" gives 0 and "abd" gives 2.
    int trouve = 0;
    for (const auto& [numero, id] : ids)
    {
        if (id == designation)
            return numero;
        if (id.startsWith(designation))
        {
            if (trouve != 0)
                return 0;
            trouve = numero;
        }
    }
    return trouve;
}

juce::String ligneMessage(int membre, const juce::String& id, const juce::var& message)
{
    // objetLigne always wraps a DynamicObject, so getDynamicObject is not null here.
    auto ligne = objetLigne(membre, id);
    ligne.getDynamicObject()->setProperty("message", message);
    return reseau::versJson(ligne);
}

juce::String ligneEvenement(int membre, const juce::String& id, const char* evenement)
{
    auto ligne = objetLigne(membre, id);
    ligne.getDynamicObject()->setProperty("evenement", evenement);
    return reseau::versJson(ligne);
}
}  // namespace corvide::meneur
