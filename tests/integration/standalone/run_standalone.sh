#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the standalone app on a virtual display, lets it run for a few
# seconds and checks it was still alive (killed by the timeout, not crashed).
set -u
app="$1"
[ -x "$app" ] || { echo "no standalone app at $app"; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A private HOME keeps the app's settings file out of the user's.
HOME="$home" timeout -s TERM 6 xvfb-run -a -s "-screen 0 1280x1024x24" "$app" >"$home/log" 2>&1
status=$?
if [ "$status" -eq 124 ]; then
  echo "standalone app ran until stopped"
  exit 0
fi
echo "standalone app exited early with status $status:"
cat "$home/log"
exit 1
