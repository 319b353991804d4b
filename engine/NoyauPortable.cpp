/*
 * Turns each input frame into one output frame. The input is pushed into a mirrored history, and
 * `facteur` polyphase branches interpolate it. Each branch value is shaped and pushed into a
 * mirrored ring. The ring is then summed against the decimation coefficients. Both ring positions
 * carry over between calls in `c`.
 */
#include "engine/Noyau.h"

#include "engine/SeriesCourtes.h"

#include <cmath>

namespace corvide::traitement::detail
{
// The generator written out term by term, every sum in its natural order.
void genererPortable(const ParametresGenerateur& p, const Coefficients* coefs, int pasCoefs, CanalChaine& c,
                     const double* xn, double* hg, int n, int pas) noexcept
{
    const int facteur = p.facteur;
    const int prises = p.prises;
    const int longueur = p.longueur;
    double* const historique = c.tampons.historique;
    double* const anneau = c.tampons.anneau;
    int ph = c.posHistorique;
    int pa = c.posAnneau;

    for (int k = 0; k < n; ++k)
    {
        // With pasCoefs 0, every frame reuses coefs[0].
        const Coefficients& s = coefs[k * pasCoefs];
        // Steps backwards and wraps, e.g. prises 8: 0 becomes 7. The sample is also written at ph
        // + prises, so h[0..prises-1] is read without wrapping.
        ph = (ph != 0 ? ph : prises) - 1;
        historique[ph] = xn[k * pas];
        historique[ph + prises] = xn[k * pas];
        const double* h = historique + ph;

        for (int i = 0; i < facteur; ++i)
        {
            const double* branche = p.coefsPolyphase + i * prises;
            double u = 0.0;
            for (int j = 0; j < prises; ++j)
                u += branche[j] * h[j];

            const double m = u * s.gainEntree;
            const double m2 = m * m;
            const double r = std::sqrt(1.0 + m2);
            // m²/(r+1) equals r−1 without subtracting nearly equal values.
            const double y = s.gainPair * (m2 / (r + 1.0) - s.continu) + s.gainImpair * (m / r - s.fondamentale * u);

            pa = (pa != 0 ? pa : longueur) - 1;
            anneau[pa] = y;
            anneau[pa + longueur] = y;
        }

        // a[0] is the newest shaped value, so tap 0 meets it.
        const double* a = anneau + pa;
        double somme = 0.0;
        for (int i = 0; i < longueur; ++i)
            somme += a[i] * p.coefsDecimation[i];
        hg[k * pas] = somme;
    }

    c.posHistorique = ph;
    c.posAnneau = pa;
    c.sommes.forme = 0;  // the ring moved on without them
}
// The glide tools built on plain doubles.
const OutilsGlissement& outilsPortables() noexcept
{
    return SeriesTranche<Simple>::outils;
}
}  // namespace corvide::traitement::detail
