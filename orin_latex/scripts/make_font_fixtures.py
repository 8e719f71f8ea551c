#!/usr/bin/python3
"""Builds the small font fixtures of the font reader's tests with fontTools
(python3-fonttools) into orin_latex/tests/data/fonts/:
  fixture_sans.otf      CFF font without OS/2 or MATH, family "Fixture Sans"; 'x' tops at 431.6
  collection.ttc        a collection of two fonts (the first maps 'a' to glyph 1, the second has none)
  empty_collection.ttc  'ttcf' header with a font count of 0
  cmap_mix.otf          cmap records (0,3,4) (0,4,12) (1,0,6) (3,1,4) (3,10,12), each mapping 'A' elsewhere
  cmap_mac.otf          only a (1,0,6) record
  not_opentype.bin      the sfnt version 00 01 00 01 and eight zero bytes
  variable_glyf.ttf     TrueType variable font: axes wght 100..400..900 and wdth 75..100..125, named
                        instances, avar 1 on wght (0.5 -> 0.8), gvar, HVAR, MVAR 'xhgt', and an 'rvrn'
                        feature variation a -> a.alt from wght 0.6; glyphs with quadratic curves and a composite
  variable_cff2.otf     CFF2 variable font with the same axes, blends, and a glyph 'v' that only the
                        default and the bold master draw (its own vsindex)
  feature_variations.otf GSUB 1.1: 'ssty' empty by default; a variation for wght 0.5..1 maps a->a.bold,
                        one for wght -1..1 maps b->b.alt (the one that holds at the default location)
Usage: make_font_fixtures.py [OUTPUT_DIR]
"""
import io
import os
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.varLib.featureVars import addFeatureVariations

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def box(top):
    pen = T2CharStringPen(500, None)
    pen.moveTo((50, 0))
    pen.lineTo((450, 0))
    pen.lineTo((450, top))
    pen.lineTo((50, top))
    pen.closePath()
    return pen.getCharString()


def cff_font(glyphs, cmap, family="Fixture Sans", os2=True):
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(glyphs)
    fb.setupCharacterMap(cmap)
    strings = {g: box(431.6 if g == "x" else 700) for g in glyphs}
    fb.setupCFF(family.replace(" ", ""), {"FullName": family}, strings, {})
    fb.setupHorizontalMetrics({g: (500, 50) for g in glyphs})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    if os2:
        fb.setupOS2(sxHeight=0, version=2)
    fb.setupPost()
    return fb.font


def save(font, path):
    font.save(path)


def collection(path):
    first = cff_font([".notdef", "a"], {ord("a"): "a"})
    second = cff_font([".notdef", "b"], {ord("b"): "b"}, family="Second Sans")
    from fontTools.ttLib.ttCollection import TTCollection
    ttc = TTCollection()
    ttc.fonts = [first, second]
    ttc.save(path)


def cmap_font(records):
    font = cff_font([".notdef", "A", "B", "C", "D", "E"], {ord("A"): "A"})
    tables = []
    for platform, encoding, fmt, glyph in records:
        sub = CmapSubtable.newSubtable(fmt)
        sub.platformID, sub.platEncID, sub.language = platform, encoding, 0
        sub.cmap = {ord("A"): glyph}
        tables.append(sub)
    font["cmap"].tables = tables
    return font


def feature_variations(path):
    fb = FontBuilder(1000, isTTF=False)
    glyphs = [".notdef", "a", "b", "a.bold", "b.alt"]
    fb.setupGlyphOrder(glyphs)
    fb.setupCharacterMap({ord("a"): "a", ord("b"): "b"})
    fb.setupCFF("FixtureVar", {}, {g: box(700) for g in glyphs}, {})
    fb.setupHorizontalMetrics({g: (500, 50) for g in glyphs})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Fixture Var", "styleName": "Regular"})
    fb.setupOS2(sxHeight=500, version=2)
    fb.setupPost()
    fb.setupFvar([("wght", 100, 400, 900, "Weight")], [])
    font = fb.font
    addFeatureVariations(font, [([{"wght": (0.5, 1.0)}], {"a": "a.bold"}),
                                ([{"wght": (-1.0, 1.0)}], {"b": "b.alt"})], featureTag="ssty")
    font.save(path)


AXES = (("wght", 100, 400, 900, "Weight"), ("wdth", 75, 100, 125, "Width"))
MASTERS = ({"wght": 400, "wdth": 100}, {"wght": 900, "wdth": 100}, {"wght": 400, "wdth": 75})
INSTANCES = (("Light", {"wght": 200, "wdth": 100}), ("Bold", {"wght": 900, "wdth": 100}),
             ("Condensed", {"wght": 400, "wdth": 75}))
VAR_GLYPHS = [".notdef", "space", "x", "o", "a", "a.alt", "v"]


def draw_master(pen, name, m):
    """The master outlines: weight thickens, width narrows; point structure is the same everywhere."""
    w = {400: 0, 900: 40}[m["wght"]]
    n = {100: 0, 75: -60}[m["wdth"]]
    if name == "x":
        pen.moveTo((50, 0))
        pen.lineTo((450 + w + n, 0))
        pen.lineTo((450 + w + n, 480 + w // 2))
        pen.lineTo((50, 480 + w // 2))
        pen.closePath()
    elif name in ("o", "a.alt"):
        top = 500 + (100 if name == "a.alt" else 0)
        pen.moveTo((250, 0))
        pen.qCurveTo((450 + w + n, 0), (450 + w + n, top // 2))
        pen.qCurveTo((450 + w + n, top), (250, top), (50, top), (50, top // 2 + w))
        pen.qCurveTo((50, 0), (250, 0))
        pen.closePath()
        pen.moveTo((200 - w // 2, 200))
        pen.lineTo((300 + w // 2, 200))
        pen.lineTo((250, 300 + w))
        pen.closePath()
    elif name == "v":
        pen.moveTo((0, 700))
        pen.lineTo((250 + n, 0))
        pen.lineTo((500 + w, 700))
        pen.closePath()
    elif name == ".notdef":
        pen.moveTo((0, 0))
        pen.lineTo((400, 0))
        pen.lineTo((400, 700))
        pen.closePath()


def master_font(m, ttf):
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    w = {400: 0, 900: 40}[m["wght"]]
    n = {100: 0, 75: -60}[m["wdth"]]
    fb = FontBuilder(1000, isTTF=ttf)
    glyphs = VAR_GLYPHS if ttf or m["wdth"] == 100 else [g for g in VAR_GLYPHS if g != "v"]
    fb.setupGlyphOrder(glyphs)
    cmap = {ord(" "): "space", ord("x"): "x", ord("o"): "o", ord("a"): "a", ord("v"): "v"}
    fb.setupCharacterMap({c: g for c, g in cmap.items() if g in glyphs})
    advances = {g: 500 + w + n for g in glyphs}
    advances["space"] = 250 + w // 2 + n // 2
    if ttf:
        drawn = {}
        drawn_names = set(glyphs)
        for g in glyphs:
            pen = TTGlyphPen(drawn_names)
            if g == "a":
                pen.addComponent("o", (1, 0, 0, 1, 10 + w // 2, 0))
                pen.addComponent("x", (0.5, 0, 0, 0.5, 20, 500 + w))
            else:
                draw_master(pen, g, m)
            drawn[g] = pen.glyph()
        fb.setupGlyf(drawn)
        glyf = fb.font["glyf"]
        metrics = {g: (advances[g], getattr(glyf[g], "xMin", 0)) for g in glyphs}
    else:
        strings = {}
        for g in glyphs:
            pen = T2CharStringPen(advances[g], None)
            if g == "a":
                draw_master(pen, "o", m)
            else:
                draw_master(pen, g, m)
            strings[g] = pen.getCharString()
        fb.setupCFF("FixtureVariable", {}, strings, {})
        metrics = {g: (advances[g], 0) for g in glyphs}
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Fixture Variable", "styleName": "Regular"})
    fb.setupOS2(sxHeight=480 + w // 2 + n // 4, version=2)
    fb.setupPost()
    return fb.font


def variable_font(path, ttf):
    from fontTools.designspaceLib import (AxisDescriptor, DesignSpaceDocument, InstanceDescriptor,
                                          RuleDescriptor, SourceDescriptor)
    from fontTools import varLib
    doc = DesignSpaceDocument()
    for tag, lo, default, hi, name in AXES:
        a = AxisDescriptor()
        a.tag, a.name, a.minimum, a.default, a.maximum = tag, name, lo, default, hi
        doc.addAxis(a)
    for i, m in enumerate(MASTERS):
        s = SourceDescriptor()
        s.font = master_font(m, ttf)
        s.name = "master%d" % i
        s.location = {"Weight": m["wght"], "Width": m["wdth"]}
        doc.addSource(s)
    for style, loc in INSTANCES:
        inst = InstanceDescriptor()
        inst.familyName, inst.styleName = "Fixture Variable", style
        inst.location = {"Weight": loc["wght"], "Width": loc["wdth"]}
        doc.addInstance(inst)
    if ttf:
        rule = RuleDescriptor()
        rule.name = "heavy a"
        rule.conditionSets.append([{"name": "Weight", "minimum": 700, "maximum": 900}])
        rule.subs.append(("a", "a.alt"))
        doc.addRule(rule)
    font, _, _ = varLib.build(doc)
    if ttf:
        avar = newTable("avar")
        avar.segments = {"wght": {-1.0: -1.0, 0.0: 0.0, 0.5: 0.8, 1.0: 1.0}, "wdth": {-1.0: -1.0, 0.0: 0.0, 1.0: 1.0}}
        font["avar"] = avar
    font.save(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "orin_latex/tests/data/fonts")
    os.makedirs(out, exist_ok=True)
    save(cff_font([".notdef", "x"], {ord("x"): "x"}, os2=False), os.path.join(out, "fixture_sans.otf"))
    collection(os.path.join(out, "collection.ttc"))
    with open(os.path.join(out, "empty_collection.ttc"), "wb") as f:
        f.write(b"ttcf" + struct.pack(">HHI", 1, 0, 0))
    save(cmap_font([(0, 3, 4, "B"), (0, 4, 12, "C"), (1, 0, 6, "D"), (3, 1, 4, "E"), (3, 10, 12, "A")]),
         os.path.join(out, "cmap_mix.otf"))
    save(cmap_font([(1, 0, 6, "D")]), os.path.join(out, "cmap_mac.otf"))
    feature_variations(os.path.join(out, "feature_variations.otf"))
    variable_font(os.path.join(out, "variable_glyf.ttf"), True)
    variable_font(os.path.join(out, "variable_cff2.otf"), False)
    with open(os.path.join(out, "not_opentype.bin"), "wb") as f:
        f.write(b"\x00\x01\x00\x01" + bytes(8))


if __name__ == "__main__":
    main()
