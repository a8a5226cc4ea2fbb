# SPDX-License-Identifier: GPL-3.0-or-later
"""What the host checks share: the plug-ins they can run on, the test
signal, WAV files in and out, preset values read from the bundles, a
throw-away HOME, and the comparison with the reference render.

Standard library only (numpy is not on every machine that runs these)."""

import contextlib
import math
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

RATE = 48000

# ---------------------------------------------------------------------------
# The plug-ins under test. A check picks one by name (--plugin); everything a
# check needs to know about it is here, so another plug-in is a new entry.
#
#   uri, label      the LV2 URI and the name hosts show
#   controls        input control symbols, in port order, as the LV2 has them
#   bypass          the lv2:enabled symbol (hosts treat it as their bypass)
#   cases           named settings: {symbol: value}; the rest stay at defaults
#   presets         factory presets: (uri, label)
#   render          turns {symbol: value} or a preset label into the reference
#                   renderer's arguments; None: no reference, the checks then
#                   only see that the plug-in acted on the signal
#   dev_presets     presets the test writes itself into a bundle of its own
#                   (for a plug-in that ships none), {label: {symbol: value}}
# ---------------------------------------------------------------------------

VELIN_URI = "https://velin.audio/plugins/velin-gate"
VELIN_MODES = ["Gate", "Expander", "Auto"]
VELIN_LOOKAHEADS = ["Off", "1 ms", "2.5 ms", "5 ms"]
VELIN_PRESETS = [("default", "Default"), ("vocal", "Vocal"), ("kick", "Kick"), ("snare", "Snare"),
                 ("guitar-amp", "Guitar Amp"), ("podcast", "Podcast")]


def _velin_render_args(settings):
    """Renderer arguments for port values, or for a preset label."""
    if isinstance(settings, str):
        return [] if settings == "Default" else ["--preset", settings]
    args = []
    for symbol, value in settings.items():
        if symbol == "enabled":
            text = "Off" if value >= 0.5 else "On"
            args += ["--set", "bypass=" + text]
            continue
        if symbol == "mode":
            text = VELIN_MODES[int(value)]
        elif symbol == "lookahead":
            text = VELIN_LOOKAHEADS[int(value)]
        elif symbol in ("sclisten", "delta"):
            text = "On" if value >= 0.5 else "Off"
        else:
            text = repr(float(value))
        args += ["--set", symbol + "=" + text]
    return args


PLUGINS = {
    "velin": {
        "uri": VELIN_URI,
        "label": "Velin Gate",
        "controls": ["threshold", "attack", "hold", "release", "range", "schpf", "mode", "enabled",
                     "lookahead", "sclisten", "delta", "autostrength"],
        "bypass": "enabled",
        "cases": {
            # every control away from its default, lookahead on (so latency shows)
            "edited": {"threshold": -30.0, "attack": 3.0, "hold": 20.0, "release": 80.0, "range": 40.0,
                       "schpf": 120.0, "mode": 1, "lookahead": 2, "autostrength": 70.0},
            "auto": {"threshold": -50.0, "mode": 2, "autostrength": 30.0, "lookahead": 3},
            "bypassed": {"enabled": 0, "threshold": -20.0},
        },
        "presets": [(VELIN_URI + "/presets/" + slug, label) for slug, label in VELIN_PRESETS],
        "render": _velin_render_args,
        "dev_presets": {},
        "vendor": "Velin Audio",
        "vst3_presets": ["Vocal", "Kick", "Snare", "Guitar Amp", "Podcast"],
        # the VST3's parameter names (its bypass is Ardour's switch for the insert)
        "vst3_names": {"threshold": "Threshold", "attack": "Attack", "hold": "Hold", "release": "Release",
                       "range": "Range", "schpf": "SC Filter", "mode": "Mode", "lookahead": "Lookahead",
                       "sclisten": "SC Listen", "delta": "Delta", "autostrength": "Auto Strength",
                       "bypass": "Bypass"},
        # VST3 hosts see normalised values: (min, max, skew) of the numbers,
        # the count of each choice's options; the rest are switches
        "vst3_ranges": {"threshold": (-80.0, 0.0, 1.0), "attack": (0.01, 100.0, 0.2312314),
                        "hold": (0.0, 500.0, 0.43067655), "release": (5.0, 1000.0, 0.35988784),
                        "range": (0.0, 80.0, 1.0), "schpf": (20.0, 1000.0, 0.34313908),
                        "autostrength": (0.0, 100.0, 1.0), "mode": 3, "lookahead": 4},
    },
    # Another gate with control ports, that every host here is known to run:
    # the harness is tried on it first.
    "lsp": {
        "uri": "http://lsp-plug.in/plugins/lv2/gate_stereo",
        "label": "LSP Gate Stereo",
        "controls": None,  # many; the checks use only those named below
        "bypass": "enabled",
        "cases": {
            "edited": {"gt": 0.1, "at": 5.0, "rt": 80.0, "gr": 0.01},
            "bypassed": {"enabled": 0},
        },
        "presets": [("urn:velin-test:lsp-preset:tight", "Tight"), ("urn:velin-test:lsp-preset:loose", "Loose")],
        "render": None,
        "dev_presets": {
            "Tight": {"gt": 0.2, "at": 1.0, "rt": 30.0, "gr": 0.001},
            "Loose": {"gt": 0.05, "at": 20.0, "rt": 100.0, "gr": 0.1},
        },
    },
}


def plugin(name):
    try:
        return PLUGINS[name]
    except KeyError:
        fail("unknown plug-in '%s' (known: %s)" % (name, ", ".join(PLUGINS)))


# ---------------------------------------------------------------------------
# Outcome
# ---------------------------------------------------------------------------

def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def skip(message):
    print("skipped: " + message, flush=True)
    sys.exit(77)


def note(message):
    print(message, flush=True)


# ---------------------------------------------------------------------------
# The test signal: stereo bursts over quiet noise, different on each side, so
# a gate opens and closes several times and a swapped channel shows.
# ---------------------------------------------------------------------------

def test_signal(seconds=1.0, lead=0):
    """Two lists of floats. `lead` samples of silence come first."""
    n = int(seconds * RATE)
    state = 12345
    left, right = [0.0] * (lead + n), [0.0] * (lead + n)
    bursts = [(0.05, 0.20, 440.0, 0.5), (0.30, 0.40, 1000.0, 0.3), (0.50, 0.65, 220.0, 0.7)]
    for i in range(n):
        t = i / RATE
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        noise = (state / 0x7FFFFFFF - 0.5) * 0.002  # about -60 dBFS
        l = r = noise
        for start, end, freq, amp in bursts:
            if start <= t < end:
                edge = min(1.0, (t - start) * 200.0, (end - t) * 200.0)
                l += amp * edge * math.sin(2.0 * math.pi * freq * t)
                r += 0.8 * amp * edge * math.sin(2.0 * math.pi * freq * 1.5 * t)
        left[lead + i], right[lead + i] = l, r
    return [left, right]


# ---------------------------------------------------------------------------
# WAV files (32-bit float written; PCM and float read)
# ---------------------------------------------------------------------------

def write_wav(path, channels, rate=RATE):
    frames = len(channels[0])
    nch = len(channels)
    data = bytearray()
    pack = struct.Struct("<%df" % nch).pack
    for i in range(frames):
        data += pack(*(c[i] for c in channels))
    fmt = struct.pack("<HHIIHH", 3, nch, rate, rate * nch * 4, nch * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """(rate, [channel lists of floats])"""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        fail("%s is not a WAV file" % path)
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        cid, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = body
        elif cid == b"data":
            data = body
        pos += 8 + size + (size & 1)
    if fmt is None or data is None:
        fail("%s has no fmt or data chunk" % path)
    tag, nch, rate, _, align, bits = struct.unpack("<HHIIHH", fmt[:16])
    if tag == 0xFFFE:
        tag = struct.unpack("<H", fmt[24:26])[0]
    width = bits // 8
    frames = len(data) // align
    if tag == 3 and bits in (32, 64):
        values = struct.unpack("<%d%s" % (frames * nch, "f" if bits == 32 else "d"), data[:frames * align])
    elif tag == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % (frames * nch), data[:frames * align])]
    elif tag == 1 and bits in (24, 32):
        scale = float(1 << (bits - 1))
        values = []
        for i in range(frames * nch):
            chunk = data[i * width:(i + 1) * width]
            values.append(int.from_bytes(chunk, "little", signed=True) / scale)
    else:
        fail("%s: unsupported WAV sample format (tag %d, %d bits)" % (path, tag, bits))
    return rate, [list(values[c::nch]) for c in range(nch)]


def rms(samples):
    return math.sqrt(sum(x * x for x in samples) / max(1, len(samples)))


def compare(actual, reference, tolerance, what):
    """Sample-wise comparison of two channel lists, from the first sample."""
    if len(actual) != len(reference):
        fail("%s: %d channels, the reference has %d" % (what, len(actual), len(reference)))
    worst, where, compared = 0.0, None, 0
    for ch, (a, r) in enumerate(zip(actual, reference)):
        n = min(len(a), len(r))
        if n < 0.9 * len(r) - 8192:
            fail("%s: channel %d has %d samples to compare, the reference %d" % (what, ch, n, len(r)))
        compared = n
        for i in range(n):
            d = abs(a[i] - r[i])
            if math.isnan(d):
                fail("%s: not a number at channel %d, sample %d" % (what, ch, i))
            if d > worst:
                worst, where = d, (ch, i)
    note("%s: %d samples a channel compared, max |difference| %.3g%s"
         % (what, compared, worst, "" if where is None else " (channel %d, sample %d)" % where))
    if worst > tolerance:
        fail("%s differs from the reference by %.3g > %.3g" % (what, worst, tolerance))


def check_gate_acted(output, source, what, region=(0.86, 0.98), lead=0):
    """The quiet noise after the last burst is attenuated: for a plug-in with
    no reference render, the least a gate run by a host must show."""
    a, b = lead + int(region[0] * RATE), lead + int(region[1] * RATE)
    src, out = rms(source[0][a:b]), rms(output[0][a:b])
    note("%s: noise after the last burst %.3g -> %.3g RMS" % (what, src, out))
    if not out < 0.5 * src:
        fail("%s: the gate did not close on the noise (%.3g -> %.3g RMS)" % (what, src, out))


def check_unchanged(output, source, what, tolerance=1e-6, settle=4800):
    """Bypassed: the input comes through, once a bypass ramp has settled."""
    compare([c[settle:] for c in output], [c[settle:] for c in source], tolerance, what)


# ---------------------------------------------------------------------------
# The reference render
# ---------------------------------------------------------------------------

def render(renderer, source_wav, out_wav, settings, plugin, extra=()):
    args = [renderer, source_wav, out_wav, "--force", "--quiet", "--format", "float"] + list(extra) \
        + plugin["render"](settings)
    result = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        fail("the renderer failed (%d): %s\n%s%s" % (result.returncode, " ".join(args), result.stdout, result.stderr))
    return read_wav(out_wav)[1]


# ---------------------------------------------------------------------------
# Bundles, presets, HOME
# ---------------------------------------------------------------------------

@contextlib.contextmanager
def scratch(prefix):
    """A scratch folder, kept when VELIN_KEEP_SCRATCH is set (to look at)."""
    path = tempfile.mkdtemp(prefix=prefix)
    try:
        yield path
    finally:
        if os.environ.get("VELIN_KEEP_SCRATCH"):
            note("scratch kept: " + path)
        else:
            shutil.rmtree(path, ignore_errors=True)


def lv2_path(bundle, work, plugin):
    """An LV2_PATH holding only the bundle under test (a link to it, so the
    user's and the system's copies stay out) and, for a plug-in that ships no
    presets, a bundle of test presets. Returns the folder."""
    folder = os.path.join(work, "lv2")
    os.makedirs(folder, exist_ok=True)
    if bundle:
        bundle = os.path.abspath(bundle)
        if not os.path.isfile(os.path.join(bundle, "manifest.ttl")):
            fail("no LV2 bundle at %s" % bundle)
        os.symlink(bundle, os.path.join(folder, os.path.basename(bundle)))
    else:
        # a system plug-in: link the bundle that describes it
        found = find_system_bundle(plugin["uri"])
        os.symlink(found, os.path.join(folder, os.path.basename(found)))
    if plugin["dev_presets"]:
        write_preset_bundle(os.path.join(folder, "velin-test-presets.lv2"), plugin)
    return folder


def find_system_bundle(uri):
    for root in ("/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib/x86_64-linux-gnu/lv2"):
        if not os.path.isdir(root):
            continue
        for name in sorted(os.listdir(root)):
            manifest = os.path.join(root, name, "manifest.ttl")
            if os.path.isfile(manifest):
                if any(t[0] == uri for t in _triples(manifest)):
                    return os.path.join(root, name)
    skip("the plug-in <%s> is not installed" % uri)


def write_preset_bundle(folder, plugin):
    os.makedirs(folder, exist_ok=True)
    head = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n")
    manifest = head
    for uri, label in plugin["presets"]:
        values = plugin["dev_presets"][label]
        name = re.sub(r"[^a-z0-9]+", "-", label.lower()) + ".ttl"
        manifest += "<%s> a pset:Preset ; lv2:appliesTo <%s> ; rdfs:seeAlso <%s> .\n" % (uri, plugin["uri"], name)
        ports = " , ".join('[ lv2:symbol "%s" ; pset:value %r ]' % (s, float(v)) for s, v in values.items())
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(head + "<%s> a pset:Preset ; lv2:appliesTo <%s> ; rdfs:label \"%s\" ;\n    lv2:port %s .\n"
                    % (uri, plugin["uri"], label, ports))
    with open(os.path.join(folder, "manifest.ttl"), "w", encoding="utf-8") as f:
        f.write(manifest)


LV2 = "http://lv2plug.in/ns/lv2core#"
PSET = "http://lv2plug.in/ns/ext/presets#"
RDFS = "http://www.w3.org/2000/01/rdf-schema#"
RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"


def _triples(path):
    """The file's triples through serdi (a real Turtle reader), as
    (subject, predicate, object) with URIs bare, literals in quotes."""
    base = pathlib.Path(os.path.abspath(path)).as_uri()
    result = subprocess.run(["serdi", "-i", "turtle", "-o", "ntriples", path, base],
                            capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        fail("serdi cannot read %s: %s" % (path, result.stderr))
    term = r'(<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@[\w-]+)?)'
    pattern = re.compile(r"^%s %s %s \.$" % (term, term, term))
    out = []
    for line in result.stdout.splitlines():
        m = pattern.match(line.strip())
        if m:
            out.append(tuple(t[1:-1] if t.startswith("<") else t for t in m.groups()))
    return out


def _literal_number(text):
    m = re.match(r'^"([^"]*)"', text)
    return float(m.group(1) if m else text)


def preset_values(lv2_folder, preset_uri):
    """{symbol: value} of a preset, read from whichever bundle on the LV2
    path describes it, the way a host finds it: the manifest names the file."""
    for name in sorted(os.listdir(lv2_folder)):
        bundle = os.path.join(lv2_folder, name)
        manifest = os.path.join(bundle, "manifest.ttl")
        if not os.path.isfile(manifest):
            continue
        files = [t[2] for t in _triples(manifest) if t[0] == preset_uri and t[1] == RDFS + "seeAlso"]
        for uri in files:
            if not uri.startswith("file:"):
                path = os.path.join(bundle, uri)
            else:
                path = urllib.request.url2pathname(urllib.parse.urlparse(uri).path)
            triples = _triples(path)
            ports = [t[2] for t in triples if t[0] == preset_uri and t[1] == LV2 + "port"]
            values = {}
            for node in ports:
                symbol = [t[2] for t in triples if t[0] == node and t[1] == LV2 + "symbol"]
                value = [t[2] for t in triples if t[0] == node and t[1] == PSET + "value"]
                if symbol and value:
                    values[symbol[0].split('"')[1]] = _literal_number(value[0])
            if values:
                return values
    fail("no port values found for the preset <%s>" % preset_uri)


def vst3_normalised(plugin, symbol, value):
    """A value in the parameter's own units as a VST3 host sets it."""
    shape = plugin["vst3_ranges"].get(symbol)
    if shape is None:
        return float(value)
    if isinstance(shape, int):
        return float(value) / (shape - 1)
    low, high, skew = shape
    proportion = (float(value) - low) / (high - low)
    return proportion if skew == 1.0 else math.pow(proportion, skew)


def fresh_home(work):
    """A HOME of the test's own, so no configuration of the user's leaks in."""
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"))
    env.pop("LV2_PATH", None)
    return env
