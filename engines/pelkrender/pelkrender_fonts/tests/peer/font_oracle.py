#!/usr/bin/python3
"""Reads faces with fontTools and prints what the font reader must answer.

Usage: font_oracle.py FONT...
Per face:  FACE path
           PS name|-          KEY style family|-          METRICS asc desc gap
           GLYPH cp gid|-     ADV gid adv|-               KERN left right value
"""
import sys
from fontTools.ttLib import TTFont

SAMPLE = [0x20, 0x41, 0x56, 0x61, 0x66, 0x69, 0x54, 0x6F, 0x59, 0x2C, 0xE9, 0x3A9, 0x416, 0x5D0, 0x627,
          0x915, 0xE01, 0x10D0, 0x2013, 0x20AC, 0x3042, 0x4E00, 0xFB01, 0x1F600, 0x10FFFF]
PAIRS = ["AV", "To", "Ya", "LT", "VA", "Te", "P,", "AY", "WA", "Fo"]
WS = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000"


def decode(rec):
    if not (rec.platformID == 0 or (rec.platformID == 3 and rec.platEncID in (0, 1))):
        return None
    raw = rec.string
    if len(raw) % 2:
        raw = raw[:-1]
    try:
        return raw.decode("utf-16-be", errors="strict")
    except UnicodeDecodeError:
        return None


def s16(v):
    return max(-32768, min(32767, v))


def metrics(f):
    hh = f["hhea"]
    os2 = f["OS/2"] if "OS/2" in f else None
    a, d, g = hh.ascent, hh.descent, hh.lineGap
    if os2 is None:
        return a, d, g
    if os2.version >= 4 and os2.fsSelection & 0x80:
        return os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap
    asc = a if a else (os2.sTypoAscender if os2.sTypoAscender else s16(os2.usWinAscent))
    desc = d if d else (os2.sTypoDescender if os2.sTypoDescender else s16(-os2.usWinDescent))
    if a and d:
        gap = g
    elif os2.sTypoAscender or os2.sTypoDescender:
        gap = os2.sTypoLineGap
    else:
        gap = 0
    return asc, desc, gap


def glyph(f, cp):
    for t in f["cmap"].tables:
        ok = t.platformID == 0 or (t.platformID == 3 and (t.platEncID == 1 or (t.platEncID == 10 and t.format in (12, 13))))
        if ok and cp in t.cmap:
            return f.getGlyphID(t.cmap[cp])
    return None


def coverage_index(cov, name):
    try:
        return cov.glyphs.index(name)
    except ValueError:
        return None


def xadv(vr):
    return getattr(vr, "XAdvance", 0) or 0 if vr is not None else 0


def gpos_pair(f, l, r):
    if "GPOS" not in f:
        return 0
    t = f["GPOS"].table
    if not t.FeatureList:
        return 0
    feat = next((fr.Feature for fr in t.FeatureList.FeatureRecord if fr.FeatureTag == "kern"), None)
    if feat is None:
        return 0
    total = 0
    for li in feat.LookupListIndex:
        if li >= len(t.LookupList.Lookup):
            continue
        lk = t.LookupList.Lookup[li]
        subs = lk.SubTable
        if lk.LookupType == 9:
            subs = [s.ExtSubTable for s in subs if s.ExtensionLookupType == 2]
        elif lk.LookupType != 2:
            continue
        for st in subs:
            if coverage_index(st.Coverage, l) is None:
                continue
            if st.Format == 1:
                ps = st.PairSet[coverage_index(st.Coverage, l)]
                for pvr in ps.PairValueRecord:
                    if pvr.SecondGlyph == r:
                        total += xadv(getattr(pvr, "Value1", None)) + xadv(getattr(pvr, "Value2", None))
                        break
            elif st.Format == 2:
                c1 = st.ClassDef1.classDefs.get(l, 0) if st.ClassDef1 else 0
                c2 = st.ClassDef2.classDefs.get(r, 0) if st.ClassDef2 else 0
                if c1 < st.Class1Count and c2 < st.Class2Count:
                    rec = st.Class1Record[c1].Class2Record[c2]
                    total += xadv(getattr(rec, "Value1", None)) + xadv(getattr(rec, "Value2", None))
    return max(-2**31, min(2**31 - 1, total))


def kern_pair(f, l, r):
    if "kern" not in f:
        return 0
    total = 0
    for st in f["kern"].kernTables:
        if getattr(st, "format", None) != 0:
            continue
        cov = st.coverage
        apple = f["kern"].version == 1.0
        keep = (cov & 0xE0) == 0 if apple else (cov & 1) and not (cov & 4)
        if keep:
            total += st.kernTable.get((l, r), 0)
    return total


def face(path):
    f = TTFont(path, lazy=True)
    print("FACE", path)
    names = f["name"].names if "name" in f else []
    ps = next((s for s in (decode(n) for n in names if n.nameID == 6) if s is not None), None)
    print("PS", "-" if ps is None else ps)
    best = None
    for i, n in enumerate(names):
        if n.nameID not in (1, 16):
            continue
        s = decode(n)
        if s is None or not s.strip(WS):
            continue
        rank = (2 if n.nameID == 1 else 0) + (1 if n.platformID == 0 or n.langID == 0x409 else 0)
        if best is None or rank > best[0]:
            best = (rank, s.strip(WS))
    os2 = f["OS/2"] if "OS/2" in f else None
    post = f["post"] if "post" in f else None
    bold = os2 is not None and bool(os2.fsSelection & 0x20)
    italic = (os2 is not None and bool(os2.fsSelection & 1)) or (post is not None and post.italicAngle != 0)
    print("KEY", (1 if bold else 0) | (2 if italic else 0), "-" if best is None else best[1])
    print("METRICS", *metrics(f))
    order = f.getGlyphOrder()
    hmtx = f["hmtx"]
    for cp in SAMPLE:
        g = glyph(f, cp)
        print("GLYPH", cp, "-" if g is None else g)
        if g is not None:
            print("ADV", g, hmtx[order[g]][0])
    for p in PAIRS:
        gl, gr = glyph(f, ord(p[0])), glyph(f, ord(p[1]))
        if gl is None or gr is None:
            continue
        v = gpos_pair(f, order[gl], order[gr])
        if v == 0:
            v = kern_pair(f, order[gl], order[gr])
        print("KERN", gl, gr, v)


for p in sys.argv[1:]:
    face(p)
