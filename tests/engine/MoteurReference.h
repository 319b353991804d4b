#pragma once

// A plain reference of the engine's signal chain, kept to measure every
// implementation of the engine against: frame by frame, one channel at a
// time, in double precision where the engine is double, written to be read
// rather than to be fast. It shares none of the engine's stretch-wise or
// vector code; it takes from the engine only what defines the sound rather
// than computes it: the conversion of a settings record to engine units, the
// two shapers and their normalisation table, and the formulas of a filter
// section and of the glide's short series (engine/SeriesCourtes.h).

#include "engine/Moteur.h"
#include "engine/Svf.h"

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace corvide::essais
{
class MoteurReference
{
public:
    // How the coefficients of the frames were taken, counted frame by frame:
    // from the library's functions, or through the glide's short series in
    // their short or long form; and how many glide steps went beyond the
    // series' range and took the library's functions instead.
    struct Formes
    {
        long bibliotheque = 0;
        long seriesCourtes = 0;
        long seriesLongues = 0;
        long horsSeries = 0;
    };

    explicit MoteurReference(double frequenceEch);

    // One block in place, as the engine's traiter() takes it: the glide starts
    // its series again at the first frame of the block and every 256 frames
    // after it, so the reference needs the same blocks.
    void traiter(float* const* canaux, int nbCanaux, int nbEchantillons, const traitement::Reglages& r);

    const Formes& formes() const noexcept { return compte; }
    int facteur() const noexcept { return facteurSurech; }

private:
    // Every coefficient of the chain for one frame.
    struct Coefs
    {
        traitement::CoefsSvf etagement, croisement, passeHautA, passeHautB, ton;
        double m1 = 0.0, m2 = 0.0;
        double gainEntree = 0.0, fondamentale = 0.0, continu = 0.0, gainPair = 0.0, gainImpair = 0.0;
        double gainFinal = 0.0, mix = 0.0, gainSortie = 1.0;
        bool ecrire = true;
    };

    // What a glide carries from one frame to the next.
    struct Porteurs
    {
        double frequence = 0.0, pente = 0.0;  // crossover
        double frequenceTon = 0.0, penteTon = 0.0;
        double gainEtage = 1.0;   // the shelf's A
        double gainEntree = 0.0;  // in front of the shapers
        double cosCaractere = 1.0, sinCaractere = 0.0;
    };

    // The last values of a signal: [0] is the latest.
    class Recents
    {
    public:
        void vider(int taille)
        {
            valeurs.assign(static_cast<std::size_t>(taille), 0.0);
            dernier = 0;
        }
        void ajouter(double v)
        {
            dernier = (dernier + 1) % static_cast<int>(valeurs.size());
            valeurs[static_cast<std::size_t>(dernier)] = v;
        }
        double operator[](int i) const
        {
            const int n = static_cast<int>(valeurs.size());
            return valeurs[static_cast<std::size_t>((dernier - i + n) % n)];
        }

    private:
        std::vector<double> valeurs;
        int dernier = 0;
    };

    // The state of one channel.
    struct Canal
    {
        traitement::EtatSvf etage, bas1, bas2, haut1, haut2, ton;
        double continu = 0.0;
        double enveloppe = 0.0;
        std::deque<std::pair<std::int64_t, double>> pics;  // frame, |w|: decreasing values
        std::deque<double> retard;                         // the envelope's delay line, oldest first
        Recents entrees;                                   // the normalised band
        Recents surech;                                    // the shapers' output, at the oversampled rate
    };

    void nouveauCanal(Canal& c) const;
    void coefsBibliotheque(const traitement::ParametresMoteur& p, Coefs& c, Porteurs& q) const;
    void coefsSerie(const traitement::ParametresMoteur& avant, const traitement::ParametresMoteur& p, Coefs& c,
                    Porteurs& q);
    double trame(Canal& canal, const Coefs& c, double x) const;
    void verifier(Canal& c) const;

    double fs;
    int facteurSurech = 8;
    int prises = 8;
    int longueurDecimation = 0;
    int retardEnveloppe = 0;
    int fenetre = 0;
    double attaque = 0.0, relache = 0.0, coefContinu = 0.0, coefLissage = 0.0;
    std::vector<double> polyphase;   // phase i, tap j at [i x prises + j]
    std::vector<double> decimation;  // tap i applies to the i-th latest shaper output
    Canal canaux[2];
    std::int64_t instant = 0;

    bool premier = true;
    bool glisse = false;
    traitement::ParametresMoteur courant, cible;
    Coefs coefs;
    Porteurs porteurs;
    Formes compte;
};
}  // namespace corvide::essais
