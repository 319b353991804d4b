#!/usr/bin/env bash
# Regenerates the console's picture in docs/: the console with two instances
# of the built VST3 playing, in Debian's chromium (the browser test's set-up).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configurer "$construction"
cmake --build "$construction" -j "$jobs" --target ombrelle-console ombrelle-hostcheck Ombrelle_VST3

navigateur="$racine/tools/console/navigateur"
modules="$construction/tests/tools/console/navigateur"
cmake -DSOURCE="$navigateur" -DDESTINATION="$modules" -DNPM="$(command -v npm)" -P "$navigateur/Installer.cmake"

export NODE_PATH="$modules/node_modules"
export OMBRELLE_CONSOLE="$construction/bin/ombrelle-console"
export OMBRELLE_HOSTCHECK="$construction/bin/ombrelle-hostcheck"
export OMBRELLE_VST3="$construction/processor/Ombrelle_artefacts/Release/VST3/Ombrelle.vst3"
export OMBRELLE_CHROMIUM="$(command -v chromium)"

node "$navigateur/photo.cjs" "$racine/docs/console-sombre.png" dark
node "$navigateur/photo.cjs" "$racine/docs/console-clair.png" light
