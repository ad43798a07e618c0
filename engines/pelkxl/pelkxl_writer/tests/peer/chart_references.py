# Reads JSON [[sheet, range], ...] and prints JSON [[quoted sheet,
# absolute range or null], ...]: openpyxl's quote_sheetname and
# absolute_coordinate of each case (null where openpyxl refuses the range).
import json, sys
from openpyxl.utils.cell import absolute_coordinate, quote_sheetname

out = []
for sheet, rng in json.load(open(sys.argv[1], encoding="utf-8")):
    try:
        absolute = absolute_coordinate(rng)
    except ValueError:
        absolute = None
    out.append([quote_sheetname(sheet), absolute])
print(json.dumps(out))
