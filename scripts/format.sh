#!/usr/bin/env bash
# Formats the project's C++ sources with the .clang-format at the root of the
# tree. The logo's path data is generated (editor/GenererLogo.py) and kept as
# the generator writes it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$racine"
git ls-files '*.cpp' '*.h' | grep -v '^editor/LogoChemins\.h$' | xargs clang-format -i
