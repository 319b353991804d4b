/*
 * Measures how much more the processor changes loudness through a model's filters than through
 * plain K-weighting. PasserelleEcoute has the audio thread copy each block's input (entree) and
 * then its output (sortie) into four power-of-two rings. mesurer, under a mutex, drains those
 * rings into EcouteDirecte. EcouteDirecte passes every channel through K-weighting and then the
 * chain that concevoir builds from the chosen Modele. It sums squares into a circular set of
 * segments, and figureDb turns them into a dB figure, or NaN.
 */
#include "engine/EcouteDirecte.h"

#include "engine/Constantes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvide::ecoute
{
using corvide::traitement::pi;

std::array<Section, 2> ponderationK(double fs)
{
    // The standard gives the two filters' coefficients at 48 kHz; these are
    // the analogue filters that they come from (centre, gain and Q fitted to
    // those coefficients), so that every rate gets the same curve.
    std::array<Section, 2> k{};
    {
        // High shelf by bilinear transform with a prewarped tangent. The gain is unity at DC and
        // vh at Nyquist (about 4 dB, vh ≈ 1.585), and vb, almost √vh, shapes the middle.
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double t = std::tan(pi * f0 / fs);
        const double vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + t / q + t * t;
        k[0] = {(vh + vb * t / q + t * t) / a0, 2.0 * (t * t - vh) / a0, (vh - vb * t / q + t * t) / a0,
                2.0 * (t * t - 1.0) / a0, (1.0 - t / q + t * t) / a0};
    }
    {
        // High-pass near 38 Hz. The numerator 1, −2, 1 puts a double zero at DC. The
        // high-frequency gain is a0 (about 1.005 at 48 kHz), which cancels in figureDb's
        // input-to-output ratios.
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double t = std::tan(pi * f0 / fs);
        const double a0 = 1.0 + t / q + t * t;
        k[1] = {1.0, -2.0, 1.0, 2.0 * (t * t - 1.0) / a0, (1.0 - t / q + t * t) / a0};
    }
    return k;
}

void Chaine::concevoir(const Section* s, int n) noexcept
{
    // A count outside 0..sectionsMax is clamped, and the state is cleared because old memories
    // belong to other coefficients.
    nb = std::clamp(n, 0, sectionsMax);
    std::copy_n(s, nb, sections.begin());
    vider();
}

void Chaine::vider() noexcept
{
    etat.fill(0.0);
}

double Chaine::traiter(double v) noexcept
{
    for (int i = 0; i < nb; ++i)
    {
        const Section& q = sections[static_cast<std::size_t>(i)];
        double& s1 = etat[static_cast<std::size_t>(2 * i)];
        double& s2 = etat[static_cast<std::size_t>(2 * i + 1)];
        // Transposed direct form II with two memories per section. Each section's output feeds the
        // next.
        const double y = q.b0 * v + s1;
        s1 = q.b1 * v - q.a1 * y + s2;
        s2 = q.b2 * v - q.a2 * y;
        v = y;
    }
    return v;
}

void Chaine::purger() noexcept
{
    // Called once per segment. It flushes tiny decaying memories to zero before they become
    // subnormals.
    for (auto& e : etat)
        if (std::abs(e) < 1e-30)
            e = 0.0;
}

bool Chaine::aDesSousNormaux() const noexcept
{
    return std::any_of(etat.begin(), etat.end(), [](double e) { return std::fpclassify(e) == FP_SUBNORMAL; });
}

void EcouteDirecte::preparer(double fs, const Modele& m)
{
    const double frequence = fs > 0.0 && std::isfinite(fs) ? fs : 48000.0;
    choisi = m;
    const auto k = ponderationK(frequence);
    const auto sectionsModele = concevoir(m, frequence);
    for (auto& signal : voies)
        for (auto& voie : signal)
        {
            voie.k.concevoir(k.data(), static_cast<int>(k.size()));
            voie.modele.concevoir(sectionsModele.data(), static_cast<int>(sectionsModele.size()));
        }
    // Segment length is rounded to whole samples and is at least one. A full set of segments then
    // spans about secondesFenetre.
    longueurSegment = std::max(1, static_cast<int>(std::lround(frequence * secondesFenetre / nbSegments)));
    vider();
}

void EcouteDirecte::vider() noexcept
{
    for (auto& signal : voies)
        for (auto& voie : signal)
        {
            voie.k.vider();
            voie.modele.vider();
        }
    segments.fill({});
    prochain = 0;
    remplis = 0;
    courant = {};
    dansSegment = 0;
}

void EcouteDirecte::ajouter(const float* const* entree, const float* const* sortie, int nc, int n) noexcept
{
    const int canaux = std::clamp(nc, 0, 2);
    // A non-finite sample counts as silence, so it cannot poison the filter memories or the sums.
    const auto fini = [](float x) { return std::isfinite(x) ? static_cast<double>(x) : 0.0; };
    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < canaux; ++c)
        {
            const double ke = voies[0][c].k.traiter(fini(entree[c][i]));
            const double ks = voies[1][c].k.traiter(fini(sortie[c][i]));
            // The model chain runs on the K-weighted signal. Powers of the channels are added, not
            // averaged.
            const double me = voies[0][c].modele.traiter(ke);
            const double ms = voies[1][c].modele.traiter(ks);
            courant.entreePlat += ke * ke;
            courant.sortiePlat += ks * ks;
            courant.entreeModele += me * me;
            courant.sortieModele += ms * ms;
        }
        ++courant.echantillons;
        // A full segment overwrites the oldest slot. Because remplis caps at nbSegments,
        // figureDb's slots 0..remplis−1 are always ones that were written.
        if (++dansSegment >= longueurSegment)
        {
            segments[static_cast<std::size_t>(prochain)] = courant;
            prochain = (prochain + 1) % nbSegments;
            remplis = std::min(remplis + 1, nbSegments);
            courant = {};
            dansSegment = 0;
            for (auto& signal : voies)
                for (auto& voie : signal)
                {
                    voie.k.purger();
                    voie.modele.purger();
                }
        }
    }
}

double EcouteDirecte::figureDb() const noexcept
{
    Sommes total;
    for (int i = 0; i < remplis; ++i)
    {
        const auto& s = segments[static_cast<std::size_t>(i)];
        total.entreeModele += s.entreeModele;
        total.sortieModele += s.sortieModele;
        total.entreePlat += s.entreePlat;
        total.sortiePlat += s.sortiePlat;
        total.echantillons += s.echantillons;
    }
    const double rien = std::numeric_limits<double>::quiet_NaN();
    if (total.echantillons == 0)
        return rien;
    // -0.691 + 10 log10 of the mean square summed over the channels: the
    // loudness of the input as the flat control hears it.
    const double sonieEntree = -0.691 + 10.0 * std::log10(total.entreePlat / static_cast<double>(total.echantillons));
    // Quiet input or any zero sum gives NaN instead of a log of zero. The negated tests also
    // reject NaN.
    if (!(sonieEntree > seuilSilenceLufs) || !(total.entreeModele > 0.0) || !(total.sortiePlat > 0.0)
        || !(total.sortieModele > 0.0))
        return rien;
    // Model gain minus flat gain. For example, output model power 4× input (+6.02 dB) with flat
    // power 2× (+3.01 dB) gives +3.01 dB.
    const double figure = 10.0 * std::log10(total.sortieModele / total.entreeModele)
                          - 10.0 * std::log10(total.sortiePlat / total.entreePlat);
    return std::isfinite(figure) ? figure : rien;
}
}  // namespace corvide::ecoute

namespace corvide::ecoute
{
void PasserelleEcoute::preparer(double fs)
{
    const std::lock_guard<std::mutex> garde(verrou);
    frequence = fs > 0.0 && std::isfinite(fs) ? std::min(fs, 4.0e6) : 48000.0;
    std::uint64_t trames = 1024;
    // The ring doubles from 1024 until it holds secondesAnneau of audio or reaches tramesMax. It
    // stays a power of two, so masque wraps positions; for example, 48000 frames needed gives
    // 65536.
    while (static_cast<double>(trames) < frequence * secondesAnneau && trames < tramesMax)
        trames *= 2;
    for (auto& piste : pistes)
        piste.assign(static_cast<std::size_t>(trames), 0.0f);
    masque = trames - 1;
    ecrites.store(0);
    lues.store(0);
    perdues.store(0);
    // Makes the next mesurer rebuild the measure for the new rate.
    aPreparer = true;
    figurePubliee.store(std::numeric_limits<float>::quiet_NaN());
}

void PasserelleEcoute::copier(int piste, std::uint64_t debut, const float* x, int n) noexcept
{
    float* p = pistes[piste].data();
    const auto i = static_cast<std::size_t>(debut & masque);
    // A write that crosses the end wraps. For example, with 1024 frames, position 1000 and n = 64
    // write 24 frames at the end and 40 at the start.
    const std::size_t avantLaFin = std::min(static_cast<std::size_t>(n), static_cast<std::size_t>(masque + 1) - i);
    std::copy_n(x, avantLaFin, p + i);
    std::copy_n(x + avantLaFin, static_cast<std::size_t>(n) - avantLaFin, p);
}

void PasserelleEcoute::entree(const float* const* x, int nc, int n) noexcept
{
    // blocPris tells the following sortie call whether this block's input was stored. Without it,
    // output would land without matching input.
    blocPris = false;
    if (!regarde() || n < 1 || nc < 1 || pistes[0].empty())
        return;
    const std::uint64_t debut = ecrites.load(std::memory_order_relaxed);
    // A block that does not fit is dropped whole and counted in perdues, and sortie then skips it
    // too.
    const std::uint64_t libres = (masque + 1) - (debut - lues.load(std::memory_order_acquire));
    if (static_cast<std::uint64_t>(n) > libres)
    {
        perdues.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        return;
    }
    canaux.store(std::min(nc, 2), std::memory_order_relaxed);
    copier(0, debut, x[0], n);
    if (nc > 1)
        copier(1, debut, x[1], n);
    blocPris = true;
}

void PasserelleEcoute::sortie(const float* const* y, int nc, int n) noexcept
{
    if (!blocPris || n < 1 || nc < 1)
        return;
    blocPris = false;
    const std::uint64_t debut = ecrites.load(std::memory_order_relaxed);
    copier(2, debut, y[0], n);
    if (nc > 1)
        copier(3, debut, y[1], n);
    // Published only after both input and output are written. With release here and acquire in
    // mesurer, the reader sees complete frames.
    ecrites.store(debut + static_cast<std::uint64_t>(n), std::memory_order_release);
}

void PasserelleEcoute::mesurer()
{
    const std::lock_guard<std::mutex> garde(verrou);
    const std::uint64_t fin = ecrites.load(std::memory_order_acquire);
    // While unwatched, pending frames are discarded and the measure is reset, so old audio never
    // mixes into a later figure.
    if (!regarde() || pistes[0].empty())
    {
        lues.store(fin, std::memory_order_release);
        aPreparer = true;
        figurePubliee.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
        return;
    }
    const int voulu = modele.load(std::memory_order_relaxed);
    // A new rate or model rebuilds the filters, which also empties every segment.
    if (aPreparer || voulu != modeleMesure)
    {
        direct.preparer(frequence, *chercherModele(nomsModeles[voulu]));
        modeleMesure = voulu;
        aPreparer = false;
    }

    constexpr int morceau = 256;
    float e[2][morceau], s[2][morceau];
    const float* pe[2] = {e[0], e[1]};
    const float* ps[2] = {s[0], s[1]};
    const int nc = canaux.load(std::memory_order_relaxed);
    std::uint64_t position = lues.load(std::memory_order_relaxed);
    while (position < fin)
    {
        const int n = static_cast<int>(std::min<std::uint64_t>(morceau, fin - position));
        // A mono block fills only the left rings: the measure then reads
        // one channel.
        for (int i = 0; i < n; ++i)
        {
            const auto k = static_cast<std::size_t>((position + static_cast<std::uint64_t>(i)) & masque);
            e[0][i] = pistes[0][k];
            e[1][i] = pistes[1][k];
            s[0][i] = pistes[2][k];
            s[1][i] = pistes[3][k];
        }
        direct.ajouter(pe, ps, nc, n);
        position += static_cast<std::uint64_t>(n);
        // lues advances after each 256-frame chunk, so entree regains space before the whole
        // backlog is read.
        lues.store(position, std::memory_order_release);
    }
    figurePubliee.store(static_cast<float>(direct.figureDb()), std::memory_order_relaxed);
}
}  // namespace corvide::ecoute
