"""Outside checks of the embedded fonts, with python3-fonttools.

  embedded_oracle.py DIR

DIR holds manifest.json and every embedded file as the program hands it out
(compressed files decoded, under their names without ".br"). Prints one line
per problem and "checked N" at the end.
"""
import hashlib
import json
import sys

from fontTools.ttLib import TTFont


def advances(font):
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    return {cp: hmtx[name][0] for cp, name in cmap.items()}


def main():
    folder = sys.argv[1]
    with open(f"{folder}/manifest.json") as f:
        manifest = json.load(f)
    problems = []
    checked = 0
    for kind in ("faces", "approximate_faces", "script_faces", "encoding_faces", "math_faces"):
        for record in manifest.get(kind, []):
            name = record["file"]
            path = f"{folder}/{name[:-3] if name.endswith('.br') else name}"
            with open(path, "rb") as f:
                data = f.read()
            if hashlib.sha256(data).hexdigest() != record["sha256"]:
                problems.append(f"{name}: sha256 differs from the manifest")
            font = TTFont(path, lazy=True)
            for tag in ("head", "hhea", "maxp", "name", "cmap", "hmtx", "OS/2", "post"):
                font[tag]
            if not font.getBestCmap():
                problems.append(f"{name}: no Unicode character map")
            version = font["name"].getDebugName(5) or ""
            if version.removeprefix("Version ") != record["version"]:
                problems.append(f"{name}: version {version!r} is not {record['version']!r}")
            if name.endswith(".br"):
                # Every character-map entry and advance of the collection member it was cut from.
                source = TTFont("/" + record["upstream_archive_member"], lazy=True, fontNumber=0)
                if hashlib.sha256(open("/" + record["upstream_archive_member"], "rb").read()).hexdigest() != \
                        record["derived_from_sha256"]:
                    problems.append(f"{name}: derived_from_sha256 is not the source's digest")
                want = advances(source)
                got = advances(font)
                if want != got:
                    missing = [hex(c) for c in want if c not in got][:5]
                    changed = [hex(c) for c in want if c in got and got[c] != want[c]][:5]
                    problems.append(f"{name}: cmap or advances differ (missing {missing}, changed {changed})")
            checked += 1
    for p in problems:
        print(p)
    print(f"checked {checked}")


main()
