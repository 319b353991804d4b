#!/usr/bin/env bash
# The Windows x64 VST3, cross-built from this tree with MinGW-w64, then loaded
# by the host-side check, itself cross-built, in a Windows process under wine.
# Then the console, cross-built too, under wine. Four steps
# (scripts/windows/), each runnable alone:
#   dependances.sh  libpng, libjpeg-turbo and expat for MinGW, from Debian's
#                   source packages, built once and kept
#   construire.sh   the cross-build and the module's checks (ctest Exports.*)
#   wine.sh         the module under wine, its report compared with Linux's
#   console.sh      the console under wine, asked from the Linux side
# OMBRELLE_WINDOWS_DIR moves the build folder (default: build-windows beside
# the Linux build folder).
set -euo pipefail
etapes="$(dirname "${BASH_SOURCE[0]}")/windows"

"$etapes/dependances.sh"
"$etapes/construire.sh"
"$etapes/wine.sh"
"$etapes/console.sh"
