#!/usr/bin/env python3
# Writes expected.tsv: for each preset tile PNG (foreground 12 34 56 255,
# background 200 150 100 128) its length, CRC-32 and SHA-256, built with
# Python's own zlib at level 0 (stored blocks) as an independent encoder.
import hashlib, struct, zlib, pathlib

PRESETS = [
    ("pct5", "80 00 00 00 08 00 00 00"), ("pct10", "80 00 08 00 80 00 08 00"),
    ("pct20", "88 00 22 00 88 00 22 00"), ("pct25", "88 22 88 22 88 22 88 22"),
    ("pct30", "aa 44 aa 11 aa 44 aa 11"), ("pct40", "aa 55 aa 51 aa 55 aa 15"),
    ("pct50", "aa 55 aa 55 aa 55 aa 55"), ("pct60", "ee 55 bb 55 ee 55 bb 55"),
    ("pct70", "77 dd 77 dd 77 dd 77 dd"), ("pct75", "77 ff dd ff 77 ff dd ff"),
    ("pct80", "ef ff fe ff ef ff fe ff"), ("pct90", "ff ff ff f7 ff ff ff 7f"),
    ("horz", "ff 00 00 00 00 00 00 00"), ("vert", "80 80 80 80 80 80 80 80"),
    ("ltHorz", "ff 00 00 00 ff 00 00 00"), ("ltVert", "88 88 88 88 88 88 88 88"),
    ("dkHorz", "ff ff 00 00 ff ff 00 00"), ("dkVert", "cc cc cc cc cc cc cc cc"),
    ("narHorz", "ff 00 ff 00 ff 00 ff 00"), ("narVert", "55 55 55 55 55 55 55 55"),
    ("dashHorz", "f0 00 00 00 0f 00 00 00"), ("dashVert", "80 80 80 80 08 08 08 08"),
    ("cross", "ff 80 80 80 80 80 80 80"), ("dnDiag", "80 40 20 10 08 04 02 01"),
    ("upDiag", "01 02 04 08 10 20 40 80"), ("ltDnDiag", "88 44 22 11 88 44 22 11"),
    ("ltUpDiag", "11 22 44 88 11 22 44 88"), ("dkDnDiag", "cc 66 33 99 cc 66 33 99"),
    ("dkUpDiag", "33 66 cc 99 33 66 cc 99"), ("wdDnDiag", "c1 e0 70 38 1c 0e 07 83"),
    ("wdUpDiag", "83 07 0e 1c 38 70 e0 c1"), ("dashDnDiag", "00 00 88 44 22 11 00 00"),
    ("dashUpDiag", "00 00 11 22 44 88 00 00"), ("diagCross", "81 42 24 18 18 24 42 81"),
    ("smCheck", "99 66 66 99 99 66 66 99"), ("lgCheck", "f0 f0 f0 f0 0f 0f 0f 0f"),
    ("smGrid", "ff 88 88 88 ff 88 88 88"), ("lgGrid", "ff 80 80 80 80 80 80 80"),
    ("dotGrid", "aa 00 80 00 80 00 80 00"), ("smConfetti", "80 08 40 02 10 01 20 04"),
    ("lgConfetti", "b1 30 03 1b d8 c0 0c 8d"), ("horzBrick", "ff 80 80 80 ff 08 08 08"),
    ("diagBrick", "01 02 04 08 18 24 42 81"), ("solidDmnd", "10 38 7c fe 7c 38 10 00"),
    ("openDmnd", "82 44 28 10 28 44 82 01"), ("dotDmnd", "80 00 22 00 08 00 22 00"),
    ("plaid", "aa 55 aa 55 f0 f0 f0 f0"), ("sphere", "77 89 8f 8f 77 98 f8 f8"),
    ("weave", "88 54 22 45 88 14 22 51"), ("divot", "00 10 08 10 00 80 01 80"),
    ("shingle", "03 84 48 30 0c 02 01 01"), ("wave", "00 18 25 c0 00 18 25 c0"),
    ("trellis", "ff 66 ff 99 ff 66 ff 99"), ("zigZag", "81 42 24 18 81 42 24 18"),
]
FG = bytes([12, 34, 56, 255])
BG = bytes([200, 150, 100, 128])


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(rows):
    raw = bytearray()
    for y in range(64):
        raw.append(0)
        bits = rows[y // 8]
        for x in range(64):
            raw += FG if bits & (0x80 >> (x // 8)) else BG
    ihdr = struct.pack(">IIBBBBB", 64, 64, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 0)) + chunk(b"IEND", b""))


out = pathlib.Path(__file__).with_name("expected.tsv")
with out.open("w") as f:
    for i, (name, hexrows) in enumerate(PRESETS):
        data = png(bytes.fromhex(hexrows))
        f.write(f"{i}\t{name}\t{hexrows.replace(' ', '')}\t{len(data)}\t"
                f"{zlib.crc32(data):08x}\t{hashlib.sha256(data).hexdigest()}\n")
