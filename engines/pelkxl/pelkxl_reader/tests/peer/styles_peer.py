# Prints the styles tables openpyxl reads from each package named on standard
# input, in the canonical lines the styles peer test writes for its own reading.
import sys, zipfile
from openpyxl.styles.numbers import BUILTIN_FORMATS
from openpyxl.styles.stylesheet import Stylesheet
from openpyxl.xml.functions import fromstring

def color(c):
    if c is None:
        return ''
    t = c.type
    if t == 'rgb':
        v = (c.rgb or '').upper()
        return '' if v in ('', '00000000') else 'rgb:' + v[-6:]
    if t == 'theme':
        return 'theme:%d' % c.theme
    if t == 'indexed':
        return 'indexed:%d' % c.indexed
    if t == 'auto':
        return 'auto'
    return ''

def num(v):
    return '' if v is None else ('%g' % v)

def flag(v):
    return '1' if v else '0'

for path in sys.stdin.read().split('\n'):
    if not path:
        continue
    print('== ' + path)
    try:
        with zipfile.ZipFile(path) as z:
            ss = Stylesheet.from_tree(fromstring(z.read('xl/styles.xml')))
    except Exception as e:
        print('error')
        continue
    codes = {n.numFmtId: n.formatCode for n in ss.numFmts.numFmt}
    for i, n in sorted(codes.items()):
        print('numfmt %d %s' % (i, n))
    for i, x in enumerate(ss.cellXfs.xf):
        a = x.alignment
        p = x.protection
        code = None if x.numFmtId == 0 else codes.get(x.numFmtId, BUILTIN_FORMATS.get(x.numFmtId))
        print('xf %d %d/%d/%d/%d/%d al=%s|%s|%s pr=%s|%s code=%s' % (
            i, x.numFmtId, x.fontId, x.fillId, x.borderId, x.xfId or 0,
            (a.horizontal or '') if a else '', (a.vertical or '') if a else '', flag(a.wrapText) if a else '0',
            flag(p.locked) if p else '1', flag(p.hidden) if p else '0', code))
    for i, f in enumerate(ss.fonts):
        print('font %d %s|%s|%s|%s|%s|%s' % (i, f.name or '', num(f.sz), flag(f.b), flag(f.i), f.u or '', color(f.color)))
    for i, f in enumerate(ss.fills):
        if f.tagname == 'gradientFill':
            print('fill %d gradient %s %d' % (i, f.type or 'linear', len(f.stop)))
        else:
            print('fill %d %s|%s|%s' % (i, f.patternType or '', color(f.fgColor), color(f.bgColor)))
    for i, b in enumerate(ss.borders):
        sides = [getattr(b, s) for s in ('left', 'right', 'top', 'bottom', 'diagonal')]
        print('border %d %s' % (i, '|'.join((s.style or '') if s else '' for s in sides)))
    for i, d in enumerate(ss.dxfs):
        print('dxf %d %s|%s|%s' % (i, flag(d.font.b) if d.font and d.font.b is not None else '',
                                   d.numFmt.formatCode if d.numFmt else '',
                                   color(d.fill.bgColor) if d.fill is not None and d.fill.tagname == 'patternFill' else ''))
