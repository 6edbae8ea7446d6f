#!/usr/bin/env python3
"""Fails when a random map bitmap holds a colour that its template's
color-code elements do not name: every pixel of a template bitmap must mean
something, so a rendering that blends edges is caught at build time.
  check_randommap_bitmap.py TEMPLATE.rm.xml BITMAP.bmp"""
import re
import struct
import sys


def main():
    template, bitmap = sys.argv[1], sys.argv[2]
    text = open(template, encoding="utf-8").read()
    named = set()
    for element in re.findall(r"<color-code\b[^>]*>", text, re.IGNORECASE):
        values = dict((k.lower(), v) for k, v in re.findall(r'([\w-]+)="([^"]*)"', element))
        named.add((int(values["red"]), int(values["green"]), int(values["blue"])))
    data = open(bitmap, "rb").read()
    if data[:2] != b"BM":
        sys.exit("%s: not a BMP file" % bitmap)
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits not in (24, 32):
        sys.exit("%s: %d bits a pixel, not 24 or 32" % (bitmap, bits))
    step = bits // 8
    pitch = (width * step + 3) & ~3
    found = set()
    for y in range(abs(height)):
        row = data[offset + y * pitch: offset + y * pitch + width * step]
        for x in range(0, width * step, step):
            found.add((row[x + 2], row[x + 1], row[x]))
    stray = sorted(found - named)
    if stray:
        sys.exit("%s: colours no color-code of %s names: %s" % (bitmap, template, stray[:8]))


if __name__ == "__main__":
    main()
