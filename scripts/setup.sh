#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package needed to build, test and benchmark the plug-in.
# Idempotent: packages already present are left alone, and apt is only asked
# to refresh its lists when something is missing.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config ccache git
  # the framework (Debian's JUCE 7.0.5)
  juce-modules-source juce-tools
  # applies the project's fixes to a copy of the framework (cmake/juce-patches)
  patch
  # what the framework compiles against on Linux (JACK: the header only, the
  # standalone app loads libjack when it starts)
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
  libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  libjpeg-dev libpng-dev zlib1g-dev
  # the Debian package (cpack: dependencies by dpkg-shlibdeps, which needs file;
  # lintian checks it, help2man writes the renderer's manual page, man-db reads it)
  dpkg-dev file lintian help2man man-db
  # audio files in the offline renderer
  libsndfile1-dev
  # fonts found through fontconfig when editors render headless
  fonts-dejavu-core fontconfig-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # profiling what the benchmarks measure
  linux-perf
  # real LV2 hosting in the integration tests; the bundle checked against the
  # LV2 schemas (lv2_validate, which runs sordi's sord_validate)
  liblilv-dev lv2-dev sordi
  # Debian's own hosts run the built bundles (tests/integration/hosts): lilv's
  # lv2apply, jalv on a dummy JACK server (jackd2, below), Ardour headless;
  # serdi reads the presets' Turtle for them; Audacity through its scripting
  # pipe on a virtual display
  lilv-utils jalv ardour serdi audacity
  # the strict XML parser for saved states
  libexpat1-dev
  # the sanitizer build and the fuzz targets (libFuzzer)
  clang-14 libclang-rt-14-dev
  # a display for the standalone app, and xwininfo to see its window
  xvfb xauth x11-utils
  # a private dummy JACK server (jackd, jack_lsp) for the standalone app's
  # JACK test and for jalv
  jackd2
  # asset tooling (font conversion, vector rendering)
  python3 python3-fonttools python3-brotli librsvg2-bin python3-pil
)

# Other gates the benchmarks compare with, only when asked for
# (VELIN_PEERS=1): nothing in the build or the tests needs them.
if [ "${VELIN_PEERS:-0}" != 0 ]; then
  packages+=(lsp-plugins-lv2 calf-plugins zam-plugins ffmpeg valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
