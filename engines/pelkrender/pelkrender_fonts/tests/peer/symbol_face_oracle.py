"""Reads a built symbol face with fontTools, every table checked against its
directory checksum, and prints the whole-file checksum and the glyph ids of
the given code points (hexadecimal) as fontTools maps them.

  symbol_face_oracle.py FONT CODE...
"""
import struct
import sys

from fontTools.ttLib import TTFont

path = sys.argv[1]
font = TTFont(path, checkChecksums=2)
for tag in font.keys():
    font[tag]
data = open(path, "rb").read()
total = sum(struct.unpack(f">{len(data) // 4}I", data)) & 0xFFFFFFFF
print(f"sum {total:08x}")
cmap = font.getBestCmap()
order = font.getGlyphOrder()
for code in sys.argv[2:]:
    name = cmap.get(int(code, 16))
    print(code, order.index(name) if name else "-")
