#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Renders the curtain frames and the emblem from their SVG sources.

Usage: render_art.py [--no-generate] [--check] [--preview DIR]

  (default)       write assets/art/*.svg with assets/art/make_svgs.py, then
                  render assets/velin*.PNG, assets/header_logo.png and
                  docs/frames-contact-sheet.png
  --no-generate   render the SVG files as they are (after editing one by hand)
  --check         render into a temporary folder and compare byte for byte
                  with the files in the tree; exit 1 on any difference
  --preview DIR   also write each frame at the editor's size (560 x 315) to DIR

Needs rsvg-convert (librsvg2-bin) and Pillow (python3-pil). Building the
plug-in does not: the PNGs are committed.

Frames are flattened onto white and stored as 8-bit RGB without alpha. The
emblem is stored as 8-bit RGBA whose colour is (225, 114, 17) in every pixel,
the shape carried by alpha alone. Pillow writes no timestamps, so the same
tools give the same bytes on every run.
"""
import filecmp
import io
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ART = os.path.join(ROOT, "assets", "art")

# (svg name, png path in the tree); the file names are what the resource
# generator turns into the BinaryData names, so their case matters
FRAMES = [
    ("velin_01", "assets/velin_01.PNG"),
    ("velin_02", "assets/velin_02.png"),
    ("velin_03", "assets/velin_03.PNG"),
    ("velin02_1", "assets/velin02_1.PNG"),
    ("velin02_2", "assets/velin02_2.PNG"),
    ("velin02_3", "assets/velin02_3.PNG"),
    ("velin03_1", "assets/velin03_1.PNG"),
    ("velin03_2", "assets/velin03_2.PNG"),
    ("velin03_3", "assets/velin03_3.PNG"),
]
EMBLEM = ("header_logo", "assets/header_logo.png")
SHEET = "docs/frames-contact-sheet.png"

FRAME_SIZE = (1920, 1080)
EMBLEM_SIZE = (600, 600)
EMBLEM_RGB = (225, 114, 17)
PREVIEW_SIZE = (560, 315)
MODES = ["GATE", "EXPANDER", "AUTO"]
STAGES = ["closed", "half open", "open"]


def rasterise(svg_path, size):
    """SVG to a Pillow RGBA image of exactly `size` pixels."""
    png = subprocess.run(
        ["rsvg-convert", "--width", str(size[0]), "--height", str(size[1]), svg_path],
        check=True, stdout=subprocess.PIPE).stdout
    im = Image.open(io.BytesIO(png))
    im.load()
    if im.size != size:
        raise RuntimeError(f"{svg_path}: rendered {im.size}, expected {size}")
    return im.convert("RGBA")


def flatten(im):
    ground = Image.new("RGBA", im.size, (255, 255, 255, 255))
    ground.alpha_composite(im)
    return ground.convert("RGB")


def save_png(im, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    im.save(path, format="PNG", optimize=True)


def render_frame(svg_path, out_path):
    im = flatten(rasterise(svg_path, FRAME_SIZE))
    save_png(im, out_path)
    return im


def render_emblem(svg_path, out_path):
    alpha = rasterise(svg_path, EMBLEM_SIZE).getchannel("A")
    im = Image.new("RGBA", EMBLEM_SIZE, EMBLEM_RGB + (0,))
    im.putalpha(alpha)
    save_png(im, out_path)


def contact_sheet(frames, out_path):
    """3 x 3 grid of the frames at the editor's size: rows are the modes,
    columns closed, half open and open."""
    pad, label_w, head_h = 16, 130, 40
    w, h = PREVIEW_SIZE
    sheet = Image.new("RGB", (label_w + 3 * (w + pad) + pad, head_h + 3 * (h + pad) + pad),
                      (236, 236, 236))
    draw = ImageDraw.Draw(sheet)
    font = ImageFont.truetype(os.path.join(ROOT, "assets", "ui_font.ttf"), 22)
    ink = (30, 30, 30)
    for c, stage in enumerate(STAGES):
        x = label_w + pad + c * (w + pad) + w // 2
        draw.text((x, head_h // 2 + 4), f"{c}  {stage}", font=font, fill=ink, anchor="mm")
    for r, mode in enumerate(MODES):
        y = head_h + pad + r * (h + pad)
        draw.text((label_w // 2 + 6, y + h // 2), mode, font=font, fill=ink, anchor="mm")
        for c in range(3):
            small = frames[r * 3 + c].resize(PREVIEW_SIZE, Image.LANCZOS)
            x = label_w + pad + c * (w + pad)
            sheet.paste(small, (x, y))
            draw.rectangle((x - 1, y - 1, x + w, y + h), outline=(154, 154, 154))
    save_png(sheet, out_path)


def render_all(out_root, preview_dir=None):
    frames = []
    for name, rel in FRAMES:
        im = render_frame(os.path.join(ART, name + ".svg"), os.path.join(out_root, rel))
        frames.append(im)
        if preview_dir:
            os.makedirs(preview_dir, exist_ok=True)
            im.resize(PREVIEW_SIZE, Image.LANCZOS).save(
                os.path.join(preview_dir, name + ".png"), optimize=True)
    render_emblem(os.path.join(ART, EMBLEM[0] + ".svg"), os.path.join(out_root, EMBLEM[1]))
    contact_sheet(frames, os.path.join(out_root, SHEET))


def generate_svgs():
    subprocess.run([sys.executable, os.path.join(ART, "make_svgs.py"), ART],
                   check=True, stdout=subprocess.DEVNULL)


def main(argv):
    args = argv[1:]
    preview = None
    if "--preview" in args:
        i = args.index("--preview")
        if i + 1 >= len(args):
            sys.stderr.write(__doc__)
            return 2
        preview = args[i + 1]
        del args[i:i + 2]
    unknown = [a for a in args if a not in ("--no-generate", "--check")]
    if unknown:
        sys.stderr.write(__doc__)
        return 2

    if "--check" in args:
        with tempfile.TemporaryDirectory() as tmp:
            # the SVGs must be what the generator writes, the PNGs what the
            # SVGs render to
            gen = os.path.join(tmp, "svg")
            subprocess.run([sys.executable, os.path.join(ART, "make_svgs.py"), gen],
                           check=True, stdout=subprocess.DEVNULL)
            pairs = [(os.path.join(gen, n), os.path.join("assets", "art", n))
                     for n in sorted(os.listdir(gen))]
            render_all(tmp, preview)
            pairs += [(os.path.join(tmp, rel), rel)
                      for rel in [rel for _, rel in FRAMES] + [EMBLEM[1], SHEET]]
            bad = [rel for fresh, rel in pairs
                   if not os.path.exists(os.path.join(ROOT, rel))
                   or not filecmp.cmp(fresh, os.path.join(ROOT, rel), shallow=False)]
        for rel in bad:
            print(f"differs: {rel}")
        print("all artwork matches its sources" if not bad else f"{len(bad)} file(s) differ")
        return 1 if bad else 0

    if "--no-generate" not in args:
        generate_svgs()
    render_all(ROOT, preview)
    for _, rel in FRAMES + [EMBLEM, (None, SHEET)]:
        print(f"{rel}: {os.path.getsize(os.path.join(ROOT, rel))} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
