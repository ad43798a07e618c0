# Reads a package (an .xlsx file) with openpyxl: its content types, every
# relationships part, the core and extended properties and the workbook
# part through openpyxl's packaging classes, then the whole workbook through
# load_workbook; prints what it read as JSON.
import json, sys, zipfile
import openpyxl
from openpyxl.xml.functions import fromstring
from openpyxl.packaging.manifest import Manifest
from openpyxl.packaging.relationship import RelationshipList
from openpyxl.packaging.core import DocumentProperties
from openpyxl.packaging.extended import ExtendedProperties
from openpyxl.packaging.workbook import WorkbookPackage


def text(v):
    return None if v is None else str(v)


path = sys.argv[1]
out = {}
with zipfile.ZipFile(path) as z:
    names = z.namelist()
    m = Manifest.from_tree(fromstring(z.read("[Content_Types].xml")))
    out["defaults"] = [[d.Extension, d.ContentType] for d in m.Default]
    out["overrides"] = [[o.PartName, o.ContentType] for o in m.Override]
    out["rels"] = {}
    for n in names:
        if n.endswith(".rels"):
            rl = RelationshipList.from_tree(fromstring(z.read(n)))
            out["rels"][n] = [[r.Id, r.Type, r.Target, text(r.TargetMode)] for r in rl.Relationship]
    core = DocumentProperties.from_tree(fromstring(z.read("docProps/core.xml")))
    out["core"] = {k: text(getattr(core, k)) for k in ("title", "subject", "creator", "keywords", "description",
                   "lastModifiedBy", "category", "contentStatus", "language", "identifier", "revision", "version",
                   "created", "modified", "lastPrinted")}
    app = ExtendedProperties.from_tree(fromstring(z.read("docProps/app.xml")))
    out["app"] = {k: text(getattr(app, k)) for k in ("Application", "Company", "Manager", "AppVersion", "DocSecurity")}
    wb = WorkbookPackage.from_tree(fromstring(z.read("xl/workbook.xml")))
    out["workbook"] = {
        "sheets": [[s.name, s.sheetId, text(s.state), s.id] for s in wb.sheets],
        "names": [[d.name, text(d.localSheetId), d.attr_text, bool(d.hidden)] for d in wb.definedNames.definedName],
        "date1904": text(wb.workbookPr.date1904 if wb.workbookPr is not None else None),
        "calcId": text(wb.calcPr.calcId), "fullCalcOnLoad": text(wb.calcPr.fullCalcOnLoad),
        "lockStructure": text(wb.workbookProtection.lockStructure if wb.workbookProtection is not None else None),
    }
book = openpyxl.load_workbook(path)
out["book"] = []
for ws in book.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                cells[c.coordinate] = [type(c.value).__name__, text(c.value)]
    out["book"].append({
        "title": ws.title, "state": ws.sheet_state, "dimension": ws.dimensions, "cells": cells,
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "links": {c.coordinate: [c.hyperlink.target, c.hyperlink.location, c.hyperlink.display, c.hyperlink.tooltip]
                  for row in ws.iter_rows() for c in row if c.hyperlink is not None},
        "widths": {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth},
        "heights": {str(k): d.height for k, d in ws.row_dimensions.items() if d.height is not None},
        "hidden_rows": sorted(str(k) for k, d in ws.row_dimensions.items() if d.hidden),
        "print_area": text(ws.print_area),
    })
out["book_names"] = sorted(book.defined_names.definedName and [d.name for d in book.defined_names.definedName] or [])
json.dump(out, sys.stdout, sort_keys=True)
