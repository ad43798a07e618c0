#!/usr/bin/python3
# Writes the evaluator benchmark's chain workbook and times LibreOffice
# headless recalculating it (calculateAll through UNO).
#   lo_calculate_all.py ROWS WORK_DIR
# Prints "seconds <best of three calculateAll> last <value of the chain's end>".
import os
import signal
import subprocess
import sys
import time

import uno
import xlsxwriter
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


rows, work = int(sys.argv[1]), sys.argv[2]
os.makedirs(work, exist_ok=True)
path = os.path.join(work, "chain.xlsx")
book = xlsxwriter.Workbook(path, {"constant_memory": True})
sheet = book.add_worksheet("Sheet1")
for i in range(1, rows + 1):
    # Same doubles as the C++ side: A = (i mod 97) * 1.5, B = (i mod 89) + 0.25.
    sheet.write_number(i - 1, 0, (i % 97) * 1.5)
    sheet.write_number(i - 1, 1, (i % 89) + 0.25)
    if i == 1:
        sheet.write_formula(i - 1, 2, "=A1*2-B1/3", None, 0)
    else:
        sheet.write_formula(i - 1, 2, "=C%d*0.5+A%d*2-B%d/3" % (i - 1, i, i), None, 0)
book.close()

profile = os.path.join(work, "profile")
pipe = "calc_eval_bench_%d" % os.getpid()
office = subprocess.Popen(
    ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--invisible", "--norestore",
     "--accept=pipe,name=%s;urp;" % pipe],
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
desktop = None
try:
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    ctx = None
    for _ in range(120):
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            time.sleep(0.5)
    if ctx is None:
        sys.exit("LibreOffice did not start")
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                       (prop("Hidden", True),))
    if doc is None:
        sys.exit("LibreOffice did not open " + path)
    best = None
    for _ in range(3):
        t0 = time.perf_counter()
        doc.calculateAll()
        t = time.perf_counter() - t0
        best = t if best is None else min(best, t)
    last = doc.Sheets.getByIndex(0).getCellByPosition(2, rows - 1).getValue()
    print("seconds %.6f last %.17g" % (best, last))
    doc.close(True)
finally:
    try:
        if desktop is not None:
            desktop.terminate()
    except Exception:
        pass
    try:
        office.wait(timeout=30)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(office.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
