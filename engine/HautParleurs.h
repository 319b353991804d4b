#pragma once

// Small speakers as simple filters, to hear and measure a mix as a phone, a
// laptop or earbuds play it: a steep high-pass where the driver stops, one
// resonance, a roll-off at the top. Plain C++.
//
// The figures are approximations of what such devices do in general, chosen
// for a fair comparison, not the measured response of any one device; their
// reasons are given beside them in HautParleurs.cpp.

#include <string>
#include <string_view>
#include <vector>

namespace corvide::ecoute
{
// A speaker's response. A zero frequency leaves that stage out; the flat
// control leaves out all of them.
struct Modele
{
    std::string nom;             // "phone", "laptop", "earbuds", "flat"
    std::string description;     // one line, for the usage text and the picture
    double passeHaut = 0.0;      // Hz, Butterworth corner (-3 dB)
    int ordrePasseHaut = 0;      // 2, 4, 6 ...: 12 dB per octave per two orders
    double resonance = 0.0;      // Hz, centre of the peak
    double gainResonance = 0.0;  // dB at the centre
    double qResonance = 1.0;
    double passeBas = 0.0;  // Hz, second-order Butterworth corner (-3 dB)
};

// phone, laptop, earbuds, then the flat control.
const std::vector<Modele>& modeles();

// The model of that name, or nullptr.
const Modele* chercherModele(std::string_view nom);

// One biquad section in transposed direct form II, double precision.
struct Section
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // |H| at f Hz for the rate fs.
    double gain(double f, double fs) const;
};

// The sections of a model at a sample rate: Butterworth high-pass, peak and
// low-pass by the bilinear transform (the usual cookbook forms). Corners
// above 0.45 x fs are brought down to it; a peak above it is left out.
std::vector<Section> concevoir(const Modele& m, double fs);

// A model playing one or two channels, in place.
class HautParleur
{
public:
    HautParleur(const Modele& m, double fs);

    // n samples of one or two channels (a third and more are left alone),
    // filtered in place, each channel with its own state.
    void traiter(float* const* canaux, int nc, int n) noexcept;

    // The model's response at f Hz, in dB.
    double reponseDb(double f) const;

    const Modele& modele() const noexcept { return description; }

private:
    Modele description;
    double frequenceEch;
    std::vector<Section> sections;
    // Two state values per section and channel.
    std::vector<double> etats[2];
};
}  // namespace corvide::ecoute
