#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks every Turtle file of an LV2 bundle against the LV2 specification's
# own schemas with lv2_validate (lv2-dev, through sord_validate from sordi),
# the check the LV2 project gives plug-in authors. Exit 77 (skipped) when
# either tool is missing.
set -euo pipefail

bundle="${1:?usage: validate_bundle.sh BUNDLE}"

for tool in lv2_validate sord_validate; do
    command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done

shopt -s nullglob
files=("$bundle"/*.ttl)
[[ ${#files[@]} -gt 0 ]] || { echo "no Turtle files in $bundle"; exit 1; }

if ! report="$(lv2_validate "${files[@]}" 2>&1)"; then
    printf '%s\n' "$report"
    echo "lv2_validate found errors in $bundle"
    exit 1
fi
printf '%s\n' "$report" | tail -n 1
