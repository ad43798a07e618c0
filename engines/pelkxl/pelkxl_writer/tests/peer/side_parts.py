# Reads JSON [[kind, part text], ...] and parses each part with openpyxl's own
# classes (Table, CommentSheet); prints JSON [{name: value text}, ...].
import json, sys
from openpyxl.xml.functions import fromstring
from openpyxl.worksheet.table import Table
from openpyxl.comments.comment_sheet import CommentSheet


def read(kind, text):
    tree = fromstring(text.encode("utf-8"))
    out = {}
    if kind == "table":
        t = Table.from_tree(tree)
        for name, value in dict(t).items():
            out[name] = str(value)
        if t.autoFilter is not None:
            out["autoFilter"] = str(t.autoFilter.ref)
        for i, c in enumerate(t.tableColumns):
            out["col%d.id" % i] = str(c.id)
            out["col%d.name" % i] = c.name
            if c.calculatedColumnFormula is not None:
                out["col%d.calculated" % i] = str(c.calculatedColumnFormula.attr_text)
                out["col%d.array" % i] = str(c.calculatedColumnFormula.array)
            if c.totalsRowFormula is not None:
                out["col%d.totals" % i] = str(c.totalsRowFormula.attr_text)
        if t.tableStyleInfo is not None:
            out["style"] = t.tableStyleInfo.name
            out["rowStripes"] = str(t.tableStyleInfo.showRowStripes)
    else:
        cs = CommentSheet.from_tree(tree)
        out["authors"] = "|".join(cs.authors.author)
        for i, c in enumerate(cs.commentList):
            out["c%d.ref" % i] = c.ref
            out["c%d.author" % i] = str(c.authorId)
            out["c%d.text" % i] = c.text.content
    return out


cases = json.load(open(sys.argv[1], encoding="utf-8"))
print(json.dumps([read(kind, text) for kind, text in cases]))
