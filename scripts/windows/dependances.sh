#!/usr/bin/env bash
# libpng and libjpeg-turbo (which Debian's JUCE takes from the system) and
# expat (which reads the saved state), built for MinGW from Debian's own
# source packages, statically, once: they stay in $windows/deps until their
# versions or the compiler change.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"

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

versions_source() {
    apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u -r -V
}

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

debut=$(date +%s)
tampon="$windows/deps/versions"
sources_deb
versions="libpng1.6 $(versions_source libpng1.6 | tr '\n' ' ')
libjpeg-turbo $(versions_source libjpeg-turbo | tr '\n' ' ')
expat $(versions_source expat | tr '\n' ' ')
$($mingw-gcc-posix --version | head -n 1)"
if [ -f "$tampon" ] && [ "$(cat "$tampon")" = "$versions" ] &&
    [ -f "$prefixe/lib/libpng16.a" ] && [ -f "$prefixe/lib/libjpeg.a" ] && [ -f "$prefixe/include/jpegint.h" ] &&
    [ -f "$prefixe/lib/libexpat.a" ] && ! grep -q __RPCNDR_H__ "$prefixe/include/jconfig.h"; then
    echo "windows: libpng, libjpeg-turbo and expat for MinGW already built"
    exit 0
fi
echo "windows: building libpng, libjpeg-turbo and expat for MinGW from Debian's sources"
rm -rf "$prefixe"
construire_source libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF
construire_source libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
# Without DTD support: the saved state refuses a document type anyway, and
# Debian's patched sources test XML_DTD's value, which expat's CMake build
# defines empty.
construire_source expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_DTD=OFF
rm -rf "$windows/deps/source"
echo "$versions" >"$tampon"
echo "windows: dependencies ready in $(($(date +%s) - debut)) s"
