#!/usr/bin/python3
# write BOOK: formulas, one per line on stdin, into column A of a new workbook.
# read BOOK: the values of column A as a JSON list of [type, value] pairs
# (type n number as its repr text, s text, b logical, e error, blank).
import json
import sys
import warnings

import openpyxl

warnings.simplefilter("ignore")


def write(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    for i, line in enumerate(sys.stdin.read().split("\n")):
        if line:
            ws.cell(row=i + 1, column=1, value=line)
    wb.save(path)


def read(path, count):
    wb = openpyxl.load_workbook(path, data_only=True)
    ws = wb.worksheets[0]
    out = []
    for row in range(1, count + 1):
        c = ws.cell(row=row, column=1)
        if c.value is None:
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
    write(sys.argv[2])
else:
    read(sys.argv[2], int(sys.argv[3]))
