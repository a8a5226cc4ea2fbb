#!/usr/bin/env bash
# check_package.sh BUILD_DIR LV2_HOST_TEST
set -euo pipefail

build=$1
host=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velin-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" > "$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; fail "cpack could not build the package"; }

deb=$(ls "$scratch"/pkg/*.deb)
echo "package: $(basename "$deb")"

# Dependencies are declared, the libraries the renderer and plug-ins link among them.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libsndfile1 libc6 libstdc++6 libfreetype6; do
  grep -q "$lib" <<< "$depends" || fail "the package does not declare $lib"
done

dpkg-deb -x "$deb" "$scratch/root"
usr="$scratch/root/usr"

[ -x "$usr/bin/velin-gate-render" ] || fail "no bin/velin-gate-render"
[ -f "$usr/lib/lv2/Velin Gate.lv2/manifest.ttl" ] || fail "no LV2 bundle in lib/lv2"
[ -f "$usr/lib/vst3/Velin Gate.vst3/Contents/x86_64-linux/Velin Gate.so" ] || fail "no VST3 bundle in lib/vst3"
[ -z "$(find "$usr" -path '*/include/*' -o -name '*.a' | head -1)" ] || fail "headers or static libraries in the package"

# The installed renderer runs on its own.
(cd "$scratch" && "$usr/bin/velin-gate-render" --make-demo demo.wav --quiet \
  && "$usr/bin/velin-gate-render" demo.wav gated.flac --preset Vocal --quiet) || fail "the installed renderer does not render"

# The installed LV2 bundle, not the one in the build tree, goes through the lilv host tests.
VELIN_LV2_BUNDLE="$usr/lib/lv2/Velin Gate.lv2/" "$host" --gtest_brief=1
