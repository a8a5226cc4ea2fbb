#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An LV2 plug-in applied in Audacity matches the same plug-in applied by
lv2apply (lilv's own host) with the same control values, and, with
--renderer, the offline renderer's output for the same settings.

Audacity imports a stereo test signal, applies the effect through its
scripting pipe and exports 32-bit float WAV. The same values go to lv2apply;
the two outputs must agree sample for sample within --tolerance, and must
differ from the input, so that an effect that was never applied cannot pass.

Audacity 3.2 takes an LV2 effect's values from a scripting command only as a
factory preset ("Use_Preset"): values given as parameters are ignored and the
defaults used. So --preset applies one of the plug-in's own presets, and
--set values are written as a preset in a bundle of their own, on LV2_PATH.

Exit status 0 pass, 1 fail, 77 skipped (no Audacity, lv2apply or display).
"""

import argparse
import math
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import audacity_host as host  # noqa: E402
import hostcheck  # noqa: E402  (the host checks' plug-in table and renders)
from hostcheck import read_wav, write_wav  # noqa: E402  (the host checks' WAV files)

SKIP = 77


def test_signal(rate, seconds):
    """Loud tone bursts between quiet noise, left and right different: a gate
    has something to open for and something to close on."""
    frames = int(rate * seconds)
    seed = 12345
    left, right = [], []
    for n in range(frames):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        noise = (seed / 0x3FFFFFFF - 1.0) * 0.003
        loud = (n // (rate // 4)) % 2 == 0
        t = n / rate
        left.append(0.5 * math.sin(2 * math.pi * 440 * t) if loud else noise)
        right.append(0.4 * math.sin(2 * math.pi * 660 * t) if loud else -noise)
    return [left, right]


def parse_values(pairs):
    values = {}
    for pair in pairs:
        symbol, sep, value = pair.partition("=")
        if not sep:
            raise SystemExit(f"--set wants SYMBOL=VALUE, got {pair}")
        values[symbol.strip()] = float(value)
    return values


def effect_id(app, plugin):
    """The scripting id Audacity gives the effect: its name in CamelCase
    (Audacity's "squashed" name), if Audacity knows a command of that id.
    (GetInfo would list it too, but builds every effect on the system.)"""
    command_id = "".join(word[:1].upper() + word[1:].lower() for word in plugin["name"].split())
    lines = app.command(f"Help: Command={command_id}", check=False)
    known = any(f'"id":"{command_id}"' in line for line in lines)
    return command_id if known else None


def compare(reference, result):
    """The largest difference between two outputs, channel by channel."""
    if len(reference) != len(result):
        return math.inf, f"{len(result)} channels, expected {len(reference)}"
    worst = 0.0
    for ref, got in zip(reference, result):
        if len(ref) != len(got):
            return math.inf, f"{len(got)} frames, expected {len(ref)}"
        worst = max(worst, max(abs(a - b) for a, b in zip(ref, got)))
    return worst, ""


def render_reference(args, source, target, settings):
    """The renderer's output for the same preset or control values, its
    latency kept as Audacity keeps it, and values holding from the first
    sample as they do in Audacity."""
    plugin = next(p for p in hostcheck.PLUGINS.values() if p["uri"] == args.uri and p["render"])
    rendered = hostcheck.render(args.renderer, source, target, args.preset or settings, plugin,
                                extra=["--keep-latency", "--block", "1"])
    # The renderer adds the latency's tail; Audacity keeps the track's length.
    frames = len(read_wav(source)[1][0])
    return [channel[:frames] for channel in rendered]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--uri", required=True, help="the plug-in's URI")
    parser.add_argument("--lv2-path", help="folders holding the bundle (LV2_PATH); the system ones are added")
    parser.add_argument("--set", action="append", default=[], metavar="SYMBOL=VALUE",
                        help="a control value by port symbol; the rest keep their defaults")
    parser.add_argument("--preset", help="apply this factory preset (its label) instead of values")
    parser.add_argument("--tolerance", type=float, default=1e-5, help="largest allowed sample difference")
    parser.add_argument("--min-change", type=float, default=0.01,
                        help="the effect must change some sample of the input by at least this much")
    parser.add_argument("--seconds", type=float, default=2.0)
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--registry-cache", help="keep Audacity's plug-in registry here between runs")
    parser.add_argument("--keep", help="copy input, reference and result WAVs into this folder")
    parser.add_argument("--renderer", help="also compare with this renderer's output for the same settings "
                                           "(a plug-in of the host checks' table)")
    parser.add_argument("--skip-if-missing", action="store_true",
                        help="skip (77), not fail, when the plug-in is not installed (another project's)")
    args = parser.parse_args()

    missing = [tool for tool in ("audacity", "xvfb-run", "lv2apply", "lv2info") if not shutil.which(tool)]
    if args.preset and not shutil.which("serdi"):
        missing.append("serdi")
    if missing or not os.path.exists(host.MOD_SCRIPT_PIPE):
        print(f"skipped: not installed: {' '.join(missing) or host.MOD_SCRIPT_PIPE}")
        return SKIP

    begun = time.monotonic()
    log = lambda message: print(f"[{time.monotonic() - begun:5.1f} s] {message}", flush=True)  # noqa: E731

    try:
        plugin = host.describe_plugin(args.uri, args.lv2_path)
    except host.HostError as e:
        if args.skip_if_missing:
            print(f"skipped: {e}")
            return SKIP
        raise
    controls = host.input_controls(plugin)
    by_symbol = {p["symbol"]: p for p in controls}
    values = parse_values(args.set)
    if args.preset and values:
        # Audacity takes one preset per command, and values only as a preset.
        raise SystemExit("--preset and --set cannot be combined")
    if args.preset:
        presets = host.factory_presets(plugin, args.lv2_path)
        if args.preset not in presets:
            print(f"FAIL: {plugin['name']} has no preset '{args.preset}' (has: {', '.join(presets) or 'none'})")
            return 1
        # Presets may also store output ports; only the inputs are settings.
        values = {k: v for k, v in presets[args.preset].items() if k in by_symbol}
    unknown = sorted(set(values) - set(by_symbol))
    if unknown:
        print(f"FAIL: {plugin['name']} has no input controls {', '.join(unknown)}")
        return 1
    # Every input control is set, the unnamed ones to their defaults, so that
    # both hosts start from the same values whatever they keep from before.
    settings = {p["symbol"]: values.get(p["symbol"], p.get("default", p.get("minimum", 0.0))) for p in controls}
    for p in controls:
        if settings[p["symbol"]] < p.get("minimum", -math.inf) or settings[p["symbol"]] > p.get("maximum", math.inf):
            print(f"FAIL: {p['symbol']}={settings[p['symbol']]} is outside {p.get('minimum')}..{p.get('maximum')}")
            return 1

    work = tempfile.mkdtemp(prefix="velin-lv2-audacity-")
    try:
        source = os.path.join(work, "input.wav")
        reference_path = os.path.join(work, "lv2apply.wav")
        result_path = os.path.join(work, "audacity.wav")
        signal_in = test_signal(args.rate, args.seconds)
        write_wav(source, signal_in, args.rate)
        host.lv2apply(args.uri, settings, source, reference_path, args.lv2_path)
        log(f"lv2apply: {plugin['name']} with {len(settings)} control values")

        if args.preset:
            label, audacity_lv2_path = args.preset, args.lv2_path
        else:
            label = f"Velin harness {os.getpid()}"
            host.write_value_preset(os.path.join(work, "lv2"), plugin, settings, label)
            audacity_lv2_path = os.pathsep.join(filter(None, [os.path.join(work, "lv2"), args.lv2_path]))

        with host.Audacity(lv2_path=audacity_lv2_path, registry_cache=args.registry_cache,
                           fresh_plugin=args.uri, log=log) as app:
            entry = host.registry_entry(app.registry(), args.uri)
            command_id = effect_id(app, plugin)
            if command_id is None:
                state = ("not in its plug-in registry" if entry is None else
                         f"registered with Valid={entry.get('Valid')} Enabled={entry.get('Enabled')}")
                print(f"FAIL: Audacity offers no effect named '{plugin['name']}'; the plug-in is {state}")
                print(app.output_tail())
                return 1
            log(f"Audacity offers it as '{command_id}'")

            app.command(f"Import2: Filename={host.quote(source)}")
            app.command("SelectAll:")
            app.command(f"{command_id}: Use_Preset={host.quote('Factory Preset:' + label)}", timeout=120)
            log("effect applied")
            app.command(f"Export2: Filename={host.quote(result_path)} NumChannels=2", timeout=120)
            clean = app.quit()
            log("Audacity quit" if clean else "Audacity had to be stopped")

        rate, result = read_wav(result_path)
        _, reference = read_wav(reference_path)
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for path in (source, reference_path, result_path):
                shutil.copy(path, args.keep)
        if rate != args.rate:
            print(f"FAIL: Audacity exported at {rate} Hz, expected {args.rate}")
            return 1
        change, _ = compare(signal_in, result)
        worst, problem = compare(reference, result)
        print(f"largest difference from lv2apply {worst:.3g} (allowed {args.tolerance:g}); "
              f"largest change of the input {change:.3g}")
        if problem or worst > args.tolerance:
            print(f"FAIL: Audacity's output differs from lv2apply's {problem}")
            return 1
        if change < args.min_change:
            print("FAIL: the output is the input: the effect was not applied")
            return 1
        if args.renderer:
            rendered = render_reference(args, source, os.path.join(work, "render.wav"), settings)
            worst, problem = compare(rendered, result)
            print(f"largest difference from the renderer {worst:.3g} (allowed {args.tolerance:g})")
            if problem or worst > args.tolerance:
                print(f"FAIL: Audacity's output differs from the renderer's {problem}")
                return 1
        if not clean:
            print("FAIL: Audacity did not quit when asked")
            return 1
        log("pass")
        return 0
    except host.HostError as e:
        print(f"FAIL: {e}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except host.HostError as e:
        print(f"FAIL: {e}")
        sys.exit(1)
