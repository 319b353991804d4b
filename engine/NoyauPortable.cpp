#include "engine/Noyau.h"

#include <cmath>

namespace corvide::traitement::detail
{
// The generator written out term by term, every sum in its natural order.
void genererPortable(const ParametresGenerateur& p, const CanalGenerateur& c, const double* xn, double* hg, int n,
                     int pas) noexcept
{
    const int facteur = p.facteur;
    const int prises = p.prises;
    const int longueur = p.longueur;
    int ph = *c.posHistorique;
    int pa = *c.posAnneau;

    for (int k = 0; k < n; ++k)
    {
        ph = (ph != 0 ? ph : prises) - 1;
        c.historique[ph] = xn[k * pas];
        c.historique[ph + prises] = xn[k * pas];
        const double* h = c.historique + ph;

        for (int i = 0; i < facteur; ++i)
        {
            const double* coefs = p.coefsPolyphase + i * prises;
            double u = 0.0;
            for (int j = 0; j < prises; ++j)
                u += coefs[j] * h[j];

            const double m = u * p.gainEntree;
            const double m2 = m * m;
            const double r = std::sqrt(1.0 + m2);
            const double y = p.gainPair * (m2 / (r + 1.0) - p.continu) + p.gainImpair * (m / r - p.fondamentale * u);

            pa = (pa != 0 ? pa : longueur) - 1;
            c.anneau[pa] = y;
            c.anneau[pa + longueur] = y;
        }

        const double* a = c.anneau + pa;
        double somme = 0.0;
        for (int i = 0; i < longueur; ++i)
            somme += a[i] * p.coefsDecimation[i];
        hg[k * pas] = somme;
    }

    *c.posHistorique = ph;
    *c.posAnneau = pa;
}
} // namespace corvide::traitement::detail
