#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one validator on a built bundle. Exit 77 (skipped) when the validator
# is not there.
#
#   run_validator.sh pluginval|vst3-validator VALIDATORS_DIR BUNDLE
set -euo pipefail

tool=$1 dir=$2 bundle=$(cd "$3" && pwd)
exe="$dir/$tool"

if [ ! -x "$exe" ]; then
    echo "skipped: $exe is not present"
    exit 77
fi

case "$tool" in
    pluginval)
        command -v xvfb-run > /dev/null || { echo "skipped: pluginval needs xvfb-run"; exit 77; }
        # An empty HOME: the framework's LV2 host also scans ~/.lv2, where an
        # installed copy of the plug-in would shadow the bundle under test.
        home=$(mktemp -d)
        trap 'rm -rf "$home"' EXIT
        HOME="$home" xvfb-run -a "$exe" --strictness-level 10 --timeout-ms 120000 --validate "$bundle"
        ;;
    vst3-validator)
        timeout 300 "$exe" -e "$bundle"
        ;;
    *)
        echo "unknown validator $tool" >&2
        exit 2
        ;;
esac
