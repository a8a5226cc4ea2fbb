#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts a private dummy JACK server and the standalone app with no saved
# settings, and checks that the app joins the server with two inputs and two
# outputs, then quits cleanly when asked (SIGTERM), writing its settings.
# Exit 77 (skipped) when JACK's server or tools are not installed.
set -u
app="$1"
[ -x "$app" ] || { echo "no standalone app at $app"; exit 1; }
for tool in jackd jack_lsp jack_wait xvfb-run; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

home=$(mktemp -d)
# A server of our own: nothing else on the machine sees it or is seen.
export JACK_DEFAULT_SERVER="velin-test-$$-$RANDOM"
export JACK_NO_AUDIO_RESERVATION=1
jackd_pid=""
cleanup() {
  [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 -C 2 -P 2 >"$home/jackd.log" 2>&1 &
jackd_pid=$!
if ! jack_wait -w -t 10 >/dev/null 2>&1; then
  echo "the dummy JACK server did not start:"; cat "$home/jackd.log"; exit 1
fi

# Runs inside the virtual display: the app, its ports, then SIGTERM.
inner='
app="$1"
"$app" >"$HOME/app.log" 2>&1 &
pid=$!
ports=""
for _ in $(seq 100); do
  ports=$(jack_lsp 2>/dev/null | grep "^Velin Gate:" | sort | tr "\n" " ")
  [ "$ports" = "Velin Gate:in_1 Velin Gate:in_2 Velin Gate:out_1 Velin Gate:out_2 " ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
echo "ports: ${ports:-none}"
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$pid" 2>/dev/null; then echo "still running 20 s after SIGTERM"; kill -KILL "$pid"; fi
wait "$pid"
echo "exit status: $?"
'
HOME="$home" timeout -s KILL 60 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$inner" inner "$app" >"$home/run.log" 2>&1
settings=$(find "$home" -name '*.settings' -size +0 | head -n 1)

expected="ports: Velin Gate:in_1 Velin Gate:in_2 Velin Gate:out_1 Velin Gate:out_2 "
if grep -qxF "$expected" "$home/run.log" && grep -qx "exit status: 0" "$home/run.log" \
   && [ -n "$settings" ]; then
  echo "joined JACK as Velin Gate with in_1, in_2, out_1, out_2; quit with status 0, settings written"
  exit 0
fi

echo "the app did not run on JACK as expected:"
cat "$home/run.log"
echo "--- app log"; cat "$home/app.log" 2>/dev/null
echo "--- settings: ${settings:-none}"
echo "--- jackd log"; cat "$home/jackd.log"
exit 1
