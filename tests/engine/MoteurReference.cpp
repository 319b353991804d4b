#include "tests/engine/MoteurReference.h"

#include "engine/Constantes.h"
#include "engine/SeriesCourtes.h"
#include "engine/TableSaturation.h"

#include <algorithm>
#include <cmath>

namespace corvide::essais
{
using traitement::CoefsSvf;
using traitement::EtatSvf;
using traitement::ParametresMoteur;
using traitement::pi;

namespace
{
constexpr double racine2 = 1.4142135623730951;
constexpr double amortissementHautA = 1.8477590650225735;  // 2 cos(pi/8)
constexpr double amortissementHautB = 0.7653668647301796;  // 2 cos(3 pi/8)
constexpr double ln10Sur40 = 0.057564627324851142;
constexpr double ln32 = 3.4657359027997265;
constexpr int tailleTranche = 256;  // the glide starts its series again every this many frames

// The filter designs: a Kaiser-windowed sinc for 90 dB, at unity gain at 0 Hz.
double besselI0(double x)
{
    const double demi = 0.5 * x;
    double terme = 1.0;
    double somme = 1.0;
    for (int k = 1; k <= 59; ++k)
    {
        terme *= demi / k;
        const double carre = terme * terme;
        somme += carre;
        if (carre < 1e-17 * somme)
            break;
    }
    return somme;
}

std::vector<double> sincFenetre(int n, double fc)
{
    constexpr double beta = 8.95926;
    std::vector<double> h;
    double somme = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i - (n - 1) / 2.0;
        const double s = std::abs(t) < 1e-12 ? 2.0 * fc : std::sin(2.0 * pi * fc * t) / (pi * t);
        double w = 1.0;
        if (n >= 2)
        {
            const double x = 2.0 * i / (n - 1) - 1.0;
            w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - x * x))) / besselI0(beta);
        }
        h.push_back(s * w);
        somme += s * w;
    }
    for (double& c : h)
        c /= somme;
    return h;
}

// One step of a state-variable filter section; its band-pass and low-pass.
struct Sorties
{
    double bande, bas;
};

Sorties pasSvf(EtatSvf& e, const CoefsSvf& c, double s)
{
    const double t = s - e.ic2;
    const double bande = c.a1 * e.ic1 + c.a2 * t;
    const double bas = e.ic2 + c.a2 * e.ic1 + c.a3 * t;
    e.ic1 = 2.0 * bande - e.ic1;
    e.ic2 = 2.0 * bas - e.ic2;
    return {bande, bas};
}

double passeHaut(EtatSvf& e, const CoefsSvf& c, double s)
{
    const Sorties o = pasSvf(e, c, s);
    return s - c.k * o.bande - o.bas;
}

void purger(EtatSvf& e)
{
    if (std::abs(e.ic1) < 1e-30 && std::abs(e.ic2) < 1e-30)
        e = EtatSvf{};
}

bool fini(const EtatSvf& e)
{
    return std::isfinite(e.ic1) && std::isfinite(e.ic2);
}

// The eight values of a record in engine units, in order.
double* champ(ParametresMoteur& p, int f)
{
    double* const champs[] = {&p.drive, &p.lnFrequence, &p.gainHarmoniques, &p.caractere,
                              &p.sub,   &p.lnTon,       &p.gainSortie,      &p.mix};
    return champs[f];
}

// The distance below which each setting has arrived on its target.
constexpr double seuilsLissage[8] = {1e-7, 1e-7, 1e-8, 1e-7, 1e-6, 1e-7, 1e-8, 1e-8};
}  // namespace

MoteurReference::MoteurReference(double frequenceEch) : fs(frequenceEch)
{
    facteurSurech = 4;
    while (facteurSurech * fs < 300000.0 && facteurSurech < 32)
        facteurSurech *= 2;
    const int f = facteurSurech;
    const double r = f * fs;

    // Interpolator: pass band up to c, first image at fs - c; split into one
    // branch per phase of the oversampled rate.
    const double c = std::min(0.3 * fs, 6000.0);
    const double transition = 2.0 * pi * (fs - 2.0 * c) / r;
    const int d = f + static_cast<int>(std::ceil(82.05 / (2.285 * transition)));
    prises = d / f;
    const std::vector<double> prototype = sincFenetre(d - d % f, ((c + (fs - c)) / 2.0) / r);
    polyphase.assign(static_cast<std::size_t>(f * prises), 0.0);
    for (int i = 0; i < f; ++i)
        for (int j = 0; j < prises; ++j)
            polyphase[static_cast<std::size_t>(i * prises + j)] = f * prototype[static_cast<std::size_t>(i + f * j)];

    // Decimator: pass band up to e, stop band from fs / 2; its length keeps
    // the whole delay a whole number of frames, which the envelope waits for.
    const double e = std::min(0.35 * fs, 12000.0);
    const int g0 = static_cast<int>(std::ceil(82.05 / (2.285 * 2.0 * pi * (fs / 2.0 - e) / r)));
    const int h = (g0 + f) / f;
    const int parite = (h + prises) % 2;
    longueurDecimation = g0 + (parite == 1 ? 2 * f : f) - ((g0 + f) % f);
    decimation = sincFenetre(longueurDecimation, ((e + fs / 2.0) / 2.0) / r);
    retardEnveloppe = (prises + h + parite) / 2 - 1;

    fenetre = static_cast<int>(std::max(1LL, std::llround(0.02 * fs)));
    attaque = 1.0 - std::exp(-1.0 / (0.001 * fs));
    relache = 1.0 - std::exp(-1.0 / (0.01 * fs));
    const double u = std::tan(pi * std::min(0.45 * fs, 12.0) / fs);
    coefContinu = u / (u + 1.0);
    coefLissage = 1.0 - std::exp(-1.0 / (0.005 * fs));

    for (Canal& canal : canaux)
        nouveauCanal(canal);
}

void MoteurReference::nouveauCanal(Canal& c) const
{
    c = Canal{};
    c.retard.assign(static_cast<std::size_t>(std::max(0, retardEnveloppe)), 0.0);
    c.entrees.vider(prises);
    c.surech.vider(longueurDecimation);
}

// Every coefficient from the library's functions.
void MoteurReference::coefsBibliotheque(const ParametresMoteur& p, Coefs& c, Porteurs& q) const
{
    auto pente = [this](double f) { return std::tan(pi * std::min(f, 0.45 * fs) / fs); };
    q.frequence = std::exp(p.lnFrequence);
    q.pente = pente(q.frequence);
    q.frequenceTon = std::exp(p.lnTon);
    q.penteTon = pente(q.frequenceTon);
    q.gainEtage = std::pow(10.0, p.sub / 40.0);
    q.gainEntree = 0.5 * std::pow(32.0, p.drive);
    q.cosCaractere = p.caractere < 1.0 ? std::cos(p.caractere * pi / 2.0) : 0.0;
    q.sinCaractere = p.caractere > 0.0 ? std::sin(p.caractere * pi / 2.0) : 0.0;

    c.croisement = traitement::detail::section(q.pente, racine2);
    c.passeHautA = traitement::detail::section(q.pente, amortissementHautA);
    c.passeHautB = traitement::detail::section(q.pente, amortissementHautB);
    c.etagement = traitement::detail::section(q.pente / std::sqrt(q.gainEtage), racine2);
    c.m1 = (q.gainEtage - 1.0) * racine2;
    c.m2 = q.gainEtage * q.gainEtage - 1.0;
    c.ton = traitement::detail::section(q.penteTon, racine2);
    const traitement::EntreeSaturation t = traitement::TableSaturation::instance().interpoler(p.drive);
    c.gainEntree = q.gainEntree;
    c.fondamentale = t.fond;
    c.continu = t.moyenne;
    c.gainPair = t.normePair * q.cosCaractere;
    c.gainImpair = t.normeImpair * q.sinCaractere;
    c.gainFinal = p.gainHarmoniques * p.drive;
    c.mix = p.mix;
    c.gainSortie = p.gainSortie;
}

// A gliding frame's coefficients from the frame before: every exp, pow, tan,
// sin and cos moves by the step of its argument through the short series; a
// step beyond their range takes the library's function.
void MoteurReference::coefsSerie(const ParametresMoteur& avant, const ParametresMoteur& p, Coefs& c, Porteurs& q)
{
    using traitement::detail::cosCourt;
    using traitement::detail::expm1Court;
    using traitement::detail::sinCourt;
    using traitement::detail::tanCourt;
    bool longue = false, hors = false;
    auto exp1 = [&](double d) {
        longue |= std::abs(d) > 0.02;
        return expm1Court(d);
    };
    auto angle = [&](double x) { longue |= std::abs(x) > 0.01; };
    auto pente = [this](double f) { return std::tan(pi * std::min(f, 0.45 * fs) / fs); };

    // A frequency is multiplied by exp(d), its tangent turned by the angle's
    // step: tan(x + y) = (tan x + tan y) / (1 - tan x tan y).
    auto frequence = [&](double lnAvant, double ln, double& f, double& g) {
        const double d = ln - lnAvant;
        if (d == 0.0)
            return;
        if (std::abs(d) <= 0.1)
        {
            const double nouvelle = f + f * exp1(d);
            const double pasAngle = (pi / fs) * (std::min(nouvelle, 0.45 * fs) - std::min(f, 0.45 * fs));
            if (std::abs(pasAngle) <= 0.05)
            {
                angle(pasAngle);
                f = nouvelle;
                const double tp = tanCourt(pasAngle);
                g = (g + tp) / (1.0 - g * tp);
                return;
            }
        }
        hors = true;
        f = std::exp(ln);
        g = pente(f);
    };
    frequence(avant.lnFrequence, p.lnFrequence, q.frequence, q.pente);
    frequence(avant.lnTon, p.lnTon, q.frequenceTon, q.penteTon);

    const double dSub = (p.sub - avant.sub) * ln10Sur40;
    if (dSub != 0.0)
    {
        if (std::abs(dSub) <= 0.1)
        {
            q.gainEtage = q.gainEtage + q.gainEtage * exp1(dSub);
        }
        else
        {
            hors = true;
            q.gainEtage = std::pow(10.0, p.sub / 40.0);
        }
    }

    const double dDrive = (p.drive - avant.drive) * ln32;
    if (dDrive != 0.0)
    {
        if (std::abs(dDrive) <= 0.1)
        {
            q.gainEntree = q.gainEntree + q.gainEntree * exp1(dDrive);
        }
        else
        {
            hors = true;
            q.gainEntree = 0.5 * std::pow(32.0, p.drive);
        }
    }
    const double dCaractere = (p.caractere - avant.caractere) * (pi / 2.0);
    if (dCaractere != 0.0)
    {
        if (std::abs(dCaractere) <= 0.05)
        {
            angle(dCaractere);
            const double co = q.cosCaractere * cosCourt(dCaractere) - q.sinCaractere * sinCourt(dCaractere);
            q.sinCaractere = q.sinCaractere * cosCourt(dCaractere) + q.cosCaractere * sinCourt(dCaractere);
            q.cosCaractere = co;
        }
        else
        {
            hors = true;
            q.cosCaractere = p.caractere < 1.0 ? std::cos(p.caractere * pi / 2.0) : 0.0;
            q.sinCaractere = p.caractere > 0.0 ? std::sin(p.caractere * pi / 2.0) : 0.0;
        }
    }

    c.croisement = traitement::detail::section(q.pente, racine2);
    c.passeHautA = traitement::detail::section(q.pente, amortissementHautA);
    c.passeHautB = traitement::detail::section(q.pente, amortissementHautB);
    c.etagement = traitement::detail::section(q.pente / std::sqrt(q.gainEtage), racine2);
    c.m1 = (q.gainEtage - 1.0) * racine2;
    c.m2 = q.gainEtage * q.gainEtage - 1.0;
    c.ton = traitement::detail::section(q.penteTon, racine2);
    const traitement::EntreeSaturation t = traitement::TableSaturation::instance().interpoler(p.drive);
    c.gainEntree = q.gainEntree;
    c.fondamentale = t.fond;
    c.continu = t.moyenne;
    c.gainPair = t.normePair * q.cosCaractere;
    c.gainImpair = t.normeImpair * q.sinCaractere;
    c.gainFinal = p.gainHarmoniques * p.drive;
    c.mix = p.mix;
    c.gainSortie = p.gainSortie;

    if (hors)
        ++compte.horsSeries;
    if (longue)
        ++compte.seriesLongues;
    else
        ++compte.seriesCourtes;
}

// One frame of one channel: returns its output sample.
double MoteurReference::trame(Canal& v, const Coefs& c, double x) const
{
    // The Sub shelf, on the input.
    const Sorties etage = pasSvf(v.etage, c.etagement, x);

    // The band below the crossover, without its DC.
    const double y1 = pasSvf(v.bas1, c.croisement, x).bas;
    const double y2 = pasSvf(v.bas2, c.croisement, y1).bas;
    const double dv = (y2 - v.continu) * coefContinu;
    const double lp = v.continu + dv;
    v.continu = lp + dv;
    const double w = y2 - lp;

    // Its envelope: the peak of |w| over the window, followed with an attack
    // and a release; the band is divided by it.
    while (!v.pics.empty() && v.pics.back().second <= std::abs(w))
        v.pics.pop_back();
    v.pics.emplace_back(instant, std::abs(w));
    while (v.pics.front().first <= instant - fenetre)
        v.pics.pop_front();
    const double pic = v.pics.front().second;
    v.enveloppe += (pic - v.enveloppe) * (pic >= v.enveloppe ? attaque : relache);
    if (!(v.enveloppe >= 1e-20))
        v.enveloppe = 0.0;
    const double xn = v.enveloppe > 0.0 ? w / v.enveloppe : 0.0;

    // The envelope waits for the generator's delay.
    double ed = v.enveloppe;
    if (retardEnveloppe > 0)
    {
        ed = v.retard.front();
        v.retard.pop_front();
        v.retard.push_back(v.enveloppe);
    }

    // The generator: the band oversampled phase by phase, each phase through
    // the two shapers, then decimated.
    v.entrees.ajouter(xn);
    for (int i = 0; i < facteurSurech; ++i)
    {
        double u = 0.0;
        for (int j = 0; j < prises; ++j)
            u += polyphase[static_cast<std::size_t>(i * prises + j)] * v.entrees[j];
        const double m = u * c.gainEntree;
        const double pair = traitement::saturationPaire(m);
        const double impair = traitement::saturationImpaire(m);
        const double y = c.gainPair * (pair - c.continu) + c.gainImpair * (impair - c.fondamentale * u);
        v.surech.ajouter(y);
    }
    double hg = 0.0;
    for (int i = 0; i < longueurDecimation; ++i)
        hg += v.surech[i] * decimation[static_cast<std::size_t>(i)];

    // The harmonics at the envelope's level, above the crossover, through the
    // tone filter; then the shelf, the mix and the output gain.
    const double hp = passeHaut(v.haut2, c.passeHautB, passeHaut(v.haut1, c.passeHautA, hg * ed));
    const double vh = pasSvf(v.ton, c.ton, hp).bas * c.gainFinal;
    if (!c.ecrire)
        return x;
    double ajout = (c.m1 * etage.bande + c.m2 * etage.bas + vh) * c.mix;
    if (std::abs(ajout) < 1e-30)
        ajout = 0.0;
    return (x + ajout) * c.gainSortie;
}

// At the end of each block: tiny filter states are flushed to zero, and a
// channel whose state is no longer finite starts again from silence.
void MoteurReference::verifier(Canal& v) const
{
    const bool saine = std::isfinite(v.continu) && std::isfinite(v.enveloppe) && fini(v.bas1) && fini(v.bas2)
                       && fini(v.etage) && fini(v.haut1) && fini(v.haut2) && fini(v.ton);
    for (EtatSvf* e : {&v.bas1, &v.bas2, &v.etage, &v.haut1, &v.haut2, &v.ton})
        purger(*e);
    if (!saine)
        nouveauCanal(v);
    if (std::abs(v.continu) < 1e-30)
        v.continu = 0.0;
}

void MoteurReference::traiter(float* const* audio, int nbCanaux, int nbEchantillons, const traitement::Reglages& r)
{
    const ParametresMoteur p = traitement::convertir(r);
    auto memes = [](ParametresMoteur a, ParametresMoteur b) {
        for (int f = 0; f < 8; ++f)
            if (!(*champ(a, f) == *champ(b, f)))
                return false;
        return true;
    };
    // The chain writes nothing while it is an identity.
    auto ecrire = [this](const Coefs& c) {
        return glisse || !(c.gainSortie == 1.0 && (c.mix == 0.0 || (c.gainFinal == 0.0 && courant.sub == 0.0)));
    };
    if (premier)
    {
        premier = false;
        cible = courant = p;
        coefsBibliotheque(courant, coefs, porteurs);
        coefs.ecrire = ecrire(coefs);
    }
    else if (!memes(p, cible))
    {
        cible = p;
        glisse = true;
    }

    const int n = std::min(nbCanaux, 2);
    for (int k = 0; k < nbEchantillons; ++k)
    {
        if (glisse)
        {
            // Each setting's 5 ms glide, one step per frame.
            const ParametresMoteur avant = courant;
            bool arrives = true;
            for (int f = 0; f < 8; ++f)
            {
                double& x = *champ(courant, f);
                const double t = *champ(cible, f);
                if (x == t)
                    continue;
                x += (t - x) * coefLissage;
                if (std::abs(t - x) < seuilsLissage[f])
                    x = t;
                else
                    arrives = false;
            }
            if (arrives)
            {
                glisse = false;
                coefsBibliotheque(courant, coefs, porteurs);
            }
            else if (k % tailleTranche == 0)
            {
                ++compte.bibliotheque;
                coefsBibliotheque(courant, coefs, porteurs);
            }
            else
            {
                coefsSerie(avant, courant, coefs, porteurs);
            }
            coefs.ecrire = ecrire(coefs);
        }

        for (int l = 0; l < n; ++l)
        {
            float& s = audio[l][k];
            s = static_cast<float>(trame(canaux[l], coefs, static_cast<double>(s)));
        }
        ++instant;
    }
    for (int l = 0; l < n; ++l)
        verifier(canaux[l]);
}
}  // namespace corvide::essais
