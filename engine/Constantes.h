#pragma once

// Mathematical constants for every side of the project: the engine, the
// analysis, the tools, the tests and the benchmarks. Plain C++.

namespace corvide::traitement
{
inline constexpr double pi = 3.14159265358979323846;
}  // namespace corvide::traitement
