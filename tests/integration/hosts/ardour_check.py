#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Ardour 7, headless (ardour7-lua on the Dummy backend), with the plug-in on
a track:

  1. a session is made and a stereo take recorded; the take's files are then
     overwritten with the test signal (ardour7-lua cannot import a file);
  2. a fresh process inserts the plug-in, reads its controls, sets some,
     exports the master bus and saves;
  3. another fresh process loads the session, reads the controls again,
     exports again, lists the presets and loads each one, exporting each.

The exports are compared with the renderer's output for the same settings
(latency removed: Ardour compensates it), the values read with those set.
ardour7-lua may abort in its teardown after its work is done, so each step
is judged by what it wrote, not by its exit code.

  ardour_check.py --plugin velin --format lv2 --bundle B.lv2 --renderer R
  ardour_check.py --plugin velin --format vst3 --bundle B.vst3 --vst3-presets DIR --renderer R [--presets-only]
  ardour_check.py --plugin lsp --format lv2"""

import argparse
import os
import shutil
import subprocess
import sys
import time
import uuid
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostcheck as hc  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ARDOUR_LIB = "/usr/lib/ardour7"
TOLERANCE = 1e-5
LEAD = 8192           # the transport fades in over the first 4,096 samples
BUFFER = 512
PRESETS_A_RUN = 1
ATTEMPTS = 4

# The export's format: Ardour's own 32-bit float WAV format, without dither,
# with its id and name made ours and no broadcast chunk.
ARDOUR_FLOAT_FORMAT = "/usr/share/ardour7/export/BWAV 32float Export.format"


def float_export_format(fid):
    if not os.path.isfile(ARDOUR_FLOAT_FORMAT):
        hc.fail("Ardour's float WAV export format is missing: %s" % ARDOUR_FLOAT_FORMAT)
    tree = ET.parse(ARDOUR_FLOAT_FORMAT)
    root = tree.getroot()
    root.set("id", fid)
    root.set("name", "Check float")
    for option in root.iter("Option"):
        if option.get("name") == "broadcast-info":
            option.set("value", "false")
        elif option.get("name") == "dithering" and option.get("value") != "D_None":
            hc.fail("Ardour's float WAV export format dithers: %s" % ARDOUR_FLOAT_FORMAT)
    return tree

EXPORT_PRESET = """<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="{pid}" name="Check float">
  <ExportFormat id="{fid}"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
"""


def lua_value(v):
    if isinstance(v, str):
        return '"%s"' % v.replace("\\", "\\\\").replace('"', '\\"')
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, (int, float)):
        return repr(v)
    if isinstance(v, dict):
        return "{" + ", ".join("%s = %s" % (k, lua_value(x)) for k, x in v.items()) + "}"
    return "{" + ", ".join(lua_value(x) for x in v) + "}"


class Ardour:
    def __init__(self, work, env, timeout):
        self.work, self.env, self.timeout = work, env, timeout
        self.dir = os.path.join(work, "session")
        self.exports = os.path.join(work, "exports")
        self.format_id = str(uuid.uuid4())
        export_config = os.path.join(env["HOME"], ".config", "ardour7", "export")
        os.makedirs(export_config, exist_ok=True)
        fid = str(uuid.uuid4())
        float_export_format(fid).write(os.path.join(export_config, "check.format"), encoding="UTF-8",
                                       xml_declaration=True)
        with open(os.path.join(export_config, "check.preset"), "w") as f:
            f.write(EXPORT_PRESET.format(pid=self.format_id, fid=fid))

    def step(self, step, kind=None, **settings):
        """Runs one step in a fresh ardour7-lua. A run that dies of a signal
        before it is done runs again on the session as it was, three times at most:
        Ardour's headless session corrupts its heap now and then (seen with
        other plug-ins too), mostly in its teardown, after the work. A Lua
        error or a hang (the timeout) fails at once."""
        results = os.path.join(self.work, "%s.results" % step)
        cfg = dict(step=kind or step, dir=self.dir, name="check", rate=hc.RATE, buffer_size=BUFFER, results=results,
                   export_dir=self.exports, export_format=self.format_id, seconds=2, plugin_type="LV2",
                   plugin_id="", set=[], presets=[], preset_base=0, first=False, bypass=False)
        cfg.update(settings)
        cfg_path = os.path.join(self.work, "%s.cfg.lua" % step)
        with open(cfg_path, "w") as f:
            f.write("return " + lua_value(cfg) + "\n")
        before = self.dir + ".before-" + step
        if os.path.isdir(self.dir):
            shutil.copytree(self.dir, before, symlinks=True)
        for attempt in range(1, ATTEMPTS + 1):
            if attempt > 1:
                shutil.rmtree(self.dir, ignore_errors=True)
                if os.path.isdir(before):
                    shutil.copytree(before, self.dir, symlinks=True)
            if os.path.exists(results):
                os.remove(results)
            log = os.path.join(self.work, "%s-%d.log" % (step, attempt))
            started = time.monotonic()
            with open(log, "w") as f:
                try:
                    code = subprocess.run(["ardour7-lua", os.path.join(HERE, "ardour_session.lua"), cfg_path],
                                          env=self.env, stdout=f, stderr=subprocess.STDOUT,
                                          stdin=subprocess.DEVNULL, timeout=self.timeout).returncode
                except subprocess.TimeoutExpired:
                    code = "timeout"
            lines = open(results).read().splitlines() if os.path.exists(results) else []
            hc.note("ardour step '%s': %.1f s, exit %s" % (step, time.monotonic() - started, code))
            errors = [l for l in lines if l.startswith("error ")]
            if "done " + cfg["step"] in lines and not errors:
                return lines
            if errors or code == "timeout" or code >= 0:
                break
            hc.note("ardour7-lua died of signal %d before the step was done; running it again" % -code)
        with open(log) as f:
            tail = f.read()[-4000:]
        hc.fail("Ardour's '%s' step did not finish (exit %s): %s\n--- log ---\n%s"
                % (step, code, "; ".join(errors) or "no 'done'", tail))

    def export(self, name):
        path = os.path.join(self.exports, name + ".wav")
        if not os.path.isfile(path):
            hc.fail("Ardour wrote no export %s (%s)" % (path, os.listdir(self.exports) if os.path.isdir(self.exports)
                                                          else "no export folder"))
        rate, channels = hc.read_wav(path)
        if rate != hc.RATE or len(channels) != 2:
            hc.fail("the export %s is %d Hz, %d channels" % (name, rate, len(channels)))
        return channels

    def replace_take(self, signal):
        """Overwrites the recorded take's files with the signal, sample for
        sample, keeping each file's own header. Returns the take's length."""
        root = ET.parse(os.path.join(self.dir, "check.ardour")).getroot()
        sources = {s.get("id"): s.get("name") for s in root.iter("Source")}
        region = next((r for p in root.iter("Playlist") for r in p.iter("Region")), None)
        if region is None:
            hc.fail("the recorded session has no region")
        names = [sources[region.get("source-%d" % c)] for c in range(2)]
        frames = None
        for channel, name in enumerate(names):
            path = next((os.path.join(d, name) for d, _, files in os.walk(os.path.join(self.dir, "interchange"))
                         if name in files), None)
            if not path:
                hc.fail("the take's file %s is missing" % name)
            with open(path, "r+b") as f:
                blob = f.read()
                at = blob.find(b"data")
                size = int.from_bytes(blob[at + 4:at + 8], "little")
                if blob[20:22] != b"\x03\x00" or blob[34:36] != b"\x20\x00":
                    hc.fail("the take %s is not 32-bit float" % name)
                n = size // 4
                frames = n if frames is None else min(frames, n)
                samples = (signal[channel] + [0.0] * n)[:n]
                f.seek(at + 8)
                f.write(hc.struct.pack("<%df" % n, *samples))
        return frames


def parse_params(lines, tag):
    """{label: (value, lower, upper)} of one dump."""
    params = {}
    for line in lines:
        if line.startswith("param %s\t" % tag):
            _, _, label, value, lower, upper = line.split("\t")
            params[label] = (float(value), float(lower), float(upper))
    if not params:
        hc.fail("Ardour reported no controls for '%s'" % tag)
    return params


def lv2_names(lv2_folder, uri, env):
    """symbol -> port name, as lv2info reads the bundle (Ardour labels LV2
    controls by name)."""
    out = subprocess.run(["lv2info", uri], env=dict(env, LV2_PATH=lv2_folder), capture_output=True, text=True,
                         timeout=60).stdout
    names, symbol = {}, None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Symbol:"):
            symbol = line.split(":", 1)[1].strip()
        elif line.startswith("Name:") and symbol:
            names[symbol] = line.split(":", 1)[1].strip()
            symbol = None
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", default="velin")
    parser.add_argument("--format", choices=["lv2", "vst3"], default="lv2")
    parser.add_argument("--bundle")
    parser.add_argument("--vst3-presets")
    parser.add_argument("--renderer")
    parser.add_argument("--presets-only", action="store_true")
    parser.add_argument("--step-timeout", type=float, default=90.0, help="seconds for one ardour7-lua run")
    opts = parser.parse_args()
    plugin = hc.plugin(opts.plugin)
    for tool in ("ardour7-lua", "serdi", "lv2info"):
        if not shutil.which(tool):
            hc.skip("%s is not installed (scripts/setup.sh installs it)" % tool)
    reference = opts.renderer if plugin["render"] else None

    with hc.scratch("velin-ardour-") as work:
        env = hc.fresh_home(work)
        if opts.format == "lv2":
            env["LV2_PATH"] = hc.lv2_path(opts.bundle, work, plugin)
            names = lv2_names(env["LV2_PATH"], plugin["uri"], env)
            plugin_type, plugin_id = "LV2", plugin["uri"]
            enabled_symbol = plugin["bypass"]
        else:
            names = dict(plugin["vst3_names"], enabled=plugin["vst3_names"]["bypass"])
            plugin_type, plugin_id = "VST3", plugin["label"]
            enabled_symbol = plugin["bypass"]
            install_vst3(opts.bundle, opts.vst3_presets, plugin, env)
            # no LV2 to look through: the system's take seconds to read
            env["LV2_PATH"] = os.path.join(work, "no-lv2")
            os.makedirs(env["LV2_PATH"])
        label_of = lambda symbol: "#enabled" if symbol == enabled_symbol else names[symbol]  # noqa: E731

        ardour = Ardour(work, env, opts.step_timeout)
        ardour.step("record")
        signal = hc.test_signal(lead=LEAD)
        frames = ardour.replace_take(signal)
        if frames < len(signal[0]):
            hc.fail("the take is %d frames, shorter than the signal's %d" % (frames, len(signal[0])))
        source = [(c + [0.0] * frames)[:frames] for c in signal]
        source_wav = os.path.join(work, "source.wav")
        hc.write_wav(source_wav, source)
        hc.note("take: %d frames" % frames)

        case_name, case = ("none", {}) if opts.presets_only else next(iter(plugin["cases"].items()))
        if opts.format == "lv2":
            to_set = [[label_of(s), float(v)] for s, v in case.items()]
        else:
            to_set = [[label_of(s), hc.vst3_normalised(plugin, s, v) if s != enabled_symbol else float(v)]
                      for s, v in case.items()]
        lines = ardour.step("insert", plugin_type=plugin_type, plugin_id=plugin_id, set=to_set)
        inserted = parse_params(lines, "inserted")
        hc.note("Ardour shows %d controls: %s" % (len(inserted), ", ".join(sorted(inserted))))
        if plugin["controls"] is not None:
            # lv2:enabled is a control and Ardour's switch for the insert too;
            # the VST3's bypass is a parameter beside the insert's switch
            expected = sorted([names[s] for s in plugin["controls"] if s in names] + ["#enabled"])
            if sorted(inserted) != expected:
                hc.fail("Ardour shows the controls %s, expected %s" % (sorted(inserted), expected))
        after_set = parse_params(lines, "set")
        for label, value in to_set:
            got = after_set[label][0]
            if abs(got - value) > 1e-4 * max(1.0, abs(value)):
                hc.fail("Ardour reads %s back as %g after setting %g" % (label, got, value))
        hc.note("setting '%s': %d values set and read back" % (case_name, len(to_set)))

        presets = plugin["presets"]
        if opts.format == "vst3":
            # the .vstpreset files: every factory preset but the defaults
            presets = [p for p in presets if p[1] in plugin["vst3_presets"]] if opts.presets_only else []
        # A fresh process for every preset: each ardour7-lua run risks the
        # heap corruption above, the more so the longer it runs and the more
        # often the plug-in's latency changes (a preset's lookahead).
        chunks = [presets[i:i + PRESETS_A_RUN] for i in range(0, len(presets), PRESETS_A_RUN)]
        lines = ardour.step("reload", first=True, bypass=not chunks)
        for k, chunk in enumerate(chunks):
            lines += ardour.step("presets-%d" % k, kind="reload", presets=[label for _, label in chunk],
                                 preset_base=k * PRESETS_A_RUN, bypass=k == len(chunks) - 1)
        reloaded = parse_params(lines, "reloaded")
        changed = ["%s: %g -> %g" % (k, after_set[k][0], reloaded.get(k, (float("nan"),))[0])
                   for k in after_set if k not in reloaded or abs(reloaded[k][0] - after_set[k][0]) > 1e-6]
        if changed:
            hc.fail("the reloaded session reads other values: " + "; ".join(changed))
        hc.note("reloaded session: all %d values as saved" % len(reloaded))

        exported_set, exported_reloaded = ardour.export("set"), ardour.export("reloaded")
        check_audio(exported_set, source, source_wav, case, plugin, reference, work, "Ardour, setting '%s'" % case_name)
        check_audio(exported_reloaded, source, source_wav, case, plugin, reference, work,
                    "Ardour, setting '%s' after the reload" % case_name)

        listed = [l.split("\t") for l in lines if l.startswith("preset\t")]
        if opts.format == "lv2":
            wrong = [p for p, (uri, label) in zip(listed, presets) if p[1:3] != [uri, label]]
            if len(listed) != len(presets) or wrong:
                hc.fail("Ardour's presets by label are %s, expected %s" % (listed, presets))
        for i, (uri, label) in enumerate(presets, 1):
            if opts.format == "lv2":
                expected = hc.preset_values(env["LV2_PATH"], uri)
                read = parse_params(lines, "preset:" + label)
                wrong = ["%s: %g, expected %g" % (s, read[label_of(s)][0], v) for s, v in expected.items()
                         if label_of(s) in read and abs(read[label_of(s)][0] - v) > 1e-4 * max(1.0, abs(v))]
                if wrong:
                    hc.fail("after loading the preset %s Ardour reads %s" % (label, "; ".join(wrong)))
                settings = expected
            else:
                settings = {}
            check_audio(ardour.export("preset-%d" % i), source, source_wav, label if plugin["render"] else settings,
                        plugin, reference, work, "Ardour, preset '%s'" % label)
        hc.note("Ardour: %d presets loaded and checked" % len(presets))

        bypassed = parse_params(lines, "bypassed")
        if opts.format == "lv2" and bypassed[names[enabled_symbol]][0] != 0.0:
            hc.fail("Ardour's bypass left the plug-in's %s control at %g"
                    % (names[enabled_symbol], bypassed[names[enabled_symbol]][0]))
        hc.compare(ardour.export("bypassed"), source, TOLERANCE, "Ardour, the insert switched off, against the input")


def check_audio(output, source, source_wav, settings, plugin, renderer, work, what):
    if renderer:
        reference = hc.render(renderer, source_wav, os.path.join(work, "reference.wav"), settings, plugin,
                              extra=["--block", str(BUFFER)])
        hc.compare(output, reference, TOLERANCE, what)
    elif isinstance(settings, dict) and settings.get(plugin["bypass"], 1) < 0.5:
        hc.check_unchanged(output, source, what)
    else:
        hc.check_gate_acted(output, source, what, lead=LEAD)


def install_vst3(bundle, presets, plugin, env):
    """The bundle and its factory presets under the throw-away HOME, where
    Ardour looks, then Ardour's own scanner run on it so that its cache is
    fresh (the cache compares whole seconds: a bundle copied in the same
    second as the scan counts as stale)."""
    home = env["HOME"]
    target = os.path.join(home, ".vst3", os.path.basename(os.path.normpath(bundle)))
    shutil.copytree(bundle, target, symlinks=True)
    if presets:
        shutil.copytree(presets, os.path.join(home, ".vst3", "presets", plugin["vendor"], plugin["label"]))
    time.sleep(1.1)
    scan_env = dict(env, LD_LIBRARY_PATH=ARDOUR_LIB + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH")
                                                      else ""))
    result = subprocess.run([os.path.join(ARDOUR_LIB, "ardour-vst3-scanner"), "-f", target], env=scan_env,
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        hc.fail("Ardour's VST3 scanner failed on %s (%d):\n%s%s" % (target, result.returncode, result.stdout,
                                                                     result.stderr))


if __name__ == "__main__":
    main()
