#!/usr/bin/python3
# For each workbook named on stdin (one path a line) that holds a formula,
# one JSON line: {"file": path, "sheets": [names in workbook order],
# "cells": [[sheet index, "A1", type, value, formula or null, array formula], ...]} with the
# value Excel cached (type n number as its repr text, s text, b logical,
# e error; dates as their serial numbers) and the formula text of non-array formula cells. Unreadable
# workbooks are left out.
import json
import re
import sys
import warnings
import zipfile

import datetime

import openpyxl
from openpyxl.utils.datetime import to_excel

warnings.simplefilter("ignore")


def holds_formula(path):
    # A quick look at the worksheet parts, so that large books without
    # formulas are never loaded.
    try:
        with zipfile.ZipFile(path) as z:
            for name in z.namelist():
                if name.startswith("xl/worksheets/") and name.endswith(".xml"):
                    if re.search(rb"<(\w+:)?f[ >]", z.read(name)):
                        return True
    except Exception:
        pass
    return False


def typed(v, data_type):
    if v is None:
        return ["blank", None]
    if data_type == "e":
        return ["e", str(v)]
    if isinstance(v, bool):
        return ["b", v]
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        # openpyxl turns numbers under date formats into dates; back to the serial.
        return ["n", repr(float(to_excel(v)))]
    if isinstance(v, (int, float)):
        return ["n", repr(float(v))]
    return ["s", str(v)]


for line in sys.stdin:
    path = line.rstrip("\n")
    if not path or not holds_formula(path):
        continue
    try:
        formulas = openpyxl.load_workbook(path, data_only=False)
        cached = openpyxl.load_workbook(path, data_only=True)
    except Exception:
        continue
    cells = []
    has_formula = False
    for index, ws in enumerate(formulas.worksheets):
        if not hasattr(ws, "iter_rows"):
            continue
        values = cached.worksheets[index]
        special = getattr(ws, "formula_attributes", {})
        for row in ws.iter_rows():
            for c in row:
                v = values[c.coordinate]
                formula = None
                array = False
                if c.data_type == "f":
                    has_formula = True
                    # Data-table formulas are left out; array formulas are
                    # marked, their cached value is the top-left element.
                    kind_of = special.get(c.coordinate, {}).get("t")
                    if isinstance(c.value, str) and kind_of in (None, "array"):
                        formula = c.value
                        array = kind_of == "array"
                kind, value = typed(v.value, v.data_type)
                if kind == "blank" and formula is not None:
                    # openpyxl reads a formula's cached empty text as nothing.
                    kind, value = "s", ""
                if kind == "blank" and formula is None:
                    continue
                cells.append([index, c.coordinate, kind, value, formula, array])
    if has_formula:
        print(json.dumps({"file": path, "sheets": formulas.sheetnames, "cells": cells}))
