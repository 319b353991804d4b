#!/usr/bin/env bash
# Regenerates the editor's pictures in docs/ (dark and light themes) with the
# off-screen snapshot program; no display is needed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configurer "$construction"
cmake --build "$construction" -j "$jobs" --target ombrelle-snapshot

photo="$construction/bin/ombrelle-snapshot"

# Playing a track, default settings, Auto listening (40 % of its window).
"$photo" --sortie "$racine/docs/editeur-sombre.png" --theme sombre \
    --entree -9 --harmoniques -16 --auto ecoute:0.4

# Playing, a warmer setting: more drive, lower crossover, mostly odd harmonics.
"$photo" --sortie "$racine/docs/editeur-clair.png" --theme clair \
    --reglage drive=55 --reglage frequence=90 --reglage caractere=70 --reglage ton=3000 \
    --entree -7.5 --harmoniques -14

echo "docs/editeur-sombre.png and docs/editeur-clair.png written"
