# Reads chart parts with openpyxl's chart reader (ChartSpace.from_tree) and
# prints what it read: per part the plot groups (element, axis ids, series with
# their references and caches) and the axes (element, id, crossing id), or the
# reader's error.
import json, math, sys

from openpyxl.chart.chartspace import ChartSpace
from openpyxl.xml.functions import fromstring


def ref(source):
    if source is None:
        return None
    for kind in ("numRef", "strRef", "multiLvlStrRef"):
        r = getattr(source, kind, None)
        if r is not None:
            out = {"kind": kind, "f": r.f}
            if kind == "numRef" and r.numCache is not None:
                out["count"] = r.numCache.ptCount
                out["format"] = r.numCache.formatCode
                out["pts"] = [[p.idx, p.v] for p in r.numCache.pt]
            elif kind == "strRef" and r.strCache is not None:
                out["count"] = r.strCache.ptCount
                out["pts"] = [[p.idx, p.v] for p in r.strCache.pt]
            elif kind == "multiLvlStrRef" and r.multiLvlStrCache is not None:
                out["count"] = r.multiLvlStrCache.ptCount
                out["levels"] = [[[p.idx, p.v] for p in lvl.pt] for lvl in r.multiLvlStrCache.lvl]
            return out
    return None


def series(s):
    tx = None
    if s.tx is not None:
        tx = s.tx.v if s.tx.strRef is None else s.tx.strRef.f
    return {"idx": s.idx, "order": s.order, "tx": tx, "val": ref(s.val), "cat": ref(s.cat),
            "xVal": ref(s.xVal), "yVal": ref(s.yVal), "bubbleSize": ref(getattr(s, "bubbleSize", None))}


out = []
for path in json.load(open(sys.argv[1])):
    try:
        cs = ChartSpace.from_tree(fromstring(open(path, "rb").read()))
        pa = cs.chart.plotArea
        out.append({"charts": [{"tag": c.tagname, "axIds": list(c.axId),
                                "series": [series(s) for s in c.series]} for c in pa._charts],
                    "axes": [{"tag": a.tagname, "axId": a.axId, "crossAx": a.crossAx} for a in pa._axes]})
    except Exception as e:
        out.append({"error": "%s: %s" % (type(e).__name__, e)})
print(json.dumps(out))
