#!/usr/bin/env python3
"""Turns a workbook package into a macro-enabled one holding a given VBA project.

usage: xlsm_harness.py IN.xlsx PROJECT.bin OUT.xlsm

Adds xl/vbaProject.bin, its relationship from the workbook and its content
type, and gives the workbook part the macro-enabled content type.
"""
import re
import sys
import zipfile

VBA_REL = "http://schemas.microsoft.com/office/2006/relationships/vbaProject"
VBA_TYPE = "application/vnd.ms-office.vbaProject"
MAIN = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"
MACRO_MAIN = "application/vnd.ms-excel.sheet.macroEnabled.main+xml"


def main(src, project, out):
    with zipfile.ZipFile(src) as zin:
        names = zin.namelist()
        if "xl/workbook.xml" not in names or "xl/_rels/workbook.xml.rels" not in names:
            sys.exit("no xl/workbook.xml with relationships in " + src)
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
            for name in names:
                data = zin.read(name)
                if name == "[Content_Types].xml":
                    text = data.decode("utf-8").replace(MAIN, MACRO_MAIN)
                    override = '<Override PartName="/xl/vbaProject.bin" ContentType="%s"/>' % VBA_TYPE
                    text = re.sub(r"</Types>\s*$", override + "</Types>", text)
                    data = text.encode("utf-8")
                elif name == "xl/_rels/workbook.xml.rels":
                    text = data.decode("utf-8")
                    rel = '<Relationship Id="rIdVbaHarness" Type="%s" Target="vbaProject.bin"/>' % VBA_REL
                    text = re.sub(r"</Relationships>\s*$", rel + "</Relationships>", text)
                    data = text.encode("utf-8")
                elif name == "xl/vbaProject.bin":
                    continue
                zout.writestr(name, data)
            with open(project, "rb") as f:
                zout.writestr("xl/vbaProject.bin", f.read())


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
