#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything (plug-in formats, tools, tests), builds the unit tests and
# fuzz targets again with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, the unit tests, the LV2 and VST3 plug-ins and a
# multi-threaded LV2 host under ThreadSanitizer, and runs the whole suite
# under ctest: unit and real-host tests, the validators, the sanitized unit
# tests and LV2 hosting and a bounded run of every fuzz target. Installs what
# it needs first.
#
#   bash scripts/test.sh                      # ./build, ./build-asan, ./build-tsan
#   BUILD_DIR=out bash scripts/test.sh
#   VELIN_FUZZ_SECONDS=1800 bash scripts/test.sh   # fuzz longer
#   VELIN_SANITIZERS=0 bash scripts/test.sh   # skip the sanitizer builds
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$top/build}"
asan="${SANITIZER_BUILD_DIR:-$build-asan}"
tsan="${THREAD_SANITIZER_BUILD_DIR:-$build-tsan}"
jobs=$(nproc)

bash "$top/scripts/setup.sh"

# ccache keys on paths relative to the checkout, so clones elsewhere share it.
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1

sanitizer_dir=""
thread_sanitizer_dir=""
if [ "${VELIN_SANITIZERS:-1}" != 0 ]; then
    cmake -S "$top" -B "$asan" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DVELIN_SANITIZE=ON -DVELIN_FUZZ=ON -DVELIN_BUILD_TOOLS=OFF -DVELIN_BUILD_INTEGRATION_TESTS=OFF
    cmake --build "$asan" --parallel "$jobs" --target velin_tests velin_fuzzers
    sanitizer_dir="$asan"

    cmake -S "$top" -B "$tsan" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DVELIN_SANITIZE_THREADS=ON -DVELIN_BUILD_TOOLS=OFF -DVELIN_BUILD_INTEGRATION_TESTS=OFF
    # The plug-ins too, and the host that makes LV2 instances from two threads
    # at once: the framework's code is already compiled for the unit tests.
    cmake --build "$tsan" --parallel "$jobs" --target velin_tests VelinGate_LV2 VelinGate_VST3 velin_lv2_concurrent_host
    thread_sanitizer_dir="$tsan"
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELIN_SANITIZER_BUILD_DIR="$sanitizer_dir" -DVELIN_THREAD_SANITIZER_BUILD_DIR="$thread_sanitizer_dir" -DVELIN_FUZZ_SECONDS="${VELIN_FUZZ_SECONDS:-60}"
cmake --build "$build" --parallel "$jobs"
cd "$build"
ctest --output-on-failure --parallel "$jobs" --timeout 1800
