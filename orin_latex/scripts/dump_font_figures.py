#!/usr/bin/python3
"""Dumps reference figures of the embedded math fonts with fontTools (python3-fonttools)
into orin_latex/tests/data/fonts/<name>.figures. The unit tests compare the font reader
with them; they never run fontTools themselves. All values are in font units.

Lines (one fact each):
  unitsPerEm N | glyphCount N | xHeight N | minConnectorOverlap N
  constant NAME VALUE                      (percent constants as stored)
  glyph GID ADVANCE XMIN YMIN XMAX YMAX DIGEST
                                           (tight ink bounds, 0 0 0 0 when empty; DIGEST:
                                            first 16 hex digits of the SHA-256 of the outline
                                            text, see outline_text)
  italic GID VALUE | accent GID VALUE
  vertical|horizontal GID ITALIC V N g adv ... P g start end full flags ...
  kern GID CORNER N h1 .. hN k0 .. kN      (CORNER 0 topRight, 1 topLeft, 2 bottomRight, 3 bottomLeft)
  ssty GID ALT...
TrueType outlines are written in the reader's path form: implied on-curve points become
quadratic segments of their own and every contour ends with a segment back to its start.

Beside the math fonts: DejaVu Sans (glyph lines) and DejaVu Math TeX Gyre (all lines) from
fonts-dejavu-core, and the variable fixtures (see make_font_fixtures.py) at their default and
three more locations, each block opened by
  location TAG=VALUE ...                   (user coordinates; none for the default)
  xHeight N
  shape GID ADVANCE TEXT                   (the whole outline text; instancer values are rounded)
  rvrn GID SUBSTITUTE                      (the 'rvrn' single substitutions in effect)
Usage: dump_font_figures.py [OUTPUT_DIR]
"""
import hashlib
import os
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.recordingPen import DecomposingRecordingPen, RecordingPen
from fontTools.ttLib import TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FONTS = {
    "latin_modern_math": os.path.join(ROOT, "assets/fonts/latinmodern-math.otf"),
    "stix_two_math": os.path.join(ROOT, "assets/fonts/STIXTwoMath-Regular.otf"),
    "dejavu_math": "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf",
}
DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FIXTURES = os.path.join(ROOT, "orin_latex/tests/data/fonts")
LOCATIONS = ({"wght": 900, "wdth": 100}, {"wght": 650, "wdth": 75}, {"wght": 525, "wdth": 85})
CONSTANTS = (
    "scriptPercentScaleDown scriptScriptPercentScaleDown delimitedSubFormulaMinHeight "
    "displayOperatorMinHeight mathLeading axisHeight accentBaseHeight flattenedAccentBaseHeight "
    "subscriptShiftDown subscriptTopMax subscriptBaselineDropMin superscriptShiftUp "
    "superscriptShiftUpCramped superscriptBottomMin superscriptBaselineDropMax subSuperscriptGapMin "
    "superscriptBottomMaxWithSubscript spaceAfterScript upperLimitGapMin upperLimitBaselineRiseMin "
    "lowerLimitGapMin lowerLimitBaselineDropMin stackTopShiftUp stackTopDisplayStyleShiftUp "
    "stackBottomShiftDown stackBottomDisplayStyleShiftDown stackGapMin stackDisplayStyleGapMin "
    "stretchStackTopShiftUp stretchStackBottomShiftDown stretchStackGapAboveMin "
    "stretchStackGapBelowMin fractionNumeratorShiftUp fractionNumeratorDisplayStyleShiftUp "
    "fractionDenominatorShiftDown fractionDenominatorDisplayStyleShiftDown fractionNumeratorGapMin "
    "fractionNumDisplayStyleGapMin fractionRuleThickness fractionDenominatorGapMin "
    "fractionDenomDisplayStyleGapMin skewedFractionHorizontalGap skewedFractionVerticalGap "
    "overbarVerticalGap overbarRuleThickness overbarExtraAscender underbarVerticalGap "
    "underbarRuleThickness underbarExtraDescender radicalVerticalGap radicalDisplayStyleVerticalGap "
    "radicalRuleThickness radicalExtraAscender radicalKernBeforeDegree radicalKernAfterDegree "
    "radicalDegreeBottomRaisePercent").split()


def num(v):
    """A coordinate as the digest writes it: four decimals, never -0."""
    return "%.4f" % (float(v) + 0.0) if abs(v) >= 0.00005 else "0.0000"


def outline_text(commands):
    """M x y / L x y / Q x1 y1 x y / C x1 y1 x2 y2 x y / Z, joined by blanks."""
    parts = []
    for op, pts in commands:
        if op == "moveTo":
            parts.append("M %s %s" % (num(pts[0][0]), num(pts[0][1])))
        elif op == "lineTo":
            parts.append("L %s %s" % (num(pts[0][0]), num(pts[0][1])))
        elif op == "qCurveTo" and len(pts) == 2:
            parts.append("Q " + " ".join(num(c) for p in pts for c in p))
        elif op == "curveTo" and len(pts) == 3:
            parts.append("C " + " ".join(num(c) for p in pts for c in p))
        elif op in ("closePath", "endPath"):
            parts.append("Z")
        else:
            raise ValueError("unexpected pen call %s %r" % (op, pts))
    return " ".join(parts)


def mid(a, b):
    return ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)


def truetype_commands(commands):
    """fontTools' TrueType pen calls in the reader's form: one quadratic segment per control
    point, and an explicit closing line where fontTools leaves it implied (the pen stops short
    of the start point, or drew only the move)."""
    out = []
    start = current = None
    moved_only = False
    for op, pts in commands:
        if op == "moveTo":
            start = current = pts[0]
            moved_only = True
            out.append((op, pts))
        elif op == "lineTo":
            current, moved_only = pts[0], False
            out.append((op, pts))
        elif op == "qCurveTo":
            if pts[-1] is None:
                offs = list(pts[:-1])
                start = mid(offs[0], offs[1]) if len(offs) > 1 else offs[0]
                out.append(("moveTo", (start,)))
                controls, end = offs[1:] + offs[:1], start
            else:
                controls, end = list(pts[:-1]), pts[-1]
            for k, c in enumerate(controls):
                out.append(("qCurveTo", (c, mid(c, controls[k + 1]) if k + 1 < len(controls) else end)))
            current, moved_only = end, False
        elif op in ("closePath", "endPath"):
            if moved_only or tuple(current) != tuple(start):
                out.append(("lineTo", (start,)))
            out.append((op, pts))
        else:
            out.append((op, pts))
    return out


def digest(commands):
    return hashlib.sha256(outline_text(commands).encode()).hexdigest()[:16]


class GlyfAsStored:
    """glyf glyphs drawn at their stored coordinates (fontTools' glyph set would shift a glyph
    whose left side bearing differs from its xMin)."""

    class Glyph:
        def __init__(self, glyf, name):
            self.glyf, self.name = glyf, name

        def draw(self, pen):
            self.glyf[self.name].draw(pen, self.glyf, 0)

    def __init__(self, glyf):
        self.glyf = glyf

    def __getitem__(self, name):
        return GlyfAsStored.Glyph(self.glyf, name)

    def __contains__(self, name):
        return name in self.glyf


def draw(font, glyphs, name):
    """The glyph's outline as pen calls, components resolved, in the reader's form."""
    if "glyf" in font:
        stored = GlyfAsStored(font["glyf"])
        rec = DecomposingRecordingPen(stored)
        stored[name].draw(rec)
        return truetype_commands(rec.value)
    rec = DecomposingRecordingPen(glyphs)
    glyphs[name].draw(rec)
    return rec.value


def value(v):
    return v.Value if hasattr(v, "Value") else v


def glyph_lines(font, out):
    order = font.getGlyphOrder()
    glyphs = font.getGlyphSet()
    hmtx = font["hmtx"]
    for gid, name in enumerate(order):
        rec = RecordingPen()
        rec.value = draw(font, glyphs, name)
        bounds = BoundsPen(glyphs)
        rec.replay(bounds)
        box = bounds.bounds or (0, 0, 0, 0)
        out.append("glyph %d %d %s %s" % (gid, hmtx[name][0], " ".join(repr(float(b)) for b in box),
                                           digest(rec.value)))


def math_lines(font, out):
    math = font["MATH"].table
    ids = font.getGlyphID
    for name in CONSTANTS:
        out.append("constant %s %d" % (name, value(getattr(math.MathConstants, name[0].upper() + name[1:]))))
    info = math.MathGlyphInfo
    if info.MathItalicsCorrectionInfo:
        t = info.MathItalicsCorrectionInfo
        for g, v in zip(t.Coverage.glyphs, t.ItalicsCorrection):
            out.append("italic %d %d" % (ids(g), v.Value))
    if info.MathTopAccentAttachment:
        t = info.MathTopAccentAttachment
        for g, v in zip(t.TopAccentCoverage.glyphs, t.TopAccentAttachment):
            out.append("accent %d %d" % (ids(g), v.Value))
    if info.MathKernInfo:
        t = info.MathKernInfo
        for g, rec in zip(t.MathKernCoverage.glyphs, t.MathKernInfoRecords):
            for corner, attr in enumerate(("TopRightMathKern", "TopLeftMathKern", "BottomRightMathKern",
                                           "BottomLeftMathKern")):
                kern = getattr(rec, attr)
                if kern is None:
                    continue
                heights = [h.Value for h in kern.CorrectionHeight]
                kerns = [k.Value for k in kern.KernValue]
                out.append("kern %d %d %d %s" % (ids(g), corner, len(heights),
                                                 " ".join(str(x) for x in heights + kerns)))
    variants = math.MathVariants
    out.append("minConnectorOverlap %d" % variants.MinConnectorOverlap)
    for direction, coverage, constructions in (
            ("vertical", variants.VertGlyphCoverage, variants.VertGlyphConstruction),
            ("horizontal", variants.HorizGlyphCoverage, variants.HorizGlyphConstruction)):
        if coverage is None:
            continue
        for g, c in zip(coverage.glyphs, constructions):
            items = []
            for v in c.MathGlyphVariantRecord:
                items += [ids(v.VariantGlyph), v.AdvanceMeasurement]
            parts = []
            italic = 0
            if c.GlyphAssembly:
                italic = c.GlyphAssembly.ItalicsCorrection.Value
                for p in c.GlyphAssembly.PartRecords:
                    parts += [ids(p.glyph), p.StartConnectorLength, p.EndConnectorLength, p.FullAdvance,
                              p.PartFlags]
            out.append("%s %d %d %d %s %d %s" % (direction, ids(g), italic, len(items) // 2,
                                                  " ".join(map(str, items)), len(parts) // 5,
                                                  " ".join(map(str, parts))))


def ssty_lines(font, out, tag="ssty"):
    if "GSUB" not in font:
        return
    gsub = font["GSUB"].table
    ids = font.getGlyphID
    lookups = []
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag == tag:
            for index in record.Feature.LookupListIndex:
                if index not in lookups:
                    lookups.append(index)
    seen = {}
    for index in lookups:
        lookup = gsub.LookupList.Lookup[index]
        for sub in lookup.SubTable:
            kind = lookup.LookupType
            if kind == 7:
                kind, sub = sub.ExtensionLookupType, sub.ExtSubTable
            if kind == 1:
                pairs = [(g, [s]) for g, s in sub.mapping.items()]
            elif kind == 3:
                pairs = list(sub.alternates.items())
            else:
                continue
            for g, alts in pairs:
                seen.setdefault(ids(g), [ids(a) for a in alts])
    for gid in sorted(seen):
        out.append("%s %d %s" % (tag, gid, " ".join(map(str, seen[gid]))))


def mvar_delta(font, tag, normalized):
    from fontTools.misc.roundTools import otRound
    from fontTools.varLib.varStore import VarStoreInstancer
    if "MVAR" not in font:
        return 0
    table = font["MVAR"].table
    instancer = VarStoreInstancer(table.VarStore, font["fvar"].axes, normalized)
    return sum(otRound(instancer[r.VarIdx]) for r in table.ValueRecord if r.ValueTag == tag)


def variable_lines(path, out):
    from fontTools.varLib import instancer
    for location in ({},) + LOCATIONS:
        font = TTFont(path)
        out.append("location " + " ".join("%s=%s" % (k, repr(float(v))) for k, v in location.items()))
        if "CFF2" in font:
            glyphs = font.getGlyphSet(location=location or None)
            x_height = font["OS/2"].sxHeight + (mvar_delta(font, "xhgt", font.normalizeLocation(location))
                                                 if location else 0)
        else:
            if location:
                font = instancer.instantiateVariableFont(font, location)
            glyphs = font.getGlyphSet()
            x_height = font["OS/2"].sxHeight
        out.append("xHeight %d" % x_height)
        for gid, name in enumerate(font.getGlyphOrder()):
            out.append("shape %d %d %s" % (gid, glyphs[name].width, outline_text(draw(font, glyphs, name))))
        ssty_lines(font, out, "rvrn")


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "orin_latex/tests/data/fonts")
    os.makedirs(out_dir, exist_ok=True)
    for name, path in FONTS.items():
        font = TTFont(path)
        out = ["unitsPerEm %d" % font["head"].unitsPerEm, "glyphCount %d" % font["maxp"].numGlyphs,
               "xHeight %d" % font["OS/2"].sxHeight]
        math_lines(font, out)
        ssty_lines(font, out)
        glyph_lines(font, out)
        with open(os.path.join(out_dir, name + ".figures"), "w") as f:
            f.write("\n".join(out) + "\n")
    font = TTFont(DEJAVU_SANS)
    out = ["unitsPerEm %d" % font["head"].unitsPerEm, "glyphCount %d" % font["maxp"].numGlyphs]
    glyph_lines(font, out)
    with open(os.path.join(out_dir, "dejavu_sans.figures"), "w") as f:
        f.write("\n".join(out) + "\n")
    for name in ("variable_glyf.ttf", "variable_cff2.otf"):
        out = []
        variable_lines(os.path.join(FIXTURES, name), out)
        with open(os.path.join(out_dir, name.split(".")[0] + ".figures"), "w") as f:
            f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
