#!/usr/bin/env bash
# Every test: installs what is needed, builds everything, fuzzes the state
# loader for a bounded time, then runs the test suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$racine/scripts/install-deps.sh"

echo "== building (gcc, release)"
configurer "$construction"
cmake --build "$construction" -j "$jobs"

echo "== fuzzing the saved-state loader (clang, address and undefined-behaviour sanitizers)"
fuzz="${construction}-fuzz"
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"
CC=clang CXX=clang++ configurer "$fuzz" -DOMBRELLE_FUZZ=ON -DOMBRELLE_TESTS=OFF -DOMBRELLE_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers"
cmake --build "$fuzz" -j "$jobs" --target ombrelle_fuzz_etat
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus" "$corpus.log"' EXIT
cp "$racine"/tests/fuzz/graines/* "$corpus/"
if "$fuzz/tests/fuzz/ombrelle_fuzz_etat" "$corpus" -max_total_time="${OMBRELLE_FUZZ_SECONDS:-60}" \
    -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 >"$corpus.log" 2>&1; then
    tail -n 12 "$corpus.log"
else
    cat "$corpus.log"
    echo "fuzzing found a fault in the saved-state loader"
    exit 1
fi

"$racine/scripts/windows.sh"

echo "== test suite"
cd "$construction"
ctest --output-on-failure -j "$jobs" --timeout 600
