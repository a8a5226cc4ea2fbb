#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""jalv, the console LV2 host, on a JACK server of the test's own (dummy
driver, its own server name, torn down at the end): the settable controls it
lists, controls set by symbol and read back, the presets it lists, and each
preset chosen and its port values read back.

  jalv_check.py --plugin velin --bundle BUNDLE.lv2
  jalv_check.py --plugin lsp"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostcheck as hc  # noqa: E402

CONTROL_LINE = re.compile(r"^(?:> )*([A-Za-z0-9_]+) = (\S+)$")


def end_process(proc):
    """Asks a process to end, then makes it, within ten seconds."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class JackServer:
    """jackd on the dummy driver under a unique name; clients find it through
    JACK_DEFAULT_SERVER and never start one of their own."""

    def __init__(self, env, log_path):
        self.name = "velin-hosts-%d" % os.getpid()
        env["JACK_DEFAULT_SERVER"] = self.name
        env["JACK_NO_START_SERVER"] = "1"
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen(["jackd", "--no-realtime", "-n", self.name, "-d", "dummy",
                                      "-r", str(hc.RATE), "-p", "512"],
                                     env=env, stdout=self.log, stderr=subprocess.STDOUT)
        shm = "/dev/shm/jack_%s_%d_0" % (self.name, os.getuid())
        deadline = time.monotonic() + 15
        while not os.path.exists(shm):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                with open(log_path) as f:
                    hc.fail("jackd did not start:\n" + f.read())
            time.sleep(0.05)
        time.sleep(0.2)

    def stop(self):
        end_process(self.proc)
        self.log.close()


class Jalv:
    """jalv driven through its console: a command, then its answer, which
    ends where jalv prints its next prompt."""

    def __init__(self, uri, env):
        self.proc = subprocess.Popen(["stdbuf", "-o0", "jalv", "-n", "velin-check", uri], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.text = ""
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.startup = self._until(1, "start")

    def _read(self):
        while True:
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            with self.lock:
                if not chunk:
                    self.text += "\0"  # closed
                    self.lock.notify_all()
                    return
                self.text += chunk.decode("utf-8", "replace")
                self.lock.notify_all()

    def _until(self, prompts, what, timeout=20):
        deadline = time.monotonic() + timeout
        with self.lock:
            while self.text.count("> ") < prompts:
                if "\0" in self.text:
                    hc.fail("jalv quit while waiting for '%s':\n%s" % (what, self.text))
                left = deadline - time.monotonic()
                if left <= 0:
                    hc.fail("jalv did not answer '%s' in %d s:\n%s" % (what, timeout, self.text[-2000:]))
                self.lock.wait(left)
            return self.text

    def command(self, line):
        with self.lock:
            before = len(self.text)
            prompts = self.text.count("> ")
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        return self._until(prompts + 1, line)[before:]

    def controls(self):
        values = {}
        for line in self.command("controls").splitlines():
            m = CONTROL_LINE.match(line.strip())
            if m:
                values[m.group(1)] = float(m.group(2))
        if not values:
            hc.fail("jalv listed no controls")
        return values

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
        end_process(self.proc)


def same(a, b):
    # jalv prints six decimals
    return abs(a - b) <= 1e-6 + 1e-5 * abs(b)


def check_values(read, expected, what):
    wrong = ["%s: %g, expected %g" % (s, read.get(s, float("nan")), v)
             for s, v in sorted(expected.items()) if s not in read or not same(read[s], v)]
    if wrong:
        hc.fail("%s: jalv reads back\n  %s" % (what, "\n  ".join(wrong)))
    hc.note("%s: %d values read back" % (what, len(expected)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", default="velin")
    parser.add_argument("--bundle")
    opts = parser.parse_args()
    plugin = hc.plugin(opts.plugin)
    for tool in ("jalv", "jackd", "serdi", "stdbuf"):
        if not shutil.which(tool):
            hc.skip("%s is not installed (scripts/setup.sh installs it)" % tool)

    with hc.scratch("velin-jalv-") as work:
        env = hc.fresh_home(work)
        env["LV2_PATH"] = hc.lv2_path(opts.bundle, work, plugin)
        server = JackServer(env, os.path.join(work, "jackd.log"))
        jalv = None
        try:
            jalv = Jalv(plugin["uri"], env)
            initial = jalv.controls()
            if plugin["controls"] is not None and sorted(initial) != sorted(plugin["controls"]):
                hc.fail("jalv lists the controls %s, expected %s" % (sorted(initial), sorted(plugin["controls"])))
            hc.note("jalv lists %d controls" % len(initial))

            for name, values in plugin["cases"].items():
                for symbol, value in values.items():
                    echo = jalv.command("%s = %r" % (symbol, float(value)))
                    if not re.search(r"\b%s = " % re.escape(symbol), echo):
                        hc.fail("jalv did not confirm %s = %r: %r" % (symbol, value, echo))
                check_values(jalv.controls(), values, "setting '%s'" % name)

            listed = jalv.command("presets")
            missing = [uri for uri, _ in plugin["presets"] if uri not in listed]
            if missing:
                hc.fail("jalv does not list the presets %s:\n%s" % (missing, listed))
            hc.note("jalv lists all %d presets" % len(plugin["presets"]))

            for uri, label in plugin["presets"]:
                # start from other values, so that the preset has to change them
                for symbol, value in list(plugin["cases"].values())[0].items():
                    jalv.command("%s = %r" % (symbol, float(value)))
                answer = jalv.command("preset " + uri)
                if "rror" in answer or "Failed" in answer:
                    hc.fail("jalv could not load the preset <%s>: %s" % (uri, answer))
                expected = hc.preset_values(env["LV2_PATH"], uri)
                check_values(jalv.controls(), expected, "preset '%s'" % label)
        finally:
            if jalv:
                jalv.close()
            server.stop()


if __name__ == "__main__":
    main()
