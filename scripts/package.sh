#!/usr/bin/env bash
# The release: builds what is missing (reusing the build folders) and writes
# every artefact into dist/, with their SHA256SUMS:
#   Ombrelle-<version>-windows-x64-setup.exe  the Windows installer (NSIS)
#   Ombrelle-<version>-windows-x64.zip        the bundle and presets, for a manual install
#   ombrelle_<version>_amd64.deb              the Debian package
# The version is the project's own (CMakeLists.txt). OMBRELLE_DIST_DIR moves
# dist/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$racine/scripts/package/commun.sh"

"$racine/scripts/install-deps.sh" package

echo "== building the Linux formats, tools and factory presets"
configurer_sans_essais "$construction"
cmake --build "$construction" -j "$jobs" --target "${cibles_linux[@]}"

echo "== building the Windows x64 module"
"$racine/scripts/windows/dependances.sh"
"$racine/scripts/windows/construire.sh"

rm -rf "$dist"
mkdir -p "$dist"
"$racine/scripts/package/deb.sh"
"$racine/scripts/package/windows.sh"

(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "== dist"
(cd "$dist" && ls -l --time-style=+ -- * | awk '{print $5, $NF}')
