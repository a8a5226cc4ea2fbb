#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_readme_examples.sh README RENDERER
# Runs every command the README shows for the offline renderer, as written,
# on short generated inputs named as the README names them, so the examples
# cannot drift from what the renderer accepts.
set -euo pipefail

readme=$1
renderer=$(realpath "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velin-readme-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The section's first sh block, and the `$R ...` commands quoted in its text.
section=$(awk '/^## The offline renderer/ { on = 1; next } on && /^## / { exit } on' "$readme")
[ -n "$section" ] || fail "no '## The offline renderer' section in $readme"
block=$(awk '/^```sh$/ { on = 1; next } on && /^```$/ { exit } on' <<< "$section")
grep -q '^R=' <<< "$block" || fail "the example block no longer sets R"
commands=$(grep '^\$R ' <<< "$block" || true)
inline=$(grep -o '`\$R [^`]*`' <<< "$section" | tr -d '`' || true)
[ "$(wc -l <<< "$commands")" -ge 5 ] || fail "found too few example commands:\n$commands"

cd "$scratch"
R=$renderer

# Inputs under the README's names: the demo signal in each format asked for.
for f in interview.wav kick.wav take.aiff take.wav episode.wav \
         season2/ep1.flac season2/ep2.flac day3/take1.wav day3/take2.wav stems/vox.wav stems/drums.wav; do
  mkdir -p "$(dirname "$f")"
  "$R" --make-demo "$f" --quiet || fail "could not make the input $f"
done
"$R" --preset Vocal --save-state my-settings.vgstate --quiet || fail "could not make my-settings.vgstate"

listing() { find . -type f | sort; }

run_example() {
  local line=$1 before after
  before=$(listing)
  echo "\$ $line"
  # The shell expands the globs and quotes as a reader's shell would.
  if ! (eval "$line") > "$scratch/.out" 2>&1; then
    cat "$scratch/.out" >&2
    fail "the README example exits non-zero: $line"
  fi
  after=$(listing)
  case "$line" in
    *--list-parameters*|*--help*|*--version*) [ -s "$scratch/.out" ] || fail "no output from: $line" ;;
    *) [ "$before" != "$after" ] || fail "the README example wrote nothing: $line" ;;
  esac
}

while IFS= read -r line; do
  [ -n "$line" ] && run_example "$line"
done <<< "$commands"$'\n'"$inline"

# What the examples promise, by the names they give (an example dropped from
# the README is dropped here too).
for out in interview-gated.wav kick-gated.wav take-auto.aiff out.wav used.vgstate \
           gated/ep1.flac gated/ep2.flac day3/take1-gated.wav day3/take2-gated.wav \
           episode.mp3 flac/vox.flac flac/drums.flac demo.wav; do
  [ -s "$out" ] || fail "the README examples did not write $out"
done
echo "ran $(grep -c . <<< "$commands"$'\n'"$inline") README commands"
