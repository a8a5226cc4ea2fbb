#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# velin-host-presets through a rebuild, on copies of what the build wrote:
# velin-lv2-ttl writes manifest.ttl afresh, the presets are listed in it
# once, and running the step again, on the LV2 bundle or the .vstpreset
# folder, changes no byte.
#
#   check_presets_step.sh VELIN_LV2_TTL VELIN_HOST_PRESETS BUNDLE_DIR VST3_PRESET_DIR
set -euo pipefail

describe=$1 tool=$2 bundle=$3 vst3=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Default and the five factory presets.
[ "$(grep -c 'a pset:Preset' "$bundle/manifest.ttl")" -eq 6 ] || fail "the built manifest does not list six presets"

cp -r "$bundle" "$work/copy.lv2"
"$tool" lv2 "$work/copy.lv2"
for f in manifest.ttl presets.ttl; do
  cmp "$work/copy.lv2/$f" "$bundle/$f" || fail "a second run changed $f"
done

library=$(basename "$(find "$work/copy.lv2" -name '*.so' | head -n 1)")
"$describe" "$work/copy.lv2" "$library"
[ "$(grep -c 'a pset:Preset' "$work/copy.lv2/manifest.ttl")" -eq 0 ] || fail "the description's manifest already lists presets"
"$tool" lv2 "$work/copy.lv2"
"$tool" lv2 "$work/copy.lv2"
cmp "$work/copy.lv2/manifest.ttl" "$bundle/manifest.ttl" || fail "after a fresh description, the manifest differs from the built one"

mkdir "$work/vst3"
"$tool" vst3 "$work/vst3"
"$tool" vst3 "$work/vst3"
diff -r "$work/vst3" "$vst3" || fail "the .vstpreset files differ from the built ones"
[ "$(find "$work/vst3" -name '*.vstpreset' | wc -l)" -eq 5 ] || fail "not five .vstpreset files"

# A folder without a manifest is refused with a reason.
mkdir "$work/empty.lv2"
if "$tool" lv2 "$work/empty.lv2" 2> "$work/error.txt"; then
  fail "a bundle without manifest.ttl was accepted"
fi
grep -q "no manifest.ttl" "$work/error.txt" || fail "unclear error: $(cat "$work/error.txt")"
[ ! -e "$work/empty.lv2/presets.ttl" ] || fail "presets.ttl written into a bundle without a manifest"

echo "factory presets: listed once after a fresh description, stable on every run"
