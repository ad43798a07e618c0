# Reads workbook paths from stdin and prints, for every worksheet, "== path|part"
# and then the sheet-level records openpyxl reads from it, one per line, in the
# form sheet_features_peer_test.cpp prints its own. Absent attributes print as
# the schema's defaults where openpyxl fills those in.
import warnings

import peer_workbooks

warnings.simplefilter("ignore")


def b(v):
    return "1" if v else "0"


def t(v):
    return "-" if v is None else str(v)


def num(v):
    if v is None:
        return "-"
    try:
        return "%.15g" % float(v)
    except (TypeError, ValueError):
        return str(v)


def ranges(v):
    return " ".join(sorted(str(v).split()))


def cfvos(items):
    return ",".join("%s:%s" % (t(c.type), num(c.val)) for c in (items or []))


def sheet_lines(ws):
    out = []
    views = ws.views.sheetView
    if views:
        v = views[0]
        out.append("view zoom=%s tab=%s grid=%s rtl=%s topLeft=%s" % (
            t(v.zoomScale if v.zoomScale is not None else 100), t(v.tabSelected), t(v.showGridLines),
            t(v.rightToLeft), t(v.topLeftCell)))
        p = v.pane
        if p is not None:
            state = "frozen" if (p.state or "split").lower().startswith("frozen") else "split"
            out.append("pane x=%s y=%s topLeft=%s active=%s %s" % (
                num(p.xSplit), num(p.ySplit), t(p.topLeftCell), t(p.activePane), state))
        for s in v.selection:
            out.append("sel pane=%s active=%s sqref=%s" % (t(s.pane), t(s.activeCell), t(s.sqref)))
    for d in ws.column_dimensions.values():
        if d.min is None:
            continue
        out.append("col %d-%d width=%s hidden=%s level=%d best=%s collapsed=%s" % (
            d.min, d.max, num(d.width), b(d.hidden), d.outlineLevel or 0, b(d.bestFit), b(d.collapsed)))
    for idx, d in ws.row_dimensions.items():
        if d.ht is None and not d.hidden and not d.outlineLevel and not d.thickTop and not d.thickBot:
            continue
        out.append("row %d ht=%s hidden=%s level=%d thick=%s%s" % (
            idx, num(d.ht), b(d.hidden), d.outlineLevel or 0, b(d.thickTop), b(d.thickBot)))
    m = ws.page_margins
    out.append("margins %s" % " ".join(num(x) for x in (m.left, m.right, m.top, m.bottom, m.header, m.footer)))
    for kind, breaks in (("rowbrk", ws.row_breaks), ("colbrk", ws.col_breaks)):
        for k in breaks.brk:
            out.append("%s id=%s min=%s max=%s man=%s pt=%s" % (kind, t(k.id), t(k.min), t(k.max), b(k.man), b(k.pt)))
    for dv in ws.data_validations.dataValidation:
        out.append("dv sqref=%s type=%s op=%s f1=%s f2=%s blank=%s dd=%s im=%s em=%s style=%s ime=%s" % (
            ranges(dv.sqref), t(dv.type), t(dv.operator), t(dv.formula1), t(dv.formula2), b(dv.allow_blank),
            b(dv.showDropDown), b(dv.showInputMessage), b(dv.showErrorMessage), t(dv.errorStyle), t(dv.imeMode)))
    for cf in ws.conditional_formatting:
        for r in cf.rules:
            formulas = [f.strip() for f in (r.formula or []) if f and f.strip()][:2]
            rank = "-" if r.rank is None else "%d,%s,%s" % (r.rank, b(r.bottom), b(r.percent))
            equal = b(r.equalAverage) if r.type == "aboveAverage" else "-"
            out.append("cf sqref=%s type=%s pri=%s op=%s text=%s f=%s dxf=%s rank=%s std=%d above=%s equal=%s "
                       "stop=%s period=%s" % (
                           ranges(cf.sqref), t(r.type), t(r.priority), t(r.operator), t(r.text), "|".join(formulas),
                           t(r.dxfId), rank, r.stdDev or 0, b(r.aboveAverage is None or r.aboveAverage), equal,
                           t(r.stopIfTrue), t(r.timePeriod)))
            if r.colorScale is not None:
                colors = [c.rgb for c in r.colorScale.color if c.type == "rgb"]
                out.append("  scale %s colors=%s" % (cfvos(r.colorScale.cfvo), ",".join(colors)))
            if r.dataBar is not None:
                d = r.dataBar
                color = d.color.rgb if d.color is not None and d.color.type == "rgb" else "-"
                out.append("  bar %s color=%s min=%s max=%s show=%s" % (
                    cfvos(d.cfvo), color, t(d.minLength), t(d.maxLength), t(d.showValue)))
            if r.iconSet is not None:
                i = r.iconSet
                out.append("  icons %s %s show=%s percent=%s reverse=%s" % (
                    i.iconSet or "3TrafficLights1", cfvos(i.cfvo), t(i.showValue), t(i.percent), t(i.reverse)))
    links = set()
    for cell in list(ws._cells.values()):
        h = cell.hyperlink
        if h is None:
            continue
        links.add("link ref=%s target=%s location=%s display=%s tooltip=%s" % (
            h.ref, t(h.target) if h.id else "-", t(h.location), h.display or "", h.tooltip or "-"))
    out.extend(links)
    p = ws.protection
    out.append("protection %s spin=%s alg=%s" % (
        "".join(b(getattr(p, n)) for n in (
            "sheet", "objects", "scenarios", "formatCells", "formatColumns", "formatRows", "insertColumns",
            "insertRows", "insertHyperlinks", "deleteColumns", "deleteRows", "selectLockedCells", "sort",
            "autoFilter", "pivotTables", "selectUnlockedCells")), t(p.spinCount), t(p.algorithmName)))
    return sorted(out)


if __name__ == "__main__":
    peer_workbooks.main(sheet_lines)
