# Reads a styles part with openpyxl's stylesheet reader and prints what it
# found as JSON: the lists the writer's builder holds.
import json, sys
from openpyxl.styles.stylesheet import Stylesheet
from openpyxl.xml.functions import fromstring


def color(c):
    if c is None:
        return None
    return {"type": c.type, "value": c.value, "tint": c.tint}


def side(s):
    if s is None:
        return None
    return {"style": s.style, "color": color(s.color)}


def font(f):
    return {"b": f.b, "i": f.i, "strike": f.strike, "outline": f.outline, "shadow": f.shadow,
            "condense": f.condense, "extend": f.extend, "u": f.u, "vertAlign": f.vertAlign,
            "sz": f.sz, "color": color(f.color), "name": f.name, "family": f.family,
            "charset": f.charset, "scheme": f.scheme}


def fill(f):
    if f.tagname == "gradientFill":
        return {"gradient": True, "type": f.type, "degree": f.degree, "left": f.left, "right": f.right,
                "top": f.top, "bottom": f.bottom,
                "stops": [[s.position, color(s.color)] for s in f.stop]}
    return {"gradient": False, "patternType": f.patternType, "fg": color(f.fgColor), "bg": color(f.bgColor)}


def border(b):
    return {"diagonalUp": b.diagonalUp, "diagonalDown": b.diagonalDown, "outline": b.outline,
            "start": side(b.start), "end": side(b.end), "left": side(b.left), "right": side(b.right),
            "top": side(b.top), "bottom": side(b.bottom), "diagonal": side(b.diagonal),
            "vertical": side(b.vertical), "horizontal": side(b.horizontal)}


def alignment(a):
    if a is None:
        return None
    return {"horizontal": a.horizontal, "vertical": a.vertical, "textRotation": a.textRotation,
            "wrapText": a.wrapText, "shrinkToFit": a.shrinkToFit, "indent": a.indent,
            "relativeIndent": a.relativeIndent, "justifyLastLine": a.justifyLastLine,
            "readingOrder": a.readingOrder}


def xf(x):
    p = x.protection
    return {"numFmtId": x.numFmtId, "fontId": x.fontId, "fillId": x.fillId, "borderId": x.borderId,
            "xfId": x.xfId, "quotePrefix": x.quotePrefix, "pivotButton": x.pivotButton,
            "applyFont": x.applyFont, "applyFill": x.applyFill, "applyBorder": x.applyBorder,
            "applyNumberFormat": x.applyNumberFormat, "alignment": alignment(x.alignment),
            "protection": None if p is None else {"locked": p.locked, "hidden": p.hidden}}


tree = fromstring(open(sys.argv[1], "rb").read())
ss = Stylesheet.from_tree(tree)
out = {
    "numFmts": [[n.numFmtId, n.formatCode] for n in ss.numFmts.numFmt],
    "fonts": [font(f) for f in ss.fonts],
    "fills": [fill(f) for f in ss.fills],
    "borders": [border(b) for b in ss.borders],
    "cellXfs": [xf(x) for x in ss.cellXfs.xf],
    "cellStyles": [[s.name, s.xfId, s.builtinId] for s in ss.cellStyles.cellStyle],
    "dxfs": len(ss.dxfs),
}
json.dump(out, sys.stdout, sort_keys=True)
