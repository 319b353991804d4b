#include "engine/HautParleurs.h"
#include "engine/Constantes.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace corvide::ecoute
{
namespace
{
using corvide::traitement::pi;

// Where the models come from. They are rough, deliberately simple shapes of
// whole classes of devices, built from public descriptions of how small
// drivers behave, so that a comparison between two signals through them is
// fair; they are not any device's measured response.
//
// phone: a micro-speaker of about a centimetre in a box of a cubic centimetre
//   or so resonates between about 600 Hz and 1 kHz; under that its output falls
//   at 12 dB per octave, and the phone's amplifier adds a protective
//   high-pass so that the cone is not driven past its travel. What is left
//   ends at about 300 to 400 Hz, and 300 Hz is already the good case: a
//   published design with a resonant port brought a tablet's micro-speaker
//   from 630 Hz down to 300 Hz (J. R. Chang and C. N. Wang, "Bass extension
//   of microspeaker system on mobile device", Journal of Mechanics, 2018).
//   Makers equalise these speakers heavily and still cannot recover the
//   bottom octaves (B. Llewellyn, "Audio quality improvement for
//   mobile-device loudspeakers", EE Times, 2011). Here: 24 dB per octave
//   from 350 Hz, a +4 dB resonance at 800 Hz, the top falling from 10 kHz.
//
// laptop: bigger drivers in bigger cavities, usually several per machine,
//   reach about an octave lower than a phone: their output falls away at
//   about 150 to 200 Hz, in thin machines often higher. Here: 24 dB per
//   octave from 170 Hz, a +3 dB resonance at 400 Hz, the top falling from
//   12 kHz.
//
// earbuds: an in-ear bud that seals the canal drives a closed volume and
//   keeps most of the bass; the leak around a tip that does not seal acts
//   as a high-pass whose corner climbs as the leak grows. In-ear tuning
//   also gives back, as a broad rise near 3 kHz, the canal's own resonance
//   that closing the ear removes. Here: 12 dB per octave from 50 Hz (a
//   reasonable seal), +3 dB at 3 kHz, the top falling from 16 kHz.
//
// flat: no filter at all. It is the control: the change it measures is
//   only the change of level and loudness that is not the speaker's doing.
const std::vector<Modele> tousLesModeles{
    {"phone", "phone speaker: 24 dB/oct high-pass at 350 Hz, +4 dB at 800 Hz, low-pass 10 kHz", 350.0, 4, 800.0, 4.0,
     1.4, 10000.0},
    {"laptop", "laptop speakers: 24 dB/oct high-pass at 170 Hz, +3 dB at 400 Hz, low-pass 12 kHz", 170.0, 4, 400.0, 3.0,
     1.4, 12000.0},
    {"earbuds", "earbuds: 12 dB/oct high-pass at 50 Hz, +3 dB at 3 kHz, low-pass 16 kHz", 50.0, 2, 3000.0, 3.0, 1.0,
     16000.0},
    {"flat", "flat: no speaker, the control", 0.0, 0, 0.0, 0.0, 1.0, 0.0},
};

Section passeHaut(double f, double q, double fs)
{
    const double w = 2.0 * pi * f / fs, c = std::cos(w), alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
    return {(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

Section passeBas(double f, double q, double fs)
{
    const double w = 2.0 * pi * f / fs, c = std::cos(w), alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
    return {(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

Section pic(double f, double gainDb, double q, double fs)
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * pi * f / fs, c = std::cos(w), alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha / a;
    return {(1.0 + alpha * a) / a0, -2.0 * c / a0, (1.0 - alpha * a) / a0, -2.0 * c / a0, (1.0 - alpha / a) / a0};
}
}  // namespace

const std::vector<Modele>& modeles()
{
    return tousLesModeles;
}

const Modele* chercherModele(std::string_view nom)
{
    for (const auto& m : tousLesModeles)
        if (m.nom == nom)
            return &m;
    return nullptr;
}

double Section::gain(double f, double fs) const
{
    const auto z1 = std::polar(1.0, -2.0 * pi * f / fs);  // z^-1 on the unit circle
    const auto z2 = z1 * z1;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

std::vector<Section> concevoir(const Modele& m, double fs)
{
    std::vector<Section> s;
    const double plafond = 0.45 * fs;
    if (m.passeHaut > 0.0 && m.ordrePasseHaut >= 2)
    {
        // A Butterworth of even order N as N/2 sections, the k-th with
        // Q = 1 / (2 sin((2k + 1) pi / 2N)).
        const int n = m.ordrePasseHaut / 2 * 2;
        for (int k = 0; k < n / 2; ++k)
            s.push_back(
                passeHaut(std::min(m.passeHaut, plafond), 1.0 / (2.0 * std::sin((2 * k + 1) * pi / (2.0 * n))), fs));
    }
    if (m.resonance > 0.0 && m.resonance < plafond && m.gainResonance != 0.0)
        s.push_back(pic(m.resonance, m.gainResonance, m.qResonance, fs));
    if (m.passeBas > 0.0)
        s.push_back(passeBas(std::min(m.passeBas, plafond), 1.0 / std::sqrt(2.0), fs));
    return s;
}

HautParleur::HautParleur(const Modele& m, double fs) : description(m), frequenceEch(fs), sections(concevoir(m, fs))
{
    for (auto& e : etats)
        e.assign(2 * sections.size(), 0.0);
}

void HautParleur::traiter(float* const* canaux, int nc, int n) noexcept
{
    for (int c = 0; c < std::min(nc, 2); ++c)
    {
        auto& etat = etats[c];
        float* x = canaux[c];
        for (int i = 0; i < n; ++i)
        {
            double v = x[i];
            for (size_t k = 0; k < sections.size(); ++k)
            {
                const auto& q = sections[k];
                double& s1 = etat[2 * k];
                double& s2 = etat[2 * k + 1];
                const double y = q.b0 * v + s1;
                s1 = q.b1 * v - q.a1 * y + s2;
                s2 = q.b2 * v - q.a2 * y;
                v = y;
            }
            x[i] = (float) v;
        }
    }
}

double HautParleur::reponseDb(double f) const
{
    double g = 1.0;
    for (const auto& s : sections)
        g *= s.gain(f, frequenceEch);
    return 20.0 * std::log10(std::max(g, 1e-15));
}
}  // namespace corvide::ecoute
