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
Usage: dump_font_figures.py [OUTPUT_DIR]
"""
import hashlib
import os
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FONTS = {
    "latin_modern_math": os.path.join(ROOT, "assets/fonts/latinmodern-math.otf"),
    "stix_two_math": os.path.join(ROOT, "assets/fonts/STIXTwoMath-Regular.otf"),
}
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


def digest(commands):
    return hashlib.sha256(outline_text(commands).encode()).hexdigest()[:16]


def value(v):
    return v.Value if hasattr(v, "Value") else v


def glyph_lines(font, out):
    order = font.getGlyphOrder()
    glyphs = font.getGlyphSet()
    hmtx = font["hmtx"]
    for gid, name in enumerate(order):
        rec = RecordingPen()
        glyphs[name].draw(rec)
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


def ssty_lines(font, out):
    gsub = font["GSUB"].table
    ids = font.getGlyphID
    lookups = []
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag == "ssty":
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
        out.append("ssty %d %s" % (gid, " ".join(map(str, seen[gid]))))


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


if __name__ == "__main__":
    main()
