#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a long 32-bit float WAV of speech-like bursts over a noise floor,
for measuring the renderer: make_bench_audio.py OUT.wav SECONDS [RATE] [SEED]."""
import math
import random
import struct
import sys

out, seconds = sys.argv[1], float(sys.argv[2])
rate = int(sys.argv[3]) if len(sys.argv) > 3 else 48000
seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
channels = 2

# Ten seconds of material, repeated: phrases of tone bursts with pauses,
# over hiss at about -60 dBFS.
rng = random.Random(seed)
block_frames = rate * 10
block = [0.0] * (block_frames * channels)
for i in range(block_frames):
    t = i / rate
    phrase = (t % 2.5) < 1.4 and (t * 7.0) % 1.0 < 0.7
    tone = 0.3 * math.sin(2 * math.pi * (180 + 40 * math.sin(t)) * t) if phrase else 0.0
    for ch in range(channels):
        block[i * channels + ch] = tone + 0.001 * (2 * rng.random() - 1)
data = struct.pack("<%df" % len(block), *block)

frames = int(seconds * rate)
data_bytes = frames * channels * 4
with open(out, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVE")
    f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, channels, rate, rate * channels * 4, channels * 4, 32))
    f.write(b"data" + struct.pack("<I", data_bytes))
    left = data_bytes
    while left > 0:
        f.write(data[: min(left, len(data))])
        left -= min(left, len(data))
