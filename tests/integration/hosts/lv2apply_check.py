#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""lilv's lv2apply runs the LV2 on a file, one frame per run() call, with
control values from its command line and no host features at all. Each
named setting and each factory preset (its port values read from the bundle,
as lv2apply cannot load presets) is applied so, and the output compared with
the renderer's for the same settings, latency kept, one-sample blocks.

  lv2apply_check.py --plugin velin --bundle BUNDLE.lv2 --renderer velin-gate-render
  lv2apply_check.py --plugin lsp            # the system's LSP gate, no reference"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostcheck as hc  # noqa: E402

TOLERANCE = 1e-5


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", default="velin")
    parser.add_argument("--bundle")
    parser.add_argument("--renderer")
    opts = parser.parse_args()
    plugin = hc.plugin(opts.plugin)
    for tool in ("lv2apply", "serdi"):
        if not shutil.which(tool):
            hc.skip("%s is not installed (scripts/setup.sh installs it)" % tool)

    with hc.scratch("velin-lv2apply-") as work:
        env = hc.fresh_home(work)
        env["LV2_PATH"] = hc.lv2_path(opts.bundle, work, plugin)
        source = hc.test_signal()
        source_wav = os.path.join(work, "source.wav")
        hc.write_wav(source_wav, source)

        runs = [("setting '%s'" % name, values, values) for name, values in plugin["cases"].items()]
        for uri, label in plugin["presets"]:
            values = hc.preset_values(env["LV2_PATH"], uri)
            hc.note("preset %s: %s" % (label, " ".join("%s=%g" % kv for kv in sorted(values.items()))))
            runs.append(("preset '%s'" % label, values, label))

        for i, (what, values, reference_settings) in enumerate(runs):
            out_wav = os.path.join(work, "lv2apply-%d.wav" % i)
            args = ["lv2apply", "-i", source_wav, "-o", out_wav]
            for symbol, value in values.items():
                args += ["-c", symbol, repr(float(value))]
            args.append(plugin["uri"])
            result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=120)
            if result.returncode != 0 or not os.path.isfile(out_wav):
                hc.fail("lv2apply failed on %s (exit %d): %s\n%s%s"
                        % (what, result.returncode, " ".join(args), result.stdout, result.stderr))
            rate, output = hc.read_wav(out_wav)
            if rate != hc.RATE:
                hc.fail("%s: lv2apply wrote %d Hz" % (what, rate))

            if opts.renderer and plugin["render"]:
                reference = hc.render(opts.renderer, source_wav, os.path.join(work, "render-%d.wav" % i),
                                      reference_settings, plugin, extra=["--keep-latency", "--block", "1"])
                # from the first sample: values set before activation hold from it
                hc.compare(output, reference, TOLERANCE, "lv2apply, " + what)
            elif values.get(plugin["bypass"], 1) < 0.5:
                hc.check_unchanged(output, source, "lv2apply, " + what)
            else:
                hc.check_gate_acted(output, source, "lv2apply, " + what)
    hc.note("lv2apply: %d runs checked" % len(runs))


if __name__ == "__main__":
    main()
