# Prints, for cells A1 to A4 of the first sheet, what openpyxl reads of the
# format LibreOffice kept: font, fill, border, number format, alignment
# ("general" alignment is the default, printed as none).
import json, sys
import openpyxl

ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
out = []
for row in range(1, 5):
    c = ws.cell(row=row, column=1)
    out.append({"value": c.value, "bold": bool(c.font.b), "italic": bool(c.font.i), "name": c.font.name,
                "size": c.font.sz, "fill": c.fill.patternType, "fg": c.fill.fgColor.rgb if c.fill.patternType else None,
                "left": c.border.left.style, "format": c.number_format, "horizontal": None if c.alignment.horizontal == "general" else c.alignment.horizontal,
                "wrap": bool(c.alignment.wrap_text)})
json.dump(out, sys.stdout, sort_keys=True, default=str)
