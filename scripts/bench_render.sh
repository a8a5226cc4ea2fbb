#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures velin-gate-render on long files: one 15-minute 48 kHz stereo float
# WAV against ffmpeg's agate filter on the same file (when ffmpeg is
# installed; it is only a yardstick here, never a dependency), and a folder of
# eight such files with --jobs 1 against --jobs 2. Median of RUNS runs each.
#
#   bash scripts/bench_render.sh                  # uses ./build
#   BUILD_DIR=out RUNS=5 MINUTES=15 bash scripts/bench_render.sh
#
# Needs about 6 GB of free space in TMPDIR (inputs and outputs).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$top/build}"
render="$build/tools/render/velin-gate-render"
runs="${RUNS:-3}"
minutes="${MINUTES:-15}"

[ -x "$render" ] || { echo "build the renderer first: cmake --build $build --target velin-gate-render" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velin-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making ${minutes}-minute test files in $work ..."
python3 "$top/scripts/make_bench_audio.py" "$work/take1.wav" $((minutes * 60))
mkdir "$work/season" "$work/out"
for i in 1 2 3 4 5 6 7 8; do cp "$work/take1.wav" "$work/season/episode$i.wav"; done

# Prints the median wall time and the median CPU time (user + system) of
# running "$@" $runs times; $prep runs before each. On a busy machine the CPU
# time is the steadier figure.
median() {
  local walls=() cpus=() line
  for ((r = 0; r < runs; r++)); do
    eval "$prep"
    line=$( { TIMEFORMAT='%R %U %S'; time "$@" > /dev/null 2>&1; } 2>&1 | tail -1)
    walls+=("$(awk '{ print $1 }' <<< "$line")")
    cpus+=("$(awk '{ print $2 + $3 }' <<< "$line")")
  done
  local mid=$(((runs + 1) / 2))
  echo "$(printf '%s\n' "${walls[@]}" | sort -n | sed -n "${mid}p") $(printf '%s\n' "${cpus[@]}" | sort -n | sed -n "${mid}p")"
}

ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

# Both write a float WAV of the whole file and leave it to the kernel to write back.
# Each run starts with the previous run's output written back (untimed), so one
# run does not pay for another's.
prep='rm -f "$work/out/"*; sync'
read -r ours ours_cpu < <(median "$render" "$work/take1.wav" "$work/out/take1.wav" --quiet --set threshold=-45 --set range=60)
printf 'one %s-minute file, velin-gate-render:   %6.2f s wall, %6.2f s CPU\n' "$minutes" "$ours" "$ours_cpu"

if command -v ffmpeg > /dev/null; then
  read -r theirs theirs_cpu < <(median ffmpeg -v error -y -i "$work/take1.wav" \
    -af "agate=threshold=0.005623:range=0.001:attack=2:release=120" -c:a pcm_f32le "$work/out/ff.wav")
  printf 'one %s-minute file, ffmpeg agate:        %6.2f s wall, %6.2f s CPU   (ours/theirs: wall %s, CPU %s)\n' \
    "$minutes" "$theirs" "$theirs_cpu" "$(ratio "$ours" "$theirs")" "$(ratio "$ours_cpu" "$theirs_cpu")"
else
  echo "ffmpeg is not installed; skipping the comparison"
fi

read -r one one_cpu < <(median "$render" "$work/season/"*.wav --out-dir "$work/out" --jobs 1 --quiet)
read -r two two_cpu < <(median "$render" "$work/season/"*.wav --out-dir "$work/out" --jobs 2 --quiet)
printf 'eight files, --jobs 1:                 %6.2f s wall, %6.2f s CPU\n' "$one" "$one_cpu"
printf 'eight files, --jobs 2:                 %6.2f s wall, %6.2f s CPU   (%sx faster)\n' "$two" "$two_cpu" "$(ratio "$one" "$two")"
printf 'machine: %s cores, %s; load average after: %s\n' "$(nproc)" \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)" "$(cut -d' ' -f1-3 /proc/loadavg)"
