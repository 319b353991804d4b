# Shared by the main and test commands: where things are and how to build.
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
construction="${OMBRELLE_BUILD_DIR:-$racine/build}"

# ccache keyed on paths relative to the tree, so that a fresh clone elsewhere
# reuses what an earlier build compiled.
export CCACHE_BASEDIR="$racine"
export CCACHE_NOHASHDIR=1
jobs="${OMBRELLE_JOBS:-$(nproc)}"

configurer() {
    local dossier="$1"
    shift
    cmake -S "$racine" -B "$dossier" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
}
