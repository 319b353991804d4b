#!/usr/bin/env bash
# The cross-build: the Windows x64 VST3, the host-side check and the console
# with MinGW-w64, over the libraries of dependances.sh; then the module's own
# checks (the test Exports.Vst3: its entry points exported, nothing but
# Windows' own DLLs imported).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"

debut=$(date +%s)
echo "== cross-building the Windows x64 VST3, the host-side check and the console (MinGW-w64)"
configurer "$arbre" -DCMAKE_TOOLCHAIN_FILE="$chaine" -DOMBRELLE_PREFIXE_WINDOWS="$prefixe" \
    -DOMBRELLE_TESTS=OFF -DOMBRELLE_BENCH=OFF
cmake --build "$arbre" -j "$jobs" --target Ombrelle_VST3 ombrelle-hostcheck ombrelle-console
ctest --test-dir "$arbre" -R '^Exports\.' --output-on-failure
echo "module: $(stat -c %s "$module") bytes"
echo "windows: built in $(($(date +%s) - debut)) s"
