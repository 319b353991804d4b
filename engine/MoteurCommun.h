#pragma once

// What the engine's translation units share besides its interface: the
// dampings of the filter sections, and what each implementation brings.

#include "engine/Moteur.h"
#include "engine/Noyau.h"

namespace corvide::traitement
{
namespace
{
constexpr double racine2 = 1.4142135623730951;
constexpr double dampingHautA = 1.8477590650225735;  // 2 cos(pi/8)
constexpr double dampingHautB = 0.7653668647301796;  // 2 cos(3 pi/8)

// What each implementation brings: its one-channel generator, its
// two-channel chain (none for the portable one) and its glide arithmetic.
struct Implementation
{
    detail::FonctionGenerateur generer;
    detail::FonctionStereo stereo;
    const detail::OutilsGlissement& outils;
};

inline Implementation implementationDe(Noyau n) noexcept
{
    switch (n)
    {
#if defined(OMBRELLE_X86_64)
        case Noyau::sse2:
            return {&detail::genererSse2, &detail::stereoSse2, detail::outilsPortables()};
        case Noyau::avx2:
            return {&detail::genererAvx2, &detail::stereoAvx2, detail::outilsAvx2()};
        case Noyau::avx512:
            return {&detail::genererAvx512, &detail::stereoAvx512, detail::outilsAvx512()};
#endif
        default:
            return {&detail::genererPortable, nullptr, detail::outilsPortables()};
    }
}
}  // namespace
}  // namespace corvide::traitement
