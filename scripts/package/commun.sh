# Shared by the packaging steps: the version, the folders and what each
# package takes from the builds.
source "$(dirname "${BASH_SOURCE[0]}")/../windows/commun.sh"

version="$(sed -n 's/^project(Ombrelle VERSION \([0-9.]*\).*/\1/p' "$racine/CMakeLists.txt")"
if [ -z "$version" ]; then
    echo "package: no version in CMakeLists.txt"
    exit 1
fi
dist="${OMBRELLE_DIST_DIR:-$racine/dist}"

# The Linux build's targets that the packages take.
cibles_linux=(Ombrelle_VST3 Ombrelle_LV2 Ombrelle_Standalone ombrelle-render ombrelle-console
    ombrelle_factory_presets ombrelle-hostcheck)
artefacts="$construction/processor/Ombrelle_artefacts/Release"
presets="$construction/presets"

# The Windows build's: the bundle (its module in Contents/x86_64-win) and,
# once the cross-build makes it, the console.
bundle_windows="$arbre/processor/Ombrelle_artefacts/Release/VST3/Ombrelle.vst3"
console_windows="$arbre/bin/ombrelle-console.exe"

nom_setup="Ombrelle-$version-windows-x64-setup.exe"
nom_zip="Ombrelle-$version-windows-x64.zip"
nom_deb="ombrelle_${version}_amd64.deb"
