# The workbook-level settings openpyxl's load_workbook(read_only=True) gives
# for each path on standard input, printed as "== path" and then one line per
# record: sheets, defined names, print areas and titles, the 1904 flag,
# calculation properties and core document properties.
import functools
import multiprocessing
import sys
import zipfile

import openpyxl

CORE = ["title", "subject", "creator", "keywords", "description", "lastModifiedBy", "category", "contentStatus",
        "identifier", "language", "revision", "version"]
DATES = ["created", "modified", "lastPrinted"]


def text(v):
    return "" if v is None else str(v).replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def lines(path):
    out = ["== %s" % path]
    try:
        with zipfile.ZipFile(path) as z:
            has_core = any(n.lower() == "docprops/core.xml" for n in z.namelist())
        wb = openpyxl.load_workbook(path, read_only=True, keep_links=False)
        for ws in wb._sheets:
            out.append("S %s\t%s" % (text(ws.title), ws.sheet_state))
            area = getattr(ws, "print_area", None)
            if area:
                out.append("A %s\t%s" % (text(ws.title), ",".join(area)))
            rows, cols = getattr(ws, "print_title_rows", None), getattr(ws, "print_title_cols", None)
            if rows or cols:
                out.append("T %s\t%s\t%s" % (text(ws.title), text(rows).replace("$", ""), text(cols).replace("$", "").upper()))
        for d in wb.defined_names.definedName:
            out.append("N %s\t%s\t%s" % (text(d.name), "workbook" if d.localSheetId is None else "sheet", text((d.value or "").strip())))
        out.append("D %d" % (1 if wb.epoch.year == 1904 else 0))
        c = wb.calculation
        out.append("K %s\t%s\t%s" % (text(c.calcId), text(c.calcMode), "1" if c.fullCalcOnLoad else "0"))
        if has_core:
            p = wb.properties
            for k in CORE:
                v = getattr(p, k, None)
                if v is not None and str(v).strip():
                    out.append("P %s\t%s" % (k, text(str(v).strip())))
            for k in DATES:
                v = getattr(p, k, None)
                if v is not None:
                    out.append("P %s\t%s" % (k, v.isoformat()))
    except Exception as e:  # a workbook openpyxl cannot read
        return "!! %s %s" % (path, type(e).__name__)
    return "\n".join(out)


if __name__ == "__main__":
    paths = [p for p in sys.stdin.read().split("\n") if p]
    with multiprocessing.Pool(4) as pool:
        for t in pool.imap(lines, paths, chunksize=8):
            print(t)
