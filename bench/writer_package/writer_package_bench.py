# The benchmark's 1,000,000 cells written by xlsxwriter in constant-memory
# mode: 8 sheets of 12,500 rows x 10 columns (numbers, words from a list of
# 5,000, dates, and a formula in every tenth cell). Usage: PATH
import sys

import xlsxwriter

SHEETS, ROWS, COLUMNS = 8, 12500, 10
WORDS = ["word%d" % k for k in range(5000)]

book = xlsxwriter.Workbook(sys.argv[1], {"constant_memory": True})
date = book.add_format({"num_format": "yyyy-mm-dd"})
for s in range(SHEETS):
    ws = book.add_worksheet("Sheet%d" % (s + 1))
    for r in range(ROWS):
        for c in range(COLUMNS):
            if c in (0, 1, 2, 3, 8):
                ws.write_number(r, c, r * (c + 1) + 0.5)
            elif c in (4, 5, 6):
                ws.write_string(r, c, WORDS[(r * COLUMNS + c + s) % 5000])
            elif c == 7:
                ws.write_number(r, c, 40000 + r % 1000, date)
            else:
                ws.write_formula(r, c, "=A%d+B%d" % (r + 1, r + 1), None, (r * 1 + 0.5) + (r * 2 + 0.5))
book.close()
