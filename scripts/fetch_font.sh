#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fetches Sniglet ExtraBold from the npm registry and converts it to the
# TrueType file in assets/. Only needed to refresh the committed font.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent @fontsource/sniglet >/dev/null && tar xzf fontsource-sniglet-*.tgz)
/usr/bin/python3 "$here/scripts/convert_font.py" \
    "$work/package/files/sniglet-latin-800-normal.woff2" "$here/assets/ui_font.ttf"
cp "$work/package/LICENSE" "$here/assets/OFL.txt"
