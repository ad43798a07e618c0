# Reads JSON [[kind, part text], ...] and parses each part with openpyxl's own
# classes (Table, CommentSheet) or, for the parts openpyxl has no classes for
# (threaded comments, persons, metadata, rich values), with its XML parser,
# element by element; prints JSON [{name: value text}, ...].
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
    elif kind == "elements":
        # "root" is the qualified root tag; "{local}{n}.{attribute}" and
        # "{local}{n}.text" give the n-th element of that local name in
        # document order; "{local}{n}.ns" its namespace.
        out["root"] = tree.tag
        seen = {}
        for el in tree.iter():
            ns, _, local = el.tag[1:].partition("}") if el.tag.startswith("{") else ("", "", el.tag)
            n = seen.get(local, 0)
            seen[local] = n + 1
            key = "%s%d" % (local, n)
            out[key + ".ns"] = ns
            for name, value in el.attrib.items():
                out[key + "." + name] = value
            if el.text is not None:
                out[key + ".text"] = el.text
        for local, n in seen.items():
            out[local + ".count"] = str(n)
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
