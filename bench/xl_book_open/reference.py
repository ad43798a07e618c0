# openpyxl's load_workbook(read_only=True) of the file named by the first
# argument: prints the best process time of three loads, in seconds.
import sys
import time

import openpyxl

best = None
for _ in range(3):
    t0 = time.process_time()
    wb = openpyxl.load_workbook(sys.argv[1], read_only=True, keep_links=False)
    n = len(wb.sheetnames) + len(wb.defined_names.definedName)
    t = time.process_time() - t0
    wb.close()
    best = t if best is None else min(best, t)
print(best)
