#!/usr/bin/env bash
# The Windows x64 VST3, cross-built from this tree with MinGW-w64, then loaded
# by the host-side check, itself cross-built, in a Windows process under wine.
#
# libpng and libjpeg-turbo (which Debian's JUCE takes from the system) and
# expat (which reads the saved state) are built for MinGW from Debian's own
# source packages, statically, once: they stay in $windows/deps until their
# versions change. The wine prefix is kept
# in $windows/wine for the same reason (its creation is slow).
#
# OMBRELLE_WINDOWS_DIR moves the build folder (default: build-windows beside
# the Linux build folder).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

windows="${OMBRELLE_WINDOWS_DIR:-${construction}-windows}"
chaine="$racine/cmake/mingw-w64-x86_64.cmake"
mingw=x86_64-w64-mingw32
prefixe="$windows/deps/prefix"
mkdir -p "$windows"

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

# ---------------------------------------------------------------- sources
# apt-get source needs a deb-src entry for every suite the binaries come
# from; added once, beside the system's own list.
sources_deb() {
    if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return
    fi
    echo "windows: adding Debian source entries for apt-get source"
    local liste=/etc/apt/sources.list.d/ombrelle-sources.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$liste" >/dev/null
    else
        grep -hE '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            $sudo tee /etc/apt/sources.list.d/ombrelle-sources.list >/dev/null
    fi
    $sudo apt-get update -qq
}

# ------------------------------------------------------------ dependencies
# One library from its Debian source package: downloaded, patched by
# dpkg-source, configured with CMake for MinGW and installed into the prefix.
construire_source() {
    local paquet="$1" dossier_source
    shift
    local travail="$windows/deps/source/$paquet"
    rm -rf "$travail"
    mkdir -p "$travail"
    # The newest source version first; an older one when a mirror lacks it.
    local version obtenu=""
    for version in $(versions_source "$paquet"); do
        if (cd "$travail" && apt-get source -qq "$paquet=$version" >"$travail/source.log" 2>&1); then
            obtenu="$version"
            break
        fi
        rm -rf "${travail:?}"/*
    done
    if [ -z "$obtenu" ]; then
        cat "$travail/source.log"
        echo "windows: apt-get source $paquet failed"
        return 1
    fi
    echo "windows: $paquet $obtenu"
    dossier_source="$(find "$travail" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
    # expat's source package keeps its CMake project one folder down.
    if [ ! -f "$dossier_source/CMakeLists.txt" ] && [ -f "$dossier_source/$paquet/CMakeLists.txt" ]; then
        dossier_source="$dossier_source/$paquet"
    fi
    cmake -S "$dossier_source" -B "$travail/construction" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$chaine" -DCMAKE_INSTALL_PREFIX="$prefixe" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" >"$travail/configuration.log" 2>&1 || {
        cat "$travail/configuration.log"
        return 1
    }
    cmake --build "$travail/construction" -j "$jobs" --target install >"$travail/construction.log" 2>&1 || {
        tail -n 40 "$travail/construction.log"
        return 1
    }
    # Debian's libjpeg package also installs the internal header, which JUCE's
    # JPEG loader includes.
    if [ -f "$dossier_source/jpegint.h" ]; then
        cp "$dossier_source/jpegint.h" "$prefixe/include/"
    fi
    # On Windows, jconfig.h declares `boolean` (unsigned char) only when
    # rpcndr.h has not already done so. JUCE includes jpeglib.h inside a
    # namespace of its own after windows.h and expects `boolean` there: declare
    # it always (the same type, so the library built above is unchanged).
    if [ -f "$prefixe/include/jconfig.h" ]; then
        sed -i -e '/^typedef unsigned char boolean;/{n;/^#endif/d}' -e '/^#ifndef __RPCNDR_H__/d' \
            "$prefixe/include/jconfig.h"
    fi
}

versions_source() {
    apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u -r -V
}

dependances() {
    local versions tampon="$windows/deps/versions"
    sources_deb
    versions="libpng1.6 $(versions_source libpng1.6 | tr '\n' ' ')
libjpeg-turbo $(versions_source libjpeg-turbo | tr '\n' ' ')
expat $(versions_source expat | tr '\n' ' ')
$($mingw-gcc-posix --version | head -n 1)"
    if [ -f "$tampon" ] && [ "$(cat "$tampon")" = "$versions" ] &&
        [ -f "$prefixe/lib/libpng16.a" ] && [ -f "$prefixe/lib/libjpeg.a" ] && [ -f "$prefixe/include/jpegint.h" ] &&
        [ -f "$prefixe/lib/libexpat.a" ] && ! grep -q __RPCNDR_H__ "$prefixe/include/jconfig.h"; then
        echo "windows: libpng, libjpeg-turbo and expat for MinGW already built"
        return
    fi
    echo "windows: building libpng, libjpeg-turbo and expat for MinGW from Debian's sources"
    rm -rf "$prefixe"
    construire_source libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF
    construire_source libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    # Without DTD support: the saved state refuses a document type anyway, and
    # Debian's patched sources test XML_DTD's value, which expat's CMake
    # build defines empty.
    construire_source expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
        -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_DTD=OFF
    rm -rf "$windows/deps/source"
    echo "$versions" >"$tampon"
}

# ------------------------------------------------------------------ build
construire() {
    echo "== cross-building the Windows x64 VST3 and the host-side check (MinGW-w64)"
    configurer "$windows/ombrelle" -DCMAKE_TOOLCHAIN_FILE="$chaine" -DOMBRELLE_PREFIXE_WINDOWS="$prefixe" \
        -DOMBRELLE_TESTS=OFF -DOMBRELLE_BENCH=OFF
    cmake --build "$windows/ombrelle" -j "$jobs" --target Ombrelle_VST3 ombrelle-hostcheck
}

# ---------------------------------------------------------- module checks
# The entry points a VST3 host calls, and only Windows' own DLLs imported.
verifier_module() {
    local module="$1" entetes exports dll
    entetes="$($mingw-objdump -p "$module")"
    exports="$(printf '%s\n' "$entetes" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        awk '/^[[:space:]]*\[ *[0-9]+\]/ {print $NF}')"
    for point in GetPluginFactory InitDll ExitDll; do
        if ! printf '%s\n' "$exports" | grep -qx "$point"; then
            echo "windows: $module does not export $point"
            return 1
        fi
    done
    local systeme="advapi32 comdlg32 dxgi gdi32 imm32 kernel32 msvcrt ole32 oleaut32 shell32 shlwapi user32 \
version wininet winmm ws2_32 wsock32 opengl32 dwmapi uuid rpcrt4 winspool crypt32 setupapi"
    for dll in $(printf '%s\n' "$entetes" | awk '/DLL Name:/ {print tolower($3)}'); do
        if ! printf '%s\n' $systeme | grep -qx "${dll%.dll}"; then
            echo "windows: $module imports $dll, which is not a Windows system DLL"
            return 1
        fi
    done
    echo "module: $(stat -c %s "$module") bytes, exports $(printf '%s\n' "$exports" | tr '\n' ' ')"
    echo "imports: $(printf '%s\n' "$entetes" | awk '/DLL Name:/ {printf "%s ", $3}')"
}

# ------------------------------------------------------------------- wine
# A private prefix, 64-bit only, without a display: the null graphics driver
# stands in for X11, and Mono and Gecko are never offered.
export WINEPREFIX="$windows/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
prefixe_wine() {
    if [ -f "$WINEPREFIX/system.reg" ] && grep -qs '"Graphics"="null"' "$WINEPREFIX/user.reg"; then
        return
    fi
    echo "windows: creating the wine prefix (once)"
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
}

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

debut=$(date +%s)
dependances
echo "windows: dependencies ready in $(($(date +%s) - debut)) s"

debut=$(date +%s)
construire
module="$windows/ombrelle/processor/Ombrelle_artefacts/Release/VST3/Ombrelle.vst3/Contents/x86_64-win/Ombrelle.vst3"
verifier_module "$module"
echo "windows: built in $(($(date +%s) - debut)) s"

# The Linux bundle and host-side check give the reference report.
configurer "$construction"
cmake --build "$construction" -j "$jobs" --target Ombrelle_VST3 ombrelle-hostcheck >/dev/null
"$construction/bin/ombrelle-hostcheck" "$construction/processor/Ombrelle_artefacts/Release/VST3/Ombrelle.vst3" \
    >"$windows/hostcheck-linux.txt"

debut=$(date +%s)
prefixe_wine
echo "== the Windows module in a Windows process (wine), as JUCE's VST3 host loads it"
# JUCE 7.0.5's host on Windows loads the module file inside the bundle.
if ! timeout 600 wine "$windows/ombrelle/bin/ombrelle-hostcheck.exe" "$(winepath -w "$module")" 2>/dev/null |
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
