#!/usr/bin/python3
"""Makes the code font without ligatures: assets/fonts/JetBrainsMono-*.ttf.

The interface draws code with JetBrains Mono; Qt 6.4 cannot switch a font's features off,
so the bundled copy is this one, made from the upstream files in scripts/code-font/ with
fontTools' subsetter: every glyph, name and layout feature kept except the contextual
alternates and ligatures (calt, liga, dlig), so ">=" and "->" stay two characters. The
family is renamed "JetBrains Mono NL" (the name upstream gives its no-ligature build), so
an installed JetBrains Mono with ligatures is never taken for it. The font is under the SIL
Open Font License 1.1, assets/fonts/LICENSE-JetBrainsMono.txt.

Needs Debian's python3-fonttools. Run from anywhere: scripts/make-code-font.py
"""
import pathlib
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE = ROOT / "scripts" / "code-font"
TARGET = ROOT / "assets" / "fonts"
STYLES = ["Regular", "Bold", "Italic", "BoldItalic"]
FAMILY = "JetBrains Mono NL"
DROPPED = ["calt", "liga", "dlig"]


def options(features):
    o = subset.Options()
    o.layout_features = features
    o.layout_scripts = ["*"]
    o.name_IDs = ["*"]
    o.name_languages = ["*"]
    o.name_legacy = True
    o.glyph_names = True
    o.legacy_kern = True
    o.notdef_glyph = True
    o.notdef_outline = True
    o.recalc_bounds = False
    o.recalc_timestamp = False
    o.hinting = True
    return o


def rename(font, style):
    spaced = {"BoldItalic": "Bold Italic"}.get(style, style)
    ps = FAMILY.replace(" ", "") + "-" + style
    for record in font["name"].names:
        text = record.toUnicode()
        if record.nameID in (1, 16):
            text = FAMILY
        elif record.nameID == 3:
            text = text.replace("JetBrainsMono-", FAMILY.replace(" ", "") + "-")
        elif record.nameID == 4:
            text = FAMILY + ("" if style == "Regular" else " " + spaced)
        elif record.nameID == 5:
            text += "; calt, liga and dlig removed for Clipforge"
        elif record.nameID == 6:
            text = ps
        else:
            continue
        record.string = text


def make(style):
    source = SOURCE / f"JetBrainsMono-{style}.ttf"
    font = TTFont(source, recalcTimestamp=False)
    kept = sorted({r.FeatureTag for r in font["GSUB"].table.FeatureList.FeatureRecord} - set(DROPPED))
    subsetter = subset.Subsetter(options=options(kept))
    subsetter.populate(unicodes=font.getBestCmap().keys(), glyphs=font.getGlyphOrder())
    subsetter.subset(font)
    rename(font, style)
    target = TARGET / f"JetBrainsMono-{style}.ttf"
    font.save(target)
    features = {r.FeatureTag for r in font["GSUB"].table.FeatureList.FeatureRecord}
    assert not features & set(DROPPED), features
    print(f"{target.relative_to(ROOT)}: {FAMILY} {style}, features {' '.join(sorted(features))}")


def main():
    for style in STYLES:
        make(style)
    return 0


if __name__ == "__main__":
    sys.exit(main())
