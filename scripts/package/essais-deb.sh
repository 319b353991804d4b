#!/usr/bin/env bash
# The Debian package of dist/ checked: lintian finds no error, every file is
# where a Linux host and a producer look for it and nothing is elsewhere, and
# the VST3 extracted from it loads through the host-side check, which sees
# what it sees of the build's own VST3 and the factory presets' values.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"

deb="$dist/$nom_deb"
hote="$construction/bin/ombrelle-hostcheck"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
echec() {
    echo "package test: $*"
    exit 1
}

echo "== the Debian package: lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || echec "lintian reports errors"

echo "== the Debian package: its files"
# Each line: mode, owner, size, date, time, then the path (which may hold spaces).
dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//; s|/$||' >"$travail/contenu"
attendus=(./usr/lib/vst3/Ombrelle.vst3/Contents/x86_64-linux/Ombrelle.so ./usr/lib/lv2/Ombrelle.lv2/manifest.ttl
    ./usr/lib/lv2/Ombrelle.lv2/libOmbrelle.so ./usr/bin/ombrelle ./usr/bin/ombrelle-render ./usr/bin/ombrelle-console
    ./usr/share/doc/ombrelle/copyright ./usr/share/doc/ombrelle/NOTICES ./usr/share/doc/ombrelle/LICENSE)
for f in "$presets"/*.vstpreset; do
    attendus+=("./usr/share/vst3/presets/Corvide/Ombrelle/$(basename "$f")")
done
for f in "${attendus[@]}"; do
    grep -qxF "$f" "$travail/contenu" || echec "$f is missing from the package"
done
# Nothing outside the plug-ins', the programs' and the documentation's folders.
if grep -vE '^\.$|^\./(usr(/bin(/ombrelle(-render|-console)?)?|/lib(/vst3(/Ombrelle\.vst3(/.*)?)?|/lv2(/Ombrelle\.lv2(/.*)?)?)?|/share(/vst3(/presets(/Corvide(/Ombrelle(/[^/]+\.vstpreset)?)?)?)?|/doc(/ombrelle(/.*)?)?)?)?)?$' \
    "$travail/contenu"; then
    echec "the lines above are files the package should not hold"
fi
depends="$(dpkg-deb -f "$deb" Depends)"
[[ "$depends" == *libc6* ]] || echec "Depends lacks libc6: $depends"
echo "Depends: $depends"

echo "== the Debian package: its VST3, extracted, through the host-side check"
dpkg -x "$deb" "$travail/racine"
vst3="$travail/racine/usr/lib/vst3/Ombrelle.vst3"
"$hote" "$artefacts/VST3/Ombrelle.vst3" >"$travail/construit.txt"
"$hote" "$vst3" >"$travail/paquet.txt" || {
    cat "$travail/paquet.txt"
    echec "the packaged VST3 does not load"
}
comparer "$travail/construit.txt" "$travail/paquet.txt" || echec "the packaged VST3 differs from the built one"
for f in "$travail/racine/usr/share/vst3/presets/Corvide/Ombrelle"/*.vstpreset; do
    "$hote" "$artefacts/VST3/Ombrelle.vst3" --preset "$presets/$(basename "$f")" >"$travail/attendu.txt"
    "$hote" "$vst3" --preset "$f" >"$travail/obtenu.txt" || echec "$(basename "$f") does not load from the package"
    cmp -s "$travail/attendu.txt" "$travail/obtenu.txt" || echec "$(basename "$f") gives other values from the package"
done
echo "package test: the Debian package passes ($(grep -c . "$travail/contenu") entries)"
