#!/usr/bin/env bash
# Installs the Debian packages that Ombrelle's build, tests and tools need.
set -euo pipefail

# install-deps.sh [main|test|package|bench]: the packages of one command,
# only those that are missing. Safe to run again and again.
#   main     what the main command builds and runs: the plug-in's formats,
#            the host-side check and the demo (default)
#   test     the main job's, and everything the tests need
#   package  the main job's, and what the release's artefacts need
#   bench    the main job's, and what the benchmark grid needs
role="${1:-main}"

# The main job: the toolchain, JUCE, expat, the fonts, the renderer's and the
# demo's libraries.
paquets=(
    # toolchain and build
    g++ make cmake ninja-build ccache pkg-config
    # JUCE 7.0.5 and the libraries its modules link
    juce-modules-source juce-tools
    # expat, the XML parser that reads the saved state
    libexpat1-dev
    # the fonts JUCE finds through fontconfig on Linux (the window's texts)
    fontconfig-config fonts-dejavu-core
    # the renderer's and the demo's audio files: libsndfile writes them
    # (libFLAC, which it links, reads FLAC)
    libsndfile1-dev libflac-dev
    # the renderer's loudness measure through small-speaker models (ITU-R BS.1770)
    libebur128-dev
)
# The Windows x64 build: MinGW-w64 and its zlib, dpkg-source to unpack
# Debian's sources of libpng and libjpeg-turbo (and dpkg-shlibdeps, for the
# Debian package's dependencies).
windows=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev)

case "$role" in
main) ;;
package)
    # the installer is made by NSIS
    paquets+=("${windows[@]}" nsis)
    ;;
bench)
    # Google Benchmark times, callgrind counts instructions, taskset pins
    paquets+=(libbenchmark-dev valgrind util-linux)
    ;;
test)
    paquets+=("${windows[@]}" nsis
        # the console's tests ask it through an HTTP client library
        libcpp-httplib-dev
        # tests, benchmarks, fuzzing, the thread sanitizer's runtime
        libgtest-dev libbenchmark-dev clang clang-format libclang-rt-14-dev libtsan2
        # SIMDe's portable AVX-512 intrinsics (headers only): the engine's
        # AVX-512 path, emulated over AVX2 and FMA, for its tests
        libsimde-dev
        # wine loads the Windows module and runs the installer; lintian checks
        # the Debian package
        wine wine64 lintian
        # the browser the console's test drives, and Node.js to run the
        # driver (playwright-core, from the npm registry)
        chromium nodejs
        # a virtual X display for the window's test on a screen
        xvfb xauth)
    ;;
*)
    echo "usage: install-deps.sh [main|test|package|bench]" >&2
    exit 2
    ;;
esac

manquants=()
for p in "${paquets[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        manquants+=("$p")
    fi
done

# Debian ships npm apart from Node.js; other builds of Node.js bring their own.
if [ "$role" = test ] && ! command -v npm >/dev/null 2>&1 \
    && ! dpkg-query -W -f='${Status}' npm 2>/dev/null | grep -q "install ok installed"; then
    manquants+=(npm)
fi

if [ ${#manquants[@]} -eq 0 ]; then
    echo "dependencies ($role): all present"
    exit 0
fi

echo "dependencies ($role): installing ${manquants[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${manquants[@]}" >/dev/null
echo "dependencies: done"
