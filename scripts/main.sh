#!/usr/bin/env bash
# The main job: installs what is needed, builds every format and installs the
# VST3 and LV2 plug-ins into the user's plug-in folders, with the factory
# presets where VST3 hosts look for the user's presets.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$racine/scripts/install-deps.sh"

echo "== building Ombrelle (VST3, LV2, Standalone)"
configurer_sans_essais "$construction"
cmake --build "$construction" -j "$jobs" --target Ombrelle_All ombrelle-hostcheck ombrelle_factory_presets

artefacts="$construction/processor/Ombrelle_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Ombrelle.vst3" "$HOME/.lv2/Ombrelle.lv2"
cp -r "$artefacts/VST3/Ombrelle.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Ombrelle.lv2" "$HOME/.lv2/"
presets="$HOME/.vst3/presets/Corvide/Ombrelle"
mkdir -p "$presets"
cp "$construction"/presets/*.vstpreset "$presets/"

echo "== installed"
echo "VST3:       $HOME/.vst3/Ombrelle.vst3"
echo "LV2:        $HOME/.lv2/Ombrelle.lv2"
echo "Presets:    $presets"
echo "Standalone: $artefacts/Standalone/Ombrelle"
echo
echo "== what a VST3 host sees of it"
"$construction/bin/ombrelle-hostcheck" "$HOME/.vst3/Ombrelle.vst3"

echo
"$racine/scripts/demo.sh"
