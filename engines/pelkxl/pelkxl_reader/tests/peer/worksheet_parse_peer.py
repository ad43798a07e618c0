# Reads workbook paths from stdin and prints, for every worksheet, "== path|part"
# and then what openpyxl reads of its cells, merged ranges and auto-filter
# range, one record a line, in the form worksheet_parse_peer_test.cpp prints
# its own: "C ref kind value" (kind n, s, b, e, d for a date-formatted
# number, f for a formula with its text), "M range", "A range".
import datetime
import warnings

import peer_workbooks

warnings.simplefilter("ignore")


def esc(s):
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def cell_line(ws, c):
    v = c.value
    if v is None:
        return None
    kind = type(v).__name__
    if kind == "ArrayFormula":
        return "C %s f %s" % (c.coordinate, esc((v.text or "")[1:] if (v.text or "").startswith("=") else (v.text or "")))
    attributes = getattr(ws, "formula_attributes", {}).get(c.coordinate, {})
    if kind == "DataTableFormula" or attributes.get("t") == "dataTable":
        return "C %s t" % c.coordinate
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        return "C %s d" % c.coordinate
    if isinstance(v, bool):
        return "C %s b %d" % (c.coordinate, 1 if v else 0)
    if c.data_type == "f":
        return "C %s f %s" % (c.coordinate, esc(str(v)[1:]))
    if c.data_type == "e":
        return "C %s e %s" % (c.coordinate, esc(str(v)))
    if isinstance(v, (int, float)):
        return "C %s n %r" % (c.coordinate, float(v))
    return "C %s s %s" % (c.coordinate, esc(str(v)))


def sheet_lines(ws):
    out = []
    for key in sorted(ws._cells):
        line = cell_line(ws, ws._cells[key])
        if line:
            out.append(line)
    for r in ws.merged_cells.ranges:
        out.append("M %s" % r.coord)
    if ws.auto_filter.ref:
        out.append("A %s" % ws.auto_filter.ref)
    return out


if __name__ == "__main__":
    peer_workbooks.main(sheet_lines)
