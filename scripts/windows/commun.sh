# Shared by the Windows steps: where the cross-build lives and with what.
# OMBRELLE_WINDOWS_DIR moves the folder (default: build-windows beside the
# Linux build folder).
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

windows="${OMBRELLE_WINDOWS_DIR:-${construction}-windows}"
chaine="$racine/cmake/mingw-w64-x86_64.cmake"
mingw=x86_64-w64-mingw32
# libpng, libjpeg-turbo and expat for MinGW (dependances.sh).
prefixe="$windows/deps/prefix"
# The cross-built tree (construire.sh).
arbre="$windows/ombrelle"
module="$arbre/processor/Ombrelle_artefacts/Release/VST3/Ombrelle.vst3/Contents/x86_64-win/Ombrelle.vst3"
mkdir -p "$windows"

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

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

# A private wine prefix, 64-bit only, without a display: the null graphics
# driver stands in for X11, and Mono and Gecko are never offered. It is kept
# in $windows/wine: its creation is slow.
export WINEPREFIX="$windows/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# A prefix is ready once its registry and its system libraries are in place: a
# creation cut short leaves the registry without kernel32.dll, and would
# otherwise be kept and fail every later run.
prefixe_pret() {
    [ -f "$1/system.reg" ] && [ -f "$1/drive_c/windows/system32/kernel32.dll" ]
}

prefixe_wine() {
    if prefixe_pret "$WINEPREFIX" && grep -qs '"Graphics"="null"' "$WINEPREFIX/user.reg"; then
        return
    fi
    echo "windows: creating the wine prefix (once)"
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
}

# The window needs a display: a second prefix, kept in $windows/wine-x11, with
# wine's X11 graphics driver, used on a virtual X display only.
prefixe_x11="$windows/wine-x11"
prefixe_wine_x11() {
    if prefixe_pret "$prefixe_x11" && ! grep -qs '"Graphics"=' "$prefixe_x11/user.reg"; then
        return
    fi
    echo "windows: creating the wine prefix for the window (once)"
    # The wine server waited for on the virtual display that the creation
    # runs on: the display going away under it can cut the creation short.
    # Tried twice, since a cut creation has been seen here.
    for essai in 1 2; do
        rm -rf "$prefixe_x11"
        WINEPREFIX="$prefixe_x11" xvfb-run -a bash -c 'wineboot -i; wineserver -w' >/dev/null 2>&1 || true
        if prefixe_pret "$prefixe_x11"; then
            return
        fi
        echo "windows: the prefix for the window was left incomplete (try $essai)"
    done
    echo "windows: could not create the wine prefix for the window"
    exit 1
}
