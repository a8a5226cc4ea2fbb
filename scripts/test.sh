#!/usr/bin/env bash
# Builds everything (plug-in formats, tools, tests) and runs the whole test
# suite under ctest. Installs what it needs first.
#
#   bash scripts/test.sh            # Release build in ./build
#   BUILD_DIR=out bash scripts/test.sh
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$top/build}"

bash "$top/scripts/setup.sh"

# ccache keys on paths relative to the checkout, so clones elsewhere share it.
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
