#!/usr/bin/env bash
# The Windows module in a Windows process: the cross-built host-side check
# loads it under wine as JUCE's VST3 host does, and its report must agree
# line for line with the Linux build's own (the host-side check and VST3 of
# the Linux build folder, built there if missing).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"

# The reference report, from the Linux build.
hote_linux="$construction/bin/ombrelle-hostcheck"
vst3_linux="$construction/processor/Ombrelle_artefacts/Release/VST3/Ombrelle.vst3"
if [ ! -x "$hote_linux" ] || [ ! -d "$vst3_linux" ]; then
    echo "windows: building the Linux VST3 and host-side check for the reference report"
    configurer "$construction"
    cmake --build "$construction" -j "$jobs" --target Ombrelle_VST3 ombrelle-hostcheck >/dev/null
fi
"$hote_linux" "$vst3_linux" >"$windows/hostcheck-linux.txt"

debut=$(date +%s)
prefixe_wine
echo "== the Windows module in a Windows process (wine), as JUCE's VST3 host loads it"
# JUCE 7.0.5's host on Windows loads the module file inside the bundle.
if ! timeout 600 wine "$arbre/bin/ombrelle-hostcheck.exe" "$(winepath -w "$module")" 2>/dev/null |
    tr -d '\r' >"$windows/hostcheck-windows.txt"; then
    cat "$windows/hostcheck-windows.txt"
    echo "windows: the host-side check failed under wine"
    exit 1
fi
cat "$windows/hostcheck-windows.txt"
wineserver -k 2>/dev/null || true
if ! comparer "$windows/hostcheck-linux.txt" "$windows/hostcheck-windows.txt"; then
    echo "windows: a Windows host does not see what a Linux host sees"
    exit 1
fi
echo "windows: under wine the module shows the same description, parameters, texts, layouts and state as on Linux ($(($(date +%s) - debut)) s)"
