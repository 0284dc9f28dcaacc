#!/usr/bin/env python3
"""Writes the pictures examples/images.rbs decodes: landscape.jpg (a 120 x 80 scene of sky, sun
and hills, encoded by cjpeg from libjpeg-turbo-progs) and badge.png (a 64 x 64 RGBA star on a
clear ground, edges smoothed into its alpha). Run from anywhere: python3 make_images.py"""
import math
import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def landscape(width=120, height=80):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            t = y / (height - 1)
            r, g, b = int(70 + 120 * t), int(130 + 90 * t), int(230 - 30 * t)  # sky, paler down
            if math.hypot(x - 88, y - 22) < 12:
                r, g, b = 255, 214, 60  # the sun
            hill = 58 + 9 * math.sin(x / 13.0) + 4 * math.sin(x / 5.0)
            if y > hill:
                shade = (y - hill) / (height - hill + 1)
                r, g, b = int(60 - 30 * shade), int(150 - 60 * shade), int(60 - 20 * shade)
            row += bytes((r, g, b))
        rows.append(bytes(row))
    ppm = b'P6 %d %d 255\n' % (width, height) + b''.join(rows)
    with tempfile.NamedTemporaryFile(suffix='.ppm', delete=False) as f:
        f.write(ppm)
        source = f.name
    try:
        subprocess.run(['cjpeg', '-quality', '90', '-outfile',
                        os.path.join(HERE, 'landscape.jpg'), source], check=True)
    finally:
        os.unlink(source)


def star_coverage(x, y, size):
    """How much of the pixel (x, y) a five-pointed star covers, by 4 x 4 samples."""
    c = size / 2
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4 - c, y + (sy + 0.5) / 4 - c
            angle = math.atan2(py, px) + math.pi / 2
            r = math.hypot(px, py)
            # The star's edge: between the outer and inner radius, five times round.
            f = abs(((angle / (2 * math.pi / 5)) % 1) - 0.5) * 2
            edge = 0.45 * size * (0.42 + 0.58 * f ** 1.6)
            inside += r < edge
    return inside / 16


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def badge(size=64):
    raw = bytearray()
    for y in range(size):
        raw.append(0)  # filter None
        for x in range(size):
            a = star_coverage(x, y, size)
            t = y / (size - 1)
            raw += bytes((int(250 - 40 * t), int(170 - 120 * t), int(40 + 150 * t), round(255 * a)))
    png = (b'\x89PNG\r\n\x1a\n' +
           chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
           chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))
    with open(os.path.join(HERE, 'badge.png'), 'wb') as f:
        f.write(png)


landscape()
badge()
