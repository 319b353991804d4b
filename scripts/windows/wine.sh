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

# Its window, opened as a Windows host opens it, on a virtual X display: it
# must paint, update under a note (on the display's refresh, or on its own
# timer where wine gives none), and close with the instance.
debut=$(date +%s)
prefixe_wine_x11
echo "== the Windows module's window under wine, on a virtual X display"
# Every wine process of the prefix runs on the virtual display, the path's
# translation included: a wine server started without a display would leave
# the desktop without its graphics driver, and no window could open.
WINEPREFIX="$prefixe_x11" wineserver -k 2>/dev/null || true
if ! WINEPREFIX="$prefixe_x11" timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        wine "$1" "$(winepath -w "$2")" --window 2 2>/dev/null
        statut=$?
        wineserver -k 2>/dev/null
        exit $statut' _ "$arbre/bin/ombrelle-hostcheck.exe" "$module" |
    tr -d '\r' >"$windows/hostcheck-fenetre.txt"; then
    cat "$windows/hostcheck-fenetre.txt"
    echo "windows: the window failed under wine"
    exit 1
fi
grep '^window' "$windows/hostcheck-fenetre.txt"
for attendue in "window: opened, 980 x 572" "window painted: yes (" "window under a note: updated (" \
    "window closed: yes"; do
    if ! grep -qF -- "$attendue" "$windows/hostcheck-fenetre.txt"; then
        echo "windows: under wine the report lacks \"$attendue\""
        exit 1
    fi
done
echo "windows: under wine the module's window opens, paints, updates and closes ($(($(date +%s) - debut)) s)"
