#!/usr/bin/python3
# write BOOK [INPUTS]: formulas, one per line on stdin, into column A of a new
# workbook; INPUTS holds "CELL<TAB>kind:value" lines (kind n number, s text,
# b logical 1 or 0, e error literal) written before them.
# read BOOK: the values of column A as a JSON list of [type, value] pairs
# (type n number as its repr text, s text, b logical, e error, blank).
import json
import sys
import warnings

import openpyxl

warnings.simplefilter("ignore")


def write(path, inputs=None):
    wb = openpyxl.Workbook()
    ws = wb.active
    if inputs:
        with open(inputs, encoding="utf-8") as f:
            for line in f.read().split("\n"):
                if not line:
                    continue
                cell, typed = line.split("\t", 1)
                kind, value = typed.split(":", 1)
                if kind == "n":
                    ws[cell] = float(value)
                elif kind == "b":
                    ws[cell] = value == "1"
                else:
                    ws[cell] = value
                    if kind == "e":
                        ws[cell].data_type = "e"
                    else:
                        ws[cell].data_type = "s"
    for i, line in enumerate(sys.stdin.read().split("\n")):
        if line:
            ws.cell(row=i + 1, column=1, value=line)
    wb.save(path)


def read(path, count):
    wb = openpyxl.load_workbook(path, data_only=True)
    ws = wb.worksheets[0]
    formulas = openpyxl.load_workbook(path).worksheets[0]
    out = []
    for row in range(1, count + 1):
        c = ws.cell(row=row, column=1)
        if c.value is None and formulas.cell(row=row, column=1).data_type == "f":
            # A formula's empty text is saved as a cell without value.
            out.append(["s", ""])
        elif c.value is None:
            out.append(["blank", None])
        elif c.data_type == "e":
            out.append(["e", str(c.value)])
        elif isinstance(c.value, bool):
            out.append(["b", c.value])
        elif isinstance(c.value, (int, float)):
            out.append(["n", repr(float(c.value))])
        else:
            out.append(["s", str(c.value)])
    json.dump(out, sys.stdout)


if sys.argv[1] == "write":
    write(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
else:
    read(sys.argv[2], int(sys.argv[3]))
