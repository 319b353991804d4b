# Shared by the main and test commands: where things are and how to build.
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
construction="${OMBRELLE_BUILD_DIR:-$racine/build}"

# ccache keyed on paths relative to the tree, so that a fresh clone elsewhere
# reuses what an earlier build compiled.
export CCACHE_BASEDIR="$racine"
export CCACHE_NOHASHDIR=1
jobs="${OMBRELLE_JOBS:-$(nproc)}"

# Configures quietly; shows CMake's output only when it fails.
configurer() {
    local dossier="$1"
    shift
    local journal
    journal="$(mktemp)"
    if ! cmake -S "$racine" -B "$dossier" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >"$journal" 2>&1; then
        cat "$journal"
        rm -f "$journal"
        return 1
    fi
    rm -f "$journal"
}

# The main job's and the release's configuration: a new build folder gets no
# tests nor benchmarks (their libraries belong to the test command); a folder
# that the test command configured keeps them.
configurer_sans_essais() {
    local dossier="$1"
    shift
    if [ -f "$dossier/CMakeCache.txt" ]; then
        configurer "$dossier" "$@"
    else
        configurer "$dossier" -DOMBRELLE_TESTS=OFF -DOMBRELLE_BENCH=OFF "$@"
    fi
}
