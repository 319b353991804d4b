#!/usr/bin/env bash
# The Windows module in a Windows process: the cross-built host-side check
# loads it under wine as JUCE's VST3 host does, and its report must agree
# line for line with the Linux build's own (the host-side check and VST3 of
# the Linux build folder, built there if missing).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"

# The two reports must agree line for line; only the identifier's hash of the
# module's path may differ, and the measured levels by a rounding.
comparer() {
    awk '
        function nombres(l,   t, n) { gsub(/[^-0-9.]+/, " ", l); return l }
        FNR == NR { linux[FNR] = $0; n = FNR; next }
        {
            a = linux[FNR]; b = $0
            if (a ~ /^identifier: /) { sub(/-[0-9a-f]+-/, "-*-", a); sub(/-[0-9a-f]+-/, "-*-", b) }
            if (a ~ /^(process: |  [0-9]+ Hz: )/) {
                na = split(nombres(a), x, " "); nb = split(nombres(b), y, " ")
                ok = (na == nb)
                for (i = 1; ok && i <= na; i++) if (x[i] - y[i] > 0.2 || y[i] - x[i] > 0.2) ok = 0
                if (ok) next
            }
            if (a != b) { printf "line %d differs:\n  linux:   %s\n  windows: %s\n", FNR, a, b; faux = 1 }
        }
        END { if (FNR != n) { print "the reports have different lengths"; faux = 1 } exit faux }
    ' "$1" "$2"
}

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
