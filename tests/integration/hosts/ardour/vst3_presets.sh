#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Loads the factory .vstpreset files into the VST3 in Ardour 7 (ardour7-lua,
# Dummy backend, in a throw-away HOME) and checks what Ardour's controls show
# after each (vst3_presets.lua). A load that never returns is a failure after
# the time-out, not a stuck test. Exit 77 (skipped) without ardour7-lua.
#
#   vst3_presets.sh VST3_BUNDLE PRESET_DIR [SECONDS]
set -euo pipefail

bundle=$(cd "$1" && pwd) presets=$(cd "$2" && pwd) seconds=${3:-120}
here=$(cd "$(dirname "$0")" && pwd)

lua=$(command -v ardour7-lua || true)
if [ -z "$lua" ]; then
    echo "skipped: ardour7-lua is not installed (Debian: ardour)"
    exit 77
fi
scanner=
for dir in /usr/lib/ardour7 /usr/lib/*/ardour7; do
    [ -x "$dir/ardour-vst3-scanner" ] && { scanner=$dir/ardour-vst3-scanner; break; }
done
if [ -z "$scanner" ]; then
    echo "skipped: no ardour-vst3-scanner beside ardour7-lua"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home/.config/ardour7" "$home/.vst3/presets/Velin Audio/Velin Gate"

# The Dummy backend is hidden in a release build's default configuration.
cat > "$home/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML

cp -R "$bundle" "$home/.vst3/Velin Gate.vst3"
cp "$presets"/*.vstpreset "$home/.vst3/presets/Velin Audio/Velin Gate/"
# Ardour's scan cache holds whole seconds: a bundle as new as its cache entry
# counts as changed and is left out, so the copy is dated back first.
find "$home/.vst3" -exec touch -h -d '-1 minute' {} +

run() { env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME HOME="$home" "$@"; }

libdir=$(dirname "$scanner")
if ! run LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        timeout 60 "$scanner" -f "$home/.vst3/Velin Gate.vst3" > "$work/scan.log" 2>&1; then
    cat "$work/scan.log"
    echo "FAIL: Ardour's scanner refused the bundle"
    exit 1
fi

# ardour7-lua may abort while it tears the session down; only the output counts.
status=0
(cd "$work" && run timeout "$seconds" "$lua" "$here/vst3_presets.lua" "$work/session") > "$work/lua.log" 2>&1 || status=$?
grep -v '^\(MIDI Clock\|MTC\) in new MIDI buffer\|^\[WARNING\]: Falling back' "$work/lua.log" || true

last=$(grep -E '^(loading |done |FAIL )' "$work/lua.log" | tail -n 1 || true)
case "$last" in
    "done "*)
        total=${last#done }
        if [ "${total%%/*}" = "${total##*/}" ] && [ "$status" -ne 124 ]; then
            echo "PASS: $total presets loaded and shown"
            exit 0
        fi
        [ "$status" -eq 124 ] && echo "FAIL: ardour7-lua hung after the presets loaded (time-out ${seconds}s)"
        ;;
    "loading "*)
        [ "$status" -eq 124 ] && echo "FAIL: Ardour hung loading preset '${last#loading }' (time-out ${seconds}s)" \
                              || echo "FAIL: ardour7-lua ended (status $status) while loading '${last#loading }'"
        ;;
    "FAIL "*) ;;
    *) echo "FAIL: ardour7-lua ended (status $status) before loading any preset" ;;
esac
exit 1
