#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Audacity (3.2, Debian) driven headless: a virtual display, a private HOME,
and the scripting pipe of its mod-script-pipe module.

Only the standard library: the test machines have no numpy.
"""

import datetime
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MOD_SCRIPT_PIPE = "/usr/lib/audacity/modules/mod-script-pipe.so"


class HostError(Exception):
    """Audacity did not do what was asked; the message says what it answered."""


# ---------------------------------------------------------------- LV2 plug-ins

SYSTEM_LV2_PATH = ["~/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2"]


def lv2_environment(lv2_path):
    """The environment with LV2_PATH set to lv2_path before the system folders,
    which Audacity always adds and lilv's tools drop when LV2_PATH is set."""
    env = dict(os.environ)
    if lv2_path:
        system = [os.path.expanduser(p) for p in SYSTEM_LV2_PATH]
        env["LV2_PATH"] = os.pathsep.join([lv2_path] + system)
    return env


def describe_plugin(uri, lv2_path=None):
    """The plug-in as lilv sees it: name, bundle folder, and its ports in
    index order, each a dict of index, symbol, name, kinds, min, max, default."""
    out = subprocess.run(["lv2info", uri], env=lv2_environment(lv2_path),
                         capture_output=True, text=True, timeout=60)
    if out.returncode != 0 or not out.stdout.strip():
        raise HostError(f"lv2info knows no plug-in {uri}: {out.stderr.strip()}")
    plugin = {"uri": uri, "ports": []}
    port = None
    last_key = None
    for line in out.stdout.splitlines():
        m = re.match(r"^\tPort (\d+):", line)
        if m:
            port = {"index": int(m.group(1)), "kinds": set()}
            plugin["ports"].append(port)
            last_key = None
            continue
        m = re.match(r"^\t+([A-Za-z][A-Za-z ]*?):\s*(.*)$", line)
        if m:
            last_key, value = m.group(1), m.group(2).strip()
        elif line.strip() and last_key:
            value = line.strip()
        else:
            continue
        target = port if port is not None else plugin
        if last_key == "Type" and port is not None:
            port["kinds"].add(value.rsplit("#", 1)[-1])
        elif last_key in ("Minimum", "Maximum", "Default") and port is not None:
            port[last_key.lower()] = float(value)
        elif last_key in ("Symbol", "Name", "Bundle") and value:
            target.setdefault(last_key.lower(), value)
    if "name" not in plugin:
        raise HostError(f"lv2info printed no name for {uri}")
    return plugin


def input_controls(plugin):
    return [p for p in plugin["ports"] if {"ControlPort", "InputPort"} <= p["kinds"]]


def factory_presets(plugin, lv2_path=None):
    """The plug-in's presets, from the Turtle files (read with serdi) of its
    own bundle and of the bundles in lv2_path: {label: {symbol: value}}."""
    bundle = plugin["bundle"]
    folder = bundle[len("file://"):] if bundle.startswith("file://") else bundle
    folders = [re.sub(r"%([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), folder)]
    for top in filter(None, (lv2_path or "").split(os.pathsep)):
        if os.path.isdir(top):
            folders += [os.path.join(top, d) for d in sorted(os.listdir(top)) if d.endswith(".lv2")]
    files = []
    for folder in dict.fromkeys(os.path.normpath(f) for f in folders):
        if os.path.isdir(folder):
            files += [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith(".ttl")]
    triples = []
    for index, path in enumerate(files):
        out = subprocess.run(["serdi", "-i", "turtle", "-o", "ntriples", path],
                             capture_output=True, text=True, timeout=60)
        for line in out.stdout.splitlines():
            m = re.match(r'^(\S+) <([^>]+)> (.+) \.$', line)
            if m:
                s, p, o = m.groups()
                # Blank nodes are named per file.
                s = s.replace("_:", f"_:{index}.") if s.startswith("_:") else s
                o = o.replace("_:", f"_:{index}.") if o.startswith("_:") else o
                triples.append((s, p, o))

    def objects(subject, predicate):
        return [o for s, p, o in triples if s == subject and p.endswith(predicate)]

    def literal(term):
        m = re.match(r'^"(.*)"', term)
        return m.group(1) if m else term

    presets = {}
    for s, p, o in triples:
        if p.endswith("lv2core#appliesTo") and o == f"<{plugin['uri']}>":
            labels = objects(s, "rdf-schema#label")
            values = {}
            for port in objects(s, "lv2core#port"):
                symbols, numbers = objects(port, "lv2core#symbol"), objects(port, "presets#value")
                if symbols and numbers:
                    values[literal(symbols[0])] = float(literal(numbers[0]))
            presets[literal(labels[0]) if labels else s.strip("<>").rsplit("#", 1)[-1]] = values
    return presets


def write_value_preset(folder, plugin, values, label):
    """A bundle holding one preset of the plug-in with these port values (by
    symbol): with folder on LV2_PATH, hosts list it among the plug-in's
    factory presets."""
    bundle = os.path.join(folder, "velin-harness-values.lv2")
    os.makedirs(bundle, exist_ok=True)
    ports = " ,\n".join(f'    [ lv2:symbol "{symbol}" ; pset:value {float(value)!r} ]'
                         for symbol, value in values.items())
    with open(os.path.join(bundle, "manifest.ttl"), "w") as f:
        f.write(f"""@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<urn:velin:harness:values> a pset:Preset ;
    lv2:appliesTo <{plugin["uri"]}> ;
    rdfs:label "{label}" ;
    lv2:port
{ports} .
""")


def lv2apply(uri, values, source, target, lv2_path=None):
    """The reference: lilv's own host applies the plug-in with the same values."""
    command = ["lv2apply", "-i", source, "-o", target]
    for symbol, value in values.items():
        command += ["-c", symbol, repr(float(value))]
    out = subprocess.run(command + [uri], env=lv2_environment(lv2_path),
                         capture_output=True, text=True, timeout=120)
    if out.returncode != 0 or not os.path.exists(target):
        raise HostError(f"lv2apply failed ({out.returncode}): {out.stderr.strip()}")


# ---------------------------------------------------------------- the registry

def registry_without(registry_text, plugin_path):
    """The plug-in registry minus every entry for plugin_path, so that Audacity
    meets that plug-in as new and checks it again."""
    kept, section = [], []
    for line in registry_text.splitlines(keepends=True):
        if line.startswith("["):
            if not any(l.strip() == f"Path={plugin_path}" for l in section):
                kept.extend(section)
            section = []
        section.append(line)
    if not any(l.strip() == f"Path={plugin_path}" for l in section):
        kept.extend(section)
    return "".join(kept)


def registry_entry(registry_text, plugin_path):
    """The key=value pairs of plugin_path's entry in a plug-in registry, or None."""
    entry = None
    for line in registry_text.splitlines():
        if line.startswith("["):
            if entry is not None and entry.get("Path") == plugin_path:
                return entry
            entry = {}
        elif entry is not None and "=" in line:
            key, value = line.split("=", 1)
            entry[key.strip()] = value.strip()
    return entry if entry is not None and entry.get("Path") == plugin_path else None


# ---------------------------------------------------------------- the session

def quote(value):
    text = str(value)
    if '"' in text:
        raise HostError(f"cannot pass a double quote to the scripting pipe: {text}")
    return f'"{text}"'


def pipe_users(*paths):
    """Processes that have any of these files open."""
    targets = {os.path.realpath(p) for p in paths if os.path.exists(p)}
    users = []
    if not targets:
        return users
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") in targets:
                    users.append(int(pid))
                    break
            except OSError:
                continue
    return users


class Audacity:
    """One Audacity process on a virtual display with a throw-away HOME.

    with Audacity(lv2_path=...) as app:
        app.command('Import2: Filename="/tmp/in.wav"')
    """

    def __init__(self, lv2_path=None, registry_cache=None, fresh_plugin=None,
                 start_timeout=90.0, log=None):
        self.lv2_path = lv2_path
        self.registry_cache = registry_cache
        self.fresh_plugin = fresh_plugin
        self.start_timeout = start_timeout
        self.log = log or (lambda message: None)
        uid = os.getuid()
        self.to_name = f"/tmp/audacity_script_pipe.to.{uid}"
        self.from_name = f"/tmp/audacity_script_pipe.from.{uid}"
        self.home = None
        self.process = None
        self.to_fd = self.from_fd = None
        self.buffer = b""
        self.probe = 0

    # -- lifetime

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    @property
    def config_dir(self):
        return os.path.join(self.home, ".config", "audacity")

    def write_config(self, registry=None):
        """Audacity's settings in self.home, starting from this plug-in registry."""
        os.makedirs(self.config_dir)
        stamp = datetime.datetime.fromtimestamp(int(os.path.getmtime(MOD_SCRIPT_PIPE)))
        # The version keys stop the first-run upgrade from resetting the rest;
        # the module is loaded only when its path and date match what it was
        # enabled as; exports are 32-bit float WAV; no welcome dialog, and an
        # emptied project closes without asking to be saved.
        config = f"""PrefsVersion=1.1.1r1
[Version]
Major=3
Minor=2
Micro=4
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe={MOD_SCRIPT_PIPE}
[ModuleDateTime]
mod-script-pipe={stamp.strftime("%Y-%m-%dT%H:%M:%S")}
[GUI]
ShowSplashScreen=0
EmptyCanBeDirty=0
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
[Directories]
TempDir={self.home}/temp
"""
        with open(os.path.join(self.config_dir, "audacity.cfg"), "w") as f:
            f.write(config)
        if registry:
            with open(os.path.join(self.config_dir, "pluginregistry.cfg"), "w") as f:
                f.write(registry)

    def cached_registry(self):
        """The kept registry minus the plug-in under test, or None."""
        if not (self.registry_cache and os.path.exists(self.registry_cache)):
            return None
        with open(self.registry_cache) as f:
            text = f.read()
        return registry_without(text, self.fresh_plugin) if self.fresh_plugin else text

    def launch(self):
        """Audacity on a virtual display of its own, in self.home."""
        env = lv2_environment(self.lv2_path)
        env["HOME"] = self.home
        env.pop("DISPLAY", None)
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_DATA_HOME", None)
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "audacity"],
            env=env, stdin=subprocess.DEVNULL,
            stdout=open(os.path.join(self.home, "audacity.log"), "wb"), stderr=subprocess.STDOUT,
            start_new_session=True)

    def checking_plugins(self):
        """Whether Audacity is checking a plug-in in a process of its own
        (`audacity --host PORT`), in this Audacity's session."""
        session = self.process.pid
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    args = f.read().split(b"\0")
            except OSError:
                continue
            if int(fields[3]) == session and b"--host" in args:
                return True
        return False

    def register_plugins(self, registry):
        """Audacity checks every plug-in it has not met before in a process of
        its own, which loads the scripting module too and makes the pipes
        anew: the first process then waits on pipes nobody can reach (seen
        with 3.2.4 whenever the check started after the first process had
        made its pipes). So new plug-ins are met in a run of their own, and
        the scripted run starts from the registry that run wrote. Returns it."""
        self.home = tempfile.mkdtemp(prefix="velin-audacity-scan-")
        try:
            self.write_config(registry)
            self.launch()
            path = os.path.join(self.config_dir, "pluginregistry.cfg")
            deadline = self.started + self.start_timeout
            quiet_since = None
            while True:
                self.check_alive("while it checked its plug-ins")
                text = self.registry() if os.path.exists(path) else ""
                met = bool(text) and (self.fresh_plugin is None or registry_entry(text, self.fresh_plugin) is not None)
                if met and not self.checking_plugins():
                    quiet_since = quiet_since or time.monotonic()
                    if time.monotonic() - quiet_since > 1.0:
                        break
                else:
                    quiet_since = None
                if time.monotonic() > deadline:
                    raise HostError(f"Audacity did not register its plug-ins within {self.start_timeout:.0f} s")
                time.sleep(0.2)
            self.log(f"Audacity registered its plug-ins after {time.monotonic() - self.started:.1f} s")
            return text
        finally:
            self.kill()
            shutil.rmtree(self.home, ignore_errors=True)
            self.home = None

    def start(self):
        if not os.path.exists(MOD_SCRIPT_PIPE):
            raise HostError(f"no scripting module at {MOD_SCRIPT_PIPE}")
        self.wait_for_pipes_to_be_free()
        registry = self.cached_registry()
        if registry is None or self.fresh_plugin:
            registry = self.register_plugins(registry)
            self.remove_pipes()
        self.home = tempfile.mkdtemp(prefix="velin-audacity-")
        self.write_config(registry)
        self.launch()
        deadline = self.started + self.start_timeout
        while not (os.path.exists(self.to_name) and os.path.exists(self.from_name)):
            self.check_alive("before its scripting pipe appeared")
            if time.monotonic() > deadline:
                raise HostError("the scripting pipe never appeared (is mod-script-pipe enabled?)")
            time.sleep(0.1)
        time.sleep(0.2)  # both made; the server opens them in turn
        # Read-write opens never block and never see end-of-file while
        # Audacity swaps its ends; a dead process is noticed by polling it.
        self.to_fd = os.open(self.to_name, os.O_RDWR)
        self.from_fd = os.open(self.from_name, os.O_RDWR)
        # Until the main window is up, commands are answered with nothing, so
        # numbered messages are sent until one comes back; then one more, read
        # up to its own answer, so that no late answer is taken for the next.
        answered = False
        while not answered:
            if self.checking_plugins():
                raise HostError("Audacity checked a plug-in while it started, which replaces its scripting pipes")
            self.probe += 1
            self.send(f"Message: Text=velin-ready-{self.probe}")
            try:
                answered = any(l.startswith("velin-ready-") for l in self.receive(timeout=1.0))
            except TimeoutError:
                pass
            if time.monotonic() > deadline:
                raise HostError(f"Audacity did not answer within {self.start_timeout:.0f} s")
        self.probe += 1
        marker = f"velin-ready-{self.probe}"
        self.send(f"Message: Text={marker}")
        while marker not in self.receive(timeout=max(5.0, deadline - time.monotonic())):
            pass
        self.log(f"Audacity ready after {time.monotonic() - self.started:.1f} s")

    def wait_for_pipes_to_be_free(self):
        """The pipes are per user, not per process: one another Audacity has
        open is waited for."""
        deadline = time.monotonic() + self.start_timeout
        while pipe_users(self.to_name, self.from_name):
            if time.monotonic() > deadline:
                raise HostError(f"another process keeps {self.to_name} open (another Audacity running?)")
            time.sleep(1)
        self.remove_pipes()

    def remove_pipes(self):
        """Old pipes are removed, so that only the ones this Audacity makes are waited for."""
        for name in (self.to_name, self.from_name):
            if os.path.exists(name):
                os.unlink(name)

    def check_alive(self, when):
        if self.process.poll() is not None:
            raise HostError(f"Audacity ended {when} (status {self.process.returncode}):\n{self.output_tail()}")

    def output_tail(self):
        try:
            with open(os.path.join(self.home, "audacity.log"), errors="replace") as f:
                lines = [l for l in f.read().splitlines() if "Gdk-CRITICAL" not in l and l.strip()]
            return "\n".join(lines[-30:])
        except OSError:
            return ""

    def registry(self):
        try:
            with open(os.path.join(self.config_dir, "pluginregistry.cfg")) as f:
                return f.read()
        except OSError:
            return ""

    def quit(self, timeout=30.0):
        """Closes the project without saving and exits; True if it quit by itself."""
        if self.process is None or self.process.poll() is not None:
            return False
        # An empty project closes without asking to be saved.
        self.command("SelectAll:", check=False)
        self.command("RemoveTracks:", check=False)
        self.send("Exit:")
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return False
        return True

    def kill(self):
        """Ends the process group (Audacity and its display) if it still runs."""
        if self.process is not None and self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(timeout=10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.process.wait()

    def stop(self):
        self.kill()
        for fd in (self.to_fd, self.from_fd):
            if fd is not None:
                os.close(fd)
        self.to_fd = self.from_fd = None
        if self.registry_cache and self.home and self.process is not None and self.process.returncode == 0:
            text = self.registry()
            if text:
                shutil.copyfile(os.path.join(self.config_dir, "pluginregistry.cfg"), self.registry_cache)
        if self.home and not os.environ.get("VELIN_KEEP_AUDACITY_HOME"):
            shutil.rmtree(self.home, ignore_errors=True)

    # -- the pipe

    def send(self, text):
        os.write(self.to_fd, (text + "\n").encode("utf-8"))

    def receive(self, timeout):
        """Lines up to and including 'BatchCommand finished: ...'. Blank lines
        (the separators between answers, and the empty answers given before
        the window is up) are skipped."""
        deadline = time.monotonic() + timeout
        lines = []
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                text = line.decode("utf-8", errors="replace")
                if not text and not lines:
                    continue
                lines.append(text)
                if text.startswith("BatchCommand finished:"):
                    return lines
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer: " + " | ".join(lines[-5:]))
            ready, _, _ = select.select([self.from_fd], [], [], min(left, 0.5))
            if ready:
                self.buffer += os.read(self.from_fd, 65536)
            else:
                self.check_alive("while a command ran")

    def command(self, text, timeout=60.0, check=True):
        """Runs one scripting command; returns its output lines (without the
        final status line). With check, a failure raises HostError."""
        self.send(text)
        try:
            lines = self.receive(timeout)
        except TimeoutError as e:
            raise HostError(f"'{text}' got no answer in {timeout:.0f} s (a dialog open?): {e}")
        status = lines.pop()
        if check and status != "BatchCommand finished: OK":
            raise HostError(f"'{text}' failed: {status}\n" + "\n".join(lines))
        return lines
