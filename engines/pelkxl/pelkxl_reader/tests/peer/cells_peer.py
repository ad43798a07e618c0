# Reads lines "N<TAB>text" (number value texts) and "H<TAB>text" (header or
# footer texts, with \n and \\ escaped) from stdin and prints, per line, the
# float's hex form or "ERR", and openpyxl's three header/footer sections.
import sys
import warnings

from openpyxl.worksheet.header_footer import _split_string

warnings.simplefilter("ignore")


def unescape(s):
    return s.replace("\\n", "\n").replace("\\\\", "\\")


for line in sys.stdin.read().split("\n"):
    if not line:
        continue
    kind, text = line.split("\t", 1)
    text = unescape(text)
    if kind == "N":
        try:
            print(float(text).hex())
        except ValueError:
            print("ERR")
    else:
        parts = _split_string(text)
        out = []
        for key in ("left", "center", "right"):
            v = parts.get(key)
            out.append("-" if not v else "[" + v.replace("\\", "\\\\").replace("\n", "\\n") + "]")
        print(" ".join(out))
