#!/usr/bin/python3
# Lists the streams of compound files as an outside reader sees them.
#   cfb_oracle.py olefile|gsf FILE...
# For each FILE prints "file <name>", then one line per stream
# "<hex of the UTF-8 path> <size> <sha256 of the content>", or "error <text>".
import hashlib
import re
import subprocess
import sys


def with_olefile(path):
    import olefile
    out = []
    ole = olefile.OleFileIO(path)
    try:
        for names in ole.listdir(streams=True, storages=False):
            name = "/" + "/".join(names)
            data = ole.openstream(names).read()
            size = ole.get_size(names)
            # A stream whose chain ends before its size is read short.
            digest = hashlib.sha256(data).hexdigest() if len(data) == size else "unreadable"
            out.append((name, size, digest))
    finally:
        ole.close()
    return out


LIST_LINE = re.compile(rb"^([df])\s+(?:\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\s+)?(\d+) (.*)$")


def with_gsf(path):
    listing = subprocess.run(["gsf", "list", path], capture_output=True, check=True).stdout
    out = []
    for line in listing.split(b"\n")[1:]:
        m = LIST_LINE.match(line)
        if not m or m.group(1) != b"f":
            continue
        name = m.group(3)
        dump = subprocess.run(["gsf", "dump", path, name], capture_output=True, check=True).stdout
        data = bytearray()
        for row in dump.split(b"\n")[1:]:
            parts = row.split(b"|")
            if len(parts) < 3:
                continue
            data += bytes(int(t, 16) for t in parts[1].split() if t != b"XX")
        out.append(("/" + name.decode("utf-8", "surrogateescape"), len(data), hashlib.sha256(data).hexdigest()))
    return out


def main():
    read = with_olefile if sys.argv[1] == "olefile" else with_gsf
    for path in sys.argv[2:]:
        print("file " + path)
        try:
            for name, size, digest in read(path):
                hexname = name.encode("utf-8", "surrogateescape").hex()
                print(f"{hexname} {size} {digest}")
        except Exception as e:  # any refusal is reported, not raised
            print("error " + str(e).replace("\n", " "))


main()
