#!/usr/bin/env bash
# Regenerates the editor's pictures in docs/ (dark and light themes) with the
# off-screen snapshot program; no display is needed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configurer "$construction"
cmake --build "$construction" -j "$jobs" --target ombrelle-snapshot

photo="$construction/bin/ombrelle-snapshot"

# Playing a track, default settings, Auto listening (40 % of its window).
"$photo" "$racine/docs/editeur-sombre.png" --theme dark \
    --input-level -9 --harmonics-level -16 --auto-state listening:0.4 --speaker-figure 5.6

# Playing, a warmer setting: more drive, lower crossover, mostly odd harmonics.
"$photo" "$racine/docs/editeur-clair.png" --theme light \
    --drive 55 --frequency 90 --character 70 --tone 3000 \
    --input-level -7.5 --harmonics-level -14 --speaker laptop --speaker-figure 7.9

echo "docs/editeur-sombre.png and docs/editeur-clair.png written"
