# Reads workbook paths from stdin and prints, for every workbook, "== path"
# and then one line per table and chart sheet as openpyxl reads them, and one
# line per header/footer picture shape with its size computed here from the
# VML style, in the form companion_parts_peer_test.cpp prints its own.
import functools
import multiprocessing
import posixpath
import re
import sys
import warnings
import zipfile
import xml.etree.ElementTree as ET

import openpyxl

warnings.simplefilter("ignore")

UNITS = {"pt": 96 / 72, "px": 1, "in": 96, "cm": 96 / 2.54, "mm": 96 / 25.4}
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}Relationship"


def t(v):
    return "-" if v is None else str(v).replace("\n", "\\n")


def length_px(style, name):
    for decl in style.split(";"):
        if ":" not in decl:
            continue
        key, value = (s.strip() for s in decl.split(":", 1))
        if key != name:
            continue
        factor = 1
        if value[-2:] in UNITS:
            factor = UNITS[value[-2:]]
            value = value[:-2].strip()
        try:
            px = float(value) * factor
        except ValueError:
            return None
        return int(px + 0.5) if px >= 0 else None
    return None


def rels_of(z, part):
    folder, name = posixpath.split(part)
    path = posixpath.join(folder, "_rels", name + ".rels")
    if path not in z.namelist():
        return []
    out = []
    for r in ET.fromstring(z.read(path)).iter(REL):
        target = r.get("Target")
        if r.get("TargetMode") == "External":
            continue
        full = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
        out.append((r.get("Id"), r.get("Type"), full))
    return out


def picture_lines(path):
    out = []
    with zipfile.ZipFile(path) as z:
        sheets = [n for n in z.namelist() if re.match(r"xl/(worksheets|chartsheets)/[^/]+\.xml$", n)]
        for sheet in sheets:
            for _, kind, vml in rels_of(z, sheet):
                if not kind.endswith("/vmlDrawing") or vml not in z.namelist():
                    continue
                if b"legacyDrawingHF" not in z.read(sheet):
                    continue
                images = {rid for rid, k, target in rels_of(z, vml) if k.endswith("/image") and target in z.namelist()}
                text = z.read(vml).decode("utf-8", "replace")
                for m in re.finditer(r"<v:shape\b([^>]*)>(.*?)</v:shape>", text, re.S):
                    attrs, body = m.group(1), m.group(2)
                    sid = re.search(r'\bid="([^"]*)"', attrs)
                    style = re.search(r"\bstyle=(['\"])(.*?)\1", attrs, re.S)
                    rel = re.search(r'o:relid="([^"]*)"', body)
                    if not (sid and style and rel) or rel.group(1) not in images:
                        continue
                    code = sid.group(1).upper()
                    if len(code) != 2 or code[0] not in "LCR" or code[1] not in "HF":
                        continue
                    s = style.group(2)
                    out.append("pic %s w=%s h=%s" % (code, t(length_px(s, "width")), t(length_px(s, "height"))))
    return out


def table_line(tb):
    cols = []
    for c in tb.tableColumns:
        calc = c.calculatedColumnFormula.attr_text if c.calculatedColumnFormula is not None else None
        total = c.totalsRowFormula.attr_text if c.totalsRowFormula is not None else None
        cols.append("%s:%s:%s:%s:%s:%s" % (c.id, t(c.name), t(c.totalsRowFunction), t(c.totalsRowLabel),
                                           t(calc and calc.strip()), t(total and total.strip())))
    style = tb.tableStyleInfo
    return "table name=%s display=%s ref=%s header=%d totals=%d style=%s filter=%s cols=%s" % (
        tb.name, t(tb.displayName), tb.ref, 0 if tb.headerRowCount == 0 else 1, 1 if tb.totalsRowCount else 0,
        t(style.name if style is not None else None),
        t(tb.autoFilter.ref if tb.autoFilter is not None else None), ",".join(cols))


def section(hf, name):
    item = getattr(hf, name)
    return "|".join(t(getattr(item, s).text if getattr(item, s) is not None else None) for s in ("left", "center", "right"))


def chartsheet_line(cs):
    m = cs.pageMargins
    margins = "-" if m is None else ",".join("%g" % v for v in (m.left, m.right, m.top, m.bottom, m.header, m.footer))
    views = cs.sheetViews.sheetView if cs.sheetViews is not None else []
    tab = t(views[0].tabSelected) if views else "-"
    hf = cs.HeaderFooter
    head = "-" if hf is None else section(hf, "oddHeader") + " " + section(hf, "oddFooter")
    return "chartsheet margins=%s orientation=%s tab=%s hf=%s" % (
        margins, t(cs.pageSetup.orientation if cs.pageSetup is not None else None), tab, head)


def workbook(path):
    out = ["== " + path]
    try:
        wb = openpyxl.load_workbook(path)
        for ws in wb.worksheets:
            out.extend(table_line(tb) for tb in ws.tables.values())
        out.extend(chartsheet_line(cs) for cs in wb.chartsheets)
        out.extend(picture_lines(path))
    except Exception as e:  # a workbook openpyxl cannot read
        return "!! %s %s" % (path, type(e).__name__)
    return "\n".join(out)


if __name__ == "__main__":
    paths = [p for p in sys.stdin.read().split("\n") if p]
    with multiprocessing.Pool(4) as pool:
        for text in pool.imap(workbook, paths, chunksize=8):
            print(text)
