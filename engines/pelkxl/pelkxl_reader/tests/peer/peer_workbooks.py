# The worksheets of workbook paths read by openpyxl, printed as "== path|part"
# and then the lines a script's sheet_lines(ws) gives; used by the peer scripts.
import functools
import multiprocessing
import sys

from openpyxl.reader.excel import ExcelReader


def workbook(path, sheet_lines):
    out = []
    try:
        reader = ExcelReader(path, read_only=False, keep_vba=False, data_only=False, keep_links=False)
        reader.read()
        sheets = [(s, rel) for s, rel in reader.parser.find_sheets() if rel.target in reader.valid_files]
        for (sheet, rel), ws in zip(sheets, reader.wb._sheets):
            if "chartsheet" in rel.Type:
                continue
            out.append("== %s|%s" % (path, rel.target.lstrip("/")))
            out.extend(sheet_lines(ws))
    except Exception as e:  # a workbook openpyxl cannot read
        return "!! %s %s" % (path, type(e).__name__)
    return "\n".join(out)


def main(sheet_lines):
    paths = [p for p in sys.stdin.read().split("\n") if p]
    with multiprocessing.Pool(4) as pool:
        for text in pool.imap(functools.partial(workbook, sheet_lines=sheet_lines), paths, chunksize=8):
            if text:
                print(text)
