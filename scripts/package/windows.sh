#!/usr/bin/env bash
# The Windows artefacts from the cross-build: the installer, made by makensis
# from Ombrelle.nsi, and the zip of the same files for a manual install. The
# console goes into both when the cross-build has made it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"

if [ ! -f "$bundle_windows/Contents/x86_64-win/Ombrelle.vst3" ]; then
    echo "package: no Windows module in $bundle_windows"
    exit 1
fi
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
mkdir -p "$dist"

# Each preset installed and removed by its own name, never by a wildcard: a
# preset the user saved in the same folder is not the uninstaller's.
nsh="$travail/presets.nsh"
{
    echo '!ifdef INSTALLER_PRESETS'
    for f in "$presets"/*.vstpreset; do
        printf 'File "/oname=%s" "%s"\n' "$(basename "$f")" "$f"
    done
    echo '!endif'
    echo '!ifdef DESINSTALLER_PRESETS'
    for f in "$presets"/*.vstpreset; do
        printf 'Delete "${PRESETS_CIBLE}\\%s"\n' "$(basename "$f")"
    done
    echo '!endif'
} >"$nsh"

options=(-V2 -DVERSION="$version" -DBUNDLE="$bundle_windows" -DPRESETS_NSH="$nsh"
    -DLICENCE="$racine/LICENSE" -DNOTICES="$racine/NOTICES" -DSORTIE="$dist/$nom_setup")
# The console is part of the release: a build without it is no release.
if [ ! -f "$console_windows" ]; then
    echo "package: $console_windows is missing: run scripts/windows.sh first"
    exit 1
fi
options+=(-DCONSOLE="$console_windows")
makensis "${options[@]}" "$racine/scripts/package/Ombrelle.nsi" >"$travail/makensis.log" 2>&1 || {
    cat "$travail/makensis.log"
    exit 1
}
echo "package: $nom_setup ($(stat -c %s "$dist/$nom_setup") bytes)"

# The zip: one folder holding the bundle, the presets, the console and the
# texts, with where each goes.
dossier="$travail/Ombrelle-$version-windows-x64"
mkdir -p "$dossier/VST3 Presets/Corvide/Ombrelle"
cp -r "$bundle_windows" "$dossier/"
cp "$presets"/*.vstpreset "$dossier/VST3 Presets/Corvide/Ombrelle/"
cp "$console_windows" "$dossier/"
cp "$racine/LICENSE" "$dossier/LICENSE.txt"
cp "$racine/NOTICES" "$dossier/NOTICES.txt"
sed 's/$/\r/' >"$dossier/INSTALL.txt" <<FIN
Ombrelle $version for 64-bit Windows, for a manual install
(the installer, $nom_setup, does all of this for you).

1. Copy the folder Ombrelle.vst3 into
   C:\\Program Files\\Common Files\\VST3
2. Copy the folder "VST3 Presets\\Corvide" into
   C:\\Program Files\\Common Files\\VST3 Presets
   (the host's preset browser then lists Ombrelle's presets).
3. ombrelle-console.exe, when present, is the console of the instance
   network: it runs from anywhere and serves its page in the browser.
4. Rescan the plug-ins in the host.

To remove Ombrelle, delete what you copied.
FIN
(cd "$travail" && cmake -E tar cf "$dist/$nom_zip" --format=zip "$(basename "$dossier")")
echo "package: $nom_zip ($(stat -c %s "$dist/$nom_zip") bytes)"
