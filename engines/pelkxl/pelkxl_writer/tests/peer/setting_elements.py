# Reads JSON [[kind, xml], ...], parses each element with openpyxl's own class
# and prints JSON [{name: value text, ...}, ...] of what openpyxl read.
import json, sys
from xml.etree.ElementTree import fromstring
from openpyxl.worksheet.views import SheetViewList
from openpyxl.worksheet.page import PageMargins, PrintPageSetup, PrintOptions
from openpyxl.worksheet.header_footer import HeaderFooter
from openpyxl.worksheet.datavalidation import DataValidationList
from openpyxl.formatting.formatting import ConditionalFormatting
from openpyxl.worksheet.protection import SheetProtection
from openpyxl.worksheet.properties import WorksheetProperties
from openpyxl.worksheet.dimensions import SheetFormatProperties
from openpyxl.worksheet.pagebreak import RowBreak, ColBreak


def flat(prefix, obj, out):
    if obj is None:
        return
    for name, value in dict(obj).items():
        out[prefix + name] = str(value)


def read(kind, xml):
    tree = fromstring(xml)
    out = {}
    if kind == "sheetViews":
        view = SheetViewList.from_tree(tree).sheetView[0]
        flat("", view, out)
        flat("pane.", view.pane, out)
        for i, s in enumerate(view.selection):
            flat("selection%d." % i, s, out)
    elif kind == "headerFooter":
        h = HeaderFooter.from_tree(tree)
        flat("", h, out)
        for part in ("oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter"):
            item = getattr(h, part)
            for side in ("left", "center", "right"):
                text = getattr(getattr(item, side), "text", None)
                if text is not None:
                    out[part + "." + side] = text
    elif kind == "dataValidations":
        dv = DataValidationList.from_tree(tree)
        out["count"] = str(dv.count)
        for i, v in enumerate(dv.dataValidation):
            flat("%d." % i, v, out)
            out["%d.sqref" % i] = str(v.sqref)
            out["%d.formula1" % i] = str(v.formula1)
            out["%d.formula2" % i] = str(v.formula2)
    elif kind == "conditionalFormatting":
        cf = ConditionalFormatting.from_tree(tree)
        out["sqref"] = str(cf.sqref)
        for i, r in enumerate(cf.rules):
            flat("%d." % i, r, out)
            out["%d.formula" % i] = "|".join(r.formula)
            if r.colorScale is not None:
                out["%d.colors" % i] = "|".join(c.rgb for c in r.colorScale.color)
                out["%d.cfvo" % i] = "|".join("%s:%s" % (c.type, c.val) for c in r.colorScale.cfvo)
            if r.dataBar is not None:
                out["%d.cfvo" % i] = "|".join("%s:%s" % (c.type, c.val) for c in r.dataBar.cfvo)
                out["%d.color" % i] = r.dataBar.color.rgb
            if r.iconSet is not None:
                flat("%d.iconSet." % i, r.iconSet, out)
                out["%d.cfvo" % i] = "|".join("%s:%s:%s" % (c.type, c.val, c.gte) for c in r.iconSet.cfvo)
    else:
        cls = {"pageMargins": PageMargins, "pageSetup": PrintPageSetup, "printOptions": PrintOptions,
               "sheetProtection": SheetProtection, "sheetPr": WorksheetProperties,
               "sheetFormatPr": SheetFormatProperties, "rowBreaks": RowBreak, "colBreaks": ColBreak}[kind]
        obj = cls.from_tree(tree)
        flat("", obj, out)
        if kind == "sheetPr":
            flat("outlinePr.", obj.outlinePr, out)
            flat("pageSetUpPr.", obj.pageSetUpPr, out)
            if obj.tabColor is not None:
                out["tabColor"] = obj.tabColor.rgb
        if kind in ("rowBreaks", "colBreaks"):
            for i, b in enumerate(obj.brk):
                flat("%d." % i, b, out)
    return out


cases = json.load(open(sys.argv[1], encoding="utf-8"))
print(json.dumps([read(kind, xml) for kind, xml in cases]))
