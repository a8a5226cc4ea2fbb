#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Turns a WOFF2 web font into the TrueType file the editor embeds.

Usage: convert_font.py IN.woff2 OUT.ttf

The conversion only unpacks the WOFF2 container: outlines, metrics and names
are kept as they are. recalcTimestamp=False keeps the output byte-identical
from run to run.
"""
import sys

from fontTools.ttLib import TTFont


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    font = TTFont(argv[1], recalcTimestamp=False)
    font.flavor = None
    font.save(argv[2], reorderTables=True)
    print(f"{argv[2]}: {len(font.getGlyphOrder())} glyphs, "
          f"{font['head'].unitsPerEm} units per em, "
          f"family '{font['name'].getDebugName(1)}' style '{font['name'].getDebugName(2)}'")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
