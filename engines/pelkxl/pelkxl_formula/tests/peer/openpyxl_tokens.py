#!/usr/bin/python3
"""Dumps openpyxl's formula tokens as JSON lines.

  openpyxl_tokens.py formulas IN OUT   IN holds one JSON string (a formula) per line
  openpyxl_tokens.py corpus OUT DIR... every <f> formula of the xlsx files under DIR

Each output line: {"formula": F, "ok": true, "tokens": [[value, kind, subkind], ...]}
or {"formula": F, "ok": false, "error": TEXT}; kinds and subkinds use the C++ names.
"""
import json
import os
import sys
import zipfile
import xml.etree.ElementTree as ET

from openpyxl.formula.tokenizer import Tokenizer, Token

KINDS = {
    Token.LITERAL: "Literal", Token.OPERAND: "Operand", Token.FUNC: "Func",
    Token.ARRAY: "Array", Token.PAREN: "Paren", Token.SEP: "Sep",
    Token.OP_PRE: "OpPre", Token.OP_IN: "OpIn", Token.OP_POST: "OpPost",
    Token.WSPACE: "Whitespace",
}
SUBKINDS = {
    "": "None", Token.TEXT: "Text", Token.NUMBER: "Number", Token.LOGICAL: "Logical",
    Token.ERROR: "Error", Token.RANGE: "Range", Token.OPEN: "Open", Token.CLOSE: "Close",
    Token.ARG: "Arg", Token.ROW: "Row",
}


def dump(formula, out):
    try:
        items = Tokenizer(formula).items
        rec = {"formula": formula, "ok": True,
               "tokens": [[t.value, KINDS[t.type], SUBKINDS[t.subtype]] for t in items]}
    except Exception as e:  # openpyxl raises TokenizerError, IndexError, AssertionError
        rec = {"formula": formula, "ok": False, "error": f"{type(e).__name__}: {e}"}
    out.write(json.dumps(rec, ensure_ascii=False) + "\n")


def corpus_formulas(dirs):
    seen = set()
    for d in dirs:
        for root, _, files in os.walk(d):
            for name in sorted(files):
                if not name.lower().endswith((".xlsx", ".xlsm")):
                    continue
                path = os.path.join(root, name)
                try:
                    with zipfile.ZipFile(path) as z:
                        for entry in z.namelist():
                            if not (entry.startswith("xl/worksheets/") and entry.endswith(".xml")):
                                continue
                            for _, el in ET.iterparse(z.open(entry)):
                                if el.tag.endswith("}f") and el.text:
                                    f = "=" + el.text
                                    if f not in seen:
                                        seen.add(f)
                                        yield f
                                el.clear()
                except Exception:
                    continue  # unreadable or damaged file


def main(argv):
    if len(argv) >= 3 and argv[0] == "formulas":
        with open(argv[1], encoding="utf-8") as src, open(argv[2], "w", encoding="utf-8") as out:
            for line in src:
                if line.strip():
                    dump(json.loads(line), out)
        return 0
    if len(argv) >= 2 and argv[0] == "corpus":
        with open(argv[1], "w", encoding="utf-8") as out:
            for f in corpus_formulas(argv[2:]):
                dump(f, out)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
