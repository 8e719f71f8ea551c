#!/usr/bin/python3
"""Builds the small font fixtures of the font reader's tests with fontTools
(python3-fonttools) into orin_latex/tests/data/fonts/:
  fixture_sans.otf      CFF font without OS/2 or MATH, family "Fixture Sans"; 'x' tops at 431.6
  collection.ttc        a collection of two fonts (the first maps 'a' to glyph 1, the second has none)
  empty_collection.ttc  'ttcf' header with a font count of 0
  cmap_mix.otf          cmap records (0,3,4) (0,4,12) (1,0,6) (3,1,4) (3,10,12), each mapping 'A' elsewhere
  cmap_mac.otf          only a (1,0,6) record
  not_opentype.bin      the sfnt version 00 01 00 01 and eight zero bytes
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
    with open(os.path.join(out, "not_opentype.bin"), "wb") as f:
        f.write(b"\x00\x01\x00\x01" + bytes(8))


if __name__ == "__main__":
    main()
