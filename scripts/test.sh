#!/usr/bin/env bash
# Every test: installs what is needed, builds everything, fuzzes the state
# loader and the renderer's input for a bounded time each, checks the Windows
# module and the release's artefacts, then runs the test suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$racine/scripts/install-deps.sh" test

echo "== building (gcc, release)"
configurer "$construction" -DOMBRELLE_TESTS=ON -DOMBRELLE_BENCH=ON
cmake --build "$construction" -j "$jobs"

echo "== fuzzing (clang, address and undefined-behaviour sanitizers)"
fuzz="${construction}-fuzz"
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"
CC=clang CXX=clang++ configurer "$fuzz" -DOMBRELLE_FUZZ=ON -DOMBRELLE_TESTS=OFF -DOMBRELLE_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers"
cmake --build "$fuzz" -j "$jobs" --target ombrelle_fuzz_etat ombrelle_fuzz_entree
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT

# fuzzer TARGET SEEDS WHAT [libFuzzer options]: OMBRELLE_FUZZ_SECONDS (60) each.
fuzzer() {
    local cible="$1" graines="$2" quoi="$3"
    shift 3
    mkdir -p "$corpus/$cible"
    cp "$racine/tests/fuzz/$graines"/* "$corpus/$cible/"
    echo "-- $quoi"
    if "$fuzz/tests/fuzz/$cible" "$corpus/$cible" -max_total_time="${OMBRELLE_FUZZ_SECONDS:-60}" \
        -timeout=10 -print_final_stats=1 "$@" >"$corpus/$cible.log" 2>&1; then
        tail -n 12 "$corpus/$cible.log"
    else
        cat "$corpus/$cible.log"
        echo "fuzzing found a fault in $quoi"
        exit 1
    fi
}
fuzzer ombrelle_fuzz_etat graines "the saved-state loader" -rss_limit_mb=4096
# However large a header's claims, reading takes memory bounded by the block:
# no allocation may pass 64 MB.
fuzzer ombrelle_fuzz_entree graines-entree "the renderer's input" -rss_limit_mb=2048 -malloc_limit_mb=64

"$racine/scripts/windows.sh"

# The release from the builds above, then its artefacts as a producer gets
# them: the Debian package checked and loaded, the installer run under wine.
"$racine/scripts/package.sh"
"$racine/scripts/package/essais-deb.sh"
"$racine/scripts/package/essais-windows.sh"

echo "== test suite"
cd "$construction"
ctest --output-on-failure -j "$jobs" --timeout 600
