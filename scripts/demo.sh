#!/usr/bin/env bash
# The demo: an 808 pattern made by the project's own generator, rendered
# through Ombrelle's signal engine with the default settings and with Auto,
# each with a picture of the input and output spectra.
# OMBRELLE_DEMO_DIR moves the folder the files go to.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ ! -f "$construction/build.ninja" ]; then
    "$racine/scripts/install-deps.sh"
    configurer "$construction"
fi
journal="$(mktemp)"
trap 'rm -f "$journal"' EXIT
if ! cmake --build "$construction" -j "$jobs" --target ombrelle-render ombrelle-demo808 >"$journal" 2>&1; then
    cat "$journal"
    exit 1
fi

demo="${OMBRELLE_DEMO_DIR:-$construction/demo}"
mkdir -p "$demo"
bin="$construction/bin"

echo "== demo: an 808 pattern through Ombrelle, in $demo"
"$bin/ombrelle-demo808" "$demo/808.wav"

echo
echo "-- default settings"
"$bin/ombrelle-render" "$demo/808.wav" "$demo/808-ombrelle.wav" --report "$demo/808-ombrelle.png"

echo
echo "-- Auto"
"$bin/ombrelle-render" "$demo/808.wav" "$demo/808-ombrelle-auto.wav" --auto --report "$demo/808-ombrelle-auto.png"

echo
echo "Listen to 808.wav, then to the two renders, on small speakers or a phone:"
echo "the notes under 100 Hz that a phone cannot play come through as their harmonics."
echo "The pictures show the spectrum of the input, the output and what the effect added."
