#!/usr/bin/env bash
# The Debian package, with dpkg-deb alone: the VST3 and LV2 bundles, the
# standalone, the renderer and the console, the factory presets, the
# copyright and changelog; Depends computed from the binaries by
# dpkg-shlibdeps.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"

travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
racine_deb="$travail/ombrelle"
doc="$racine_deb/usr/share/doc/ombrelle"
mkdir -p "$racine_deb/DEBIAN" "$racine_deb/usr/bin" "$racine_deb/usr/lib/vst3" "$racine_deb/usr/lib/lv2" \
    "$racine_deb/usr/share/vst3/presets/Corvide/Ombrelle" "$doc"

cp -r "$artefacts/VST3/Ombrelle.vst3" "$racine_deb/usr/lib/vst3/"
cp -r "$artefacts/LV2/Ombrelle.lv2" "$racine_deb/usr/lib/lv2/"
install -m 755 "$artefacts/Standalone/Ombrelle" "$racine_deb/usr/bin/ombrelle"
install -m 755 "$construction/bin/ombrelle-render" "$construction/bin/ombrelle-console" "$racine_deb/usr/bin/"
install -m 644 "$presets"/*.vstpreset "$racine_deb/usr/share/vst3/presets/Corvide/Ombrelle/"

# Files 644, folders and programs 755, whatever the build's umask; the
# binaries without their symbols.
find "$racine_deb" -type d -exec chmod 755 {} +
find "$racine_deb" -type f -exec chmod 644 {} +
chmod 755 "$racine_deb"/usr/bin/*
binaires=("$racine_deb"/usr/bin/* "$racine_deb"/usr/lib/vst3/Ombrelle.vst3/Contents/x86_64-linux/*.so
    "$racine_deb"/usr/lib/lv2/Ombrelle.lv2/*.so)
strip --strip-unneeded --remove-section=.comment --remove-section=.note "${binaires[@]}"

# The copyright, in Debian's machine-readable form; the licences in full are
# the system's own copies.
cat >"$doc/copyright" <<FIN
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Ombrelle
Upstream-Contact: Corvide <contact@corvide.example>
Source: https://corvide.example/plugins/ombrelle

Files: *
Copyright: 2026 Corvide
License: GPL-3+

Files: usr/lib/vst3/* usr/lib/lv2/* usr/bin/*
Copyright: 2026 Corvide
 2022 Raw Material Software Limited (JUCE)
 Steinberg Media Technologies GmbH (VST3 SDK)
License: GPL-3+
Comment: JUCE 7.0.5 and the VST3 SDK bundled with it are used under the GNU
 General Public License version 3. The programs link the system's Expat,
 libpng, libjpeg-turbo, zlib, FreeType, cpp-httplib (ombrelle-console),
 libsndfile, libFLAC and libebur128 (ombrelle-render), each under its own
 licence, as their packages' copyright files give.

License: GPL-3+
 This program is free software: you can redistribute it and/or modify it
 under the terms of the GNU General Public License as published by the Free
 Software Foundation, either version 3 of the License, or (at your option)
 any later version.
 .
 This program is distributed in the hope that it will be useful, but WITHOUT
 ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or
 FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public License for
 more details.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in "/usr/share/common-licenses/GPL-3".
FIN
install -m 644 "$racine/NOTICES" "$doc/NOTICES"
install -m 644 "$racine/LICENSE" "$doc/LICENSE"
cat >"$travail/changelog" <<FIN
ombrelle ($version) stable; urgency=medium

  * Release $version.

 -- Corvide <contact@corvide.example>  $(date -R -d "@$(git -C "$racine" log -1 --format=%ct 2>/dev/null || date +%s)")
FIN
gzip -9n -c "$travail/changelog" >"$doc/changelog.gz"
chmod 644 "$doc"/*

# Depends from the binaries' own needs. dpkg-shlibdeps reads a source
# package's control file: a minimal one stands in for it.
mkdir -p "$travail/source/debian"
printf 'Source: ombrelle\n\nPackage: ombrelle\nArchitecture: amd64\n' >"$travail/source/debian/control"
depends="$(cd "$travail/source" && dpkg-shlibdeps -O "${binaires[@]}" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')"
if [ -z "$depends" ]; then
    echo "package: dpkg-shlibdeps found no dependencies"
    exit 1
fi
# What the binaries do not link but JUCE's window code opens at run time (the
# X11 libraries, by name) and reads (the font configuration): dpkg-shlibdeps
# cannot see them.
depends="$depends, libx11-6, libxcursor1, libxext6, libxinerama1, libxrandr2, libxss1, fontconfig-config, fonts-dejavu-core"

taille="$(du -sk --exclude=DEBIAN "$racine_deb" | cut -f1)"
cat >"$racine_deb/DEBIAN/control" <<FIN
Package: ombrelle
Version: $version
Architecture: amd64
Maintainer: Corvide <contact@corvide.example>
Installed-Size: $taille
Depends: $depends
Section: sound
Priority: optional
Homepage: https://corvide.example/plugins/ombrelle
Description: bass harmonic saturator (VST3 and LV2 plug-in)
 Ombrelle splits the signal at an adjustable crossover, drives the band
 below it through an oversampled pair of waveshapers and adds back only the
 harmonics above the crossover, so that a bass line or an 808 is heard on
 small speakers and phones.
 .
 This package holds the VST3 and LV2 plug-ins, the standalone program
 (ombrelle), the offline renderer (ombrelle-render), the console of the
 instance network (ombrelle-console) and the factory presets.
FIN

mkdir -p "$dist"
dpkg-deb --root-owner-group -Zxz --build "$racine_deb" "$dist/$nom_deb" >/dev/null
echo "package: $nom_deb ($(stat -c %s "$dist/$nom_deb") bytes), Depends: $depends"
