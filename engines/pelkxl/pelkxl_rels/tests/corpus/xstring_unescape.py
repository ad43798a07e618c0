"""Shared and inline strings of spreadsheet packages holding "_x", each with
openpyxl's unescaping; one line per string: hex(UTF-8 raw) TAB hex(unescaped)."""
import sys
import zipfile
import xml.etree.ElementTree as ET

from openpyxl.utils.escape import unescape

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
STRICT = "{http://purl.oclc.org/ooxml/spreadsheetml/main}"


def texts(data, inline):
    root = ET.fromstring(data)
    holders = ("is",) if inline else ("si",)
    for ns in (MAIN, STRICT):
        for h in holders:
            for holder in root.iter(ns + h):
                for t in holder.iter(ns + "t"):
                    if t.text:
                        yield t.text


def main():
    total = 0
    out = sys.stdout
    for path in sys.argv[1:]:
        try:
            z = zipfile.ZipFile(path)
        except Exception:
            continue
        for name in z.namelist():
            low = name.lower()
            shared = low.endswith("sharedstrings.xml")
            sheet = low.startswith("xl/worksheets/") and low.endswith(".xml")
            if not (shared or sheet):
                continue
            try:
                data = z.read(name)
                if sheet and b"<is>" not in data and b":is>" not in data:
                    continue
                for text in texts(data, sheet):
                    total += 1
                    if "_x" not in text:
                        continue
                    raw = text.encode("utf-8", "surrogatepass")
                    dec = unescape(text).encode("utf-8", "surrogatepass")
                    out.write(raw.hex() + "\t" + dec.hex() + "\t" + path + "\n")
            except Exception:
                continue
    out.write("total\t%d\n" % total)


main()
