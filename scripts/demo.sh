#!/usr/bin/env bash
# The demo: an 808 pattern made by the project's own generator, rendered
# through Ombrelle's signal engine with the default settings and with Auto,
# each with a picture of the input and output spectra, and each played through
# small-speaker models with its loudness measured at the same peak.
# OMBRELLE_DEMO_DIR moves the folder the files go to.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ ! -f "$construction/build.ninja" ]; then
    "$racine/scripts/install-deps.sh"
    configurer_sans_essais "$construction"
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

# Each render also plays the input and the output through the small-speaker
# models and the flat control, and measures both at the same peak.
hautparleurs="phone,laptop,earbuds,flat"
defaut="$(mktemp)"
auto="$(mktemp)"
trap 'rm -f "$journal" "$defaut" "$auto"' EXIT

echo
echo "-- default settings"
"$bin/ombrelle-render" "$demo/808.wav" "$demo/808-ombrelle.wav" --speaker "$hautparleurs" \
    --report "$demo/808-ombrelle.png" | tee "$defaut"

echo
echo "-- Auto"
"$bin/ombrelle-render" "$demo/808.wav" "$demo/808-ombrelle-auto.wav" --auto --speaker "$hautparleurs" \
    --report "$demo/808-ombrelle-auto.png" | tee "$auto"

# "phone: bass 3.9 dB louder with ..." -> "+3.9"
ecart() {
    awk -v hp="$1" '$1 == hp ":" && $2 == "bass" { s = ($5 == "quieter") ? "-" : "+"; print s $3 " dB"; f = 1 }
        END { if (!f) print "n/a" }' "$2"
}
echo
echo "== the 808 through each speaker: how much louder Ombrelle plays it at the same peak"
echo "   (ITU-R BS.1770 integrated loudness; flat is the control, no speaker)"
printf '   %-8s %10s %10s\n' speaker default Auto
for hp in phone laptop earbuds flat; do
    printf '   %-8s %10s %10s\n' "$hp" "$(ecart "$hp" "$defaut")" "$(ecart "$hp" "$auto")"
done

echo
echo "Listen, in $demo, to 808-ombrelle-auto.phone.dry.wav and then to"
echo "808-ombrelle-auto.phone.wet.wav: the 808 as the phone model plays it, without and with"
echo "Ombrelle, at the same peak (likewise laptop, earbuds and flat). On a real phone or"
echo "small speakers, play 808.wav and then the two renders: the notes under 100 Hz that a"
echo "phone cannot play come through as their harmonics. The pictures show the spectra of"
echo "the input, the output and what the effect added, and each speaker's response with the"
echo "input and output as it plays them."
