#!/usr/bin/python3
"""Writes the seed corpus of every fuzz target into tests/fuzz/corpus/<target>/: a few
small valid inputs of each kind and a few broken ones. The seeds are committed; run this
again only to change them. Debian's python3 (fontTools for the font, PIL for the JPEG and
GIF images) is needed for those seeds alone; without it the committed ones stay.

    /usr/bin/python3 tests/fuzz/make_seeds.py
"""

import io
import os
import struct
import subprocess
import zlib

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def write(target, name, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


# ---- cvars files -----------------------------------------------------------------------

def cvars_seeds():
    write("fuzz_cvars", "every_type.txt",
          "# engine settings\n"
          "fuzz.text = hello world\n"
          "fuzz.int = -42\n"
          "fuzz.uint = 4294967295\n"
          "fuzz.float = 2.5e3\n"
          "fuzz.bool = TRUE\n"
          "; set before they are registered\n"
          "fuzz.late_int = 0x10\n"
          "fuzz.late_float = -0.0\n"
          "fuzz.late_bool = no\n"
          "fuzz.late_text =   spaced out   \n"
          "fuzz.late_slot = kept\n")
    write("fuzz_cvars", "locked_and_odd.txt",
          "game_metadata.gameid = hijack\r\n"
          "   \t\r\n"
          "=no name\r"
          "fuzz.int = 99999999999999999999\n"
          "fuzz.float = nan\n"
          "fuzz.uint = -1\n"
          "fuzz.bool = 7\n"
          "no equals sign here\n"
          "fuzz.text=\n")
    write("fuzz_cvars", "empty.txt", "")


# ---- game metadata -----------------------------------------------------------------------

def metadata_seeds():
    write("fuzz_metadata", "complete.txt",
          "devid=quartzvale\n"
          "devtitle=QuartzVale LLC\n"
          "gameid=mygame\n"
          "gametitle=My Game\n"
          "version=1.0\n"
          "icon=metadata/icon.png\n"
          "# optional switches\n"
          "hd=true\n"
          "highdpi=false\n"
          "allscreen=true\n"
          "allscreen_max_scale=200\n"
          "scale_quality=1\n"
          "orientation=portrait\n"
          "sprites_directory=sprites\n"
          "compile_ruby=false\n"
          "vrmode=0\n")
    write("fuzz_metadata", "partial.txt",
          "GAMEID = shouting\r\n"
          "gametitle=Only Two\r\n"
          "packageid=org.example.two\r\n"
          "deployment=true\r\n"
          "unknown_key=whatever\r\n"
          "version\r\n")
    write("fuzz_metadata", "empty.txt", "")


# ---- images ------------------------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, bit_depth, colour_type, rows, interlace=0, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra +
            png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def image_seeds():
    rgba = png(2, 2, 8, 6, b"\x00" + bytes([255, 0, 0, 255, 0, 255, 0, 128]) +
               b"\x01" + bytes([0, 0, 255, 255, 10, 10, 10, 0]))
    write("fuzz_png", "rgba_2x2.png", rgba)
    palette = png_chunk(b"PLTE", bytes([0, 0, 0, 255, 255, 255, 200, 30, 30])) + png_chunk(b"tRNS", bytes([0, 255]))
    write("fuzz_png", "palette_4bit_3x2.png", png(3, 2, 4, 3, b"\x00\x01\x20\x00\x02\x10", extra=palette))
    # 16-bit grey with alpha, Adam7 interlaced: the rows of the passes of a 3x3 image
    # (passes 2 and 3 are empty at that size), each row a filter byte and 4-byte pixels.
    rows_by_pass = ((1, 1), (1, 1), (2, 1), (1, 2), (3, 1))  # (pixels per row, rows)
    interlaced = b"".join((b"\x00" + b"\x12\x34\xff\xff" * width) * rows for width, rows in rows_by_pass)
    write("fuzz_png", "grey_alpha16_interlaced.png", png(3, 3, 16, 4, interlaced, interlace=1))
    write("fuzz_png", "truncated.png", rgba[:45])
    broken_crc = bytearray(rgba)
    broken_crc[29] ^= 0xFF
    write("fuzz_png", "bad_crc.png", bytes(broken_crc))
    write("fuzz_png", "huge_header.png", png(40000, 40000, 8, 6, b"\x00\x00\x00\x00\x00"))
    # A BMP 8 pixels wide and 0 high: the decoder once answered it with an empty buffer.
    write("fuzz_png", "regression_bmp_of_height_0.bmp",
          b"BM" + struct.pack("<IHHIIiiHHIIiiII", 118, 0, 0, 54, 40, 8, 0, 1, 24, 0, 0, 0, 0, 0, 0) + bytes(64))
    try:
        from PIL import Image
    except ImportError:
        print("PIL missing: the JPEG and GIF seeds stay as they are")
        return
    picture = Image.new("RGB", (8, 8), (40, 90, 200))
    picture.putpixel((3, 3), (255, 255, 0))
    out = io.BytesIO()
    picture.save(out, "JPEG", quality=50)
    write("fuzz_png", "small.jpg", out.getvalue())
    # A Huffman table whose sixteen counts add up to 272: the decoder writes past its tables.
    jpeg = bytearray(out.getvalue())
    at = jpeg.index(b"\xff\xc4")
    jpeg[at + 5:at + 21] = bytes([17] * 16)
    write("fuzz_png", "regression_jpeg_huffman_table_of_272_codes.jpg", bytes(jpeg))
    out = io.BytesIO()
    picture.convert("P").save(out, "GIF")
    write("fuzz_png", "small.gif", out.getvalue())
    out = io.BytesIO()
    picture.save(out, "BMP")
    write("fuzz_png", "small.bmp", out.getvalue())


# ---- fonts -------------------------------------------------------------------------------

def font_seeds():
    subset = os.path.join(CORPUS, "fuzz_ttf", "subset.ttf")
    if os.path.exists(DEJAVU):
        # The glyphs the targets ask for, with both kinds of kerning data (the kern table and
        # GPOS), a composite glyph (eacute) and no hinting: about 3 KB.
        subprocess.run(["pyftsubset", DEJAVU, "--text=AVWTaefiory .,0123\u00e9\u2019", "--layout-features=kern",
                        "--legacy-kern", "--no-hinting", "--name-IDs=",
                        "--drop-tables+=FFTM,GDEF,GSUB,MATH,prep,fpgm,cvt,gasp", "--output-file=" + subset], check=True)
    with open(subset, "rb") as f:
        font = f.read()
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        print("fontTools missing: only the cut-down fonts are made again")
        TTFont = None
    if TTFont:
        for kept, dropped in (("kern_only.ttf", "GPOS"), ("gpos_only.ttf", "kern")):
            face = TTFont(io.BytesIO(font))
            del face[dropped]
            out = io.BytesIO()
            face.save(out)
            write("fuzz_ttf", kept, out.getvalue())
    write("fuzz_ttf", "truncated.ttf", font[:300])
    # The table directory claims far more tables than the file holds.
    many_tables = bytearray(font)
    many_tables[4:6] = struct.pack(">H", 0x7FFF)
    write("fuzz_ttf", "many_tables.ttf", bytes(many_tables))


# ---- scenes ------------------------------------------------------------------------------

def i32(*values):
    return b"".join(struct.pack("<i", v) for v in values)


def f32(*values):
    return b"".join(struct.pack("<f", v) for v in values)


def buf(text):
    if text is None:
        return i32(-1)
    data = text.encode("utf-8") if isinstance(text, str) else text
    out = i32(len(data)) + data + b"\0"
    return out + b"\0" * (-len(out) % 4)


def solid(tag=1, x=10, y=10, w=100, h=50, rgba=(200, 30, 30, 255), blend=1, anchor=(0, 0)):
    return i32(tag) + f32(x, y, 0, w, h) + i32(*rgba, blend) + f32(*anchor)


def sprite(path, x=100, y=100, w=64, h=64, angle=0, tile=(0, 0, -1, -1), source=(0, 0, -1, -1), flip=(0, 0),
           scale=100):
    return (i32(2) + buf(path) + f32(x, y, 0, w, h, 0.5, 0.5, angle) + i32(255, 255, 255, 255) + f32(*tile) +
            f32(*source) + i32(*flip) + f32(0.5, 0.5) + i32(1, scale) + f32(0, 0))


def label(text, x=640, y=360, font=None, size_enum=0, size_px=0, anchors=None):
    anchor_fields = i32(1) + f32(anchors[0]) + i32(1) + f32(anchors[1]) if anchors else i32(0) + f32(0) + i32(0) + f32(0)
    return (i32(3) + f32(x, y, 0) + buf(text) + buf(font) + f32(size_enum) + i32(1, 255, 255, 255, 255, 0, 1) +
            f32(size_px) + anchor_fields)


def line(x=0, y=0, x2=1280, y2=720):
    return i32(4) + f32(x, y, 0, x2, y2) + i32(0, 255, 0, 255, 1)


def pass_block(target=None, size=(0, 0), records=b"", background=(20, 20, 40, 255), transient=0, clear=1):
    return i32(*background) + buf(target) + i32(*size, transient, clear) + records + i32(9)


def passes(blocks, screenshot=0):
    return i32(8, len(blocks), screenshot) + b"".join(blocks)


def scene(*commands):
    return i32(1234, 1) + b"".join(commands)


GRID = i32(7) + f32(0, 720) + i32(1)


def scene_seeds():
    everything = scene(GRID, passes([pass_block(records=(
        solid() + solid(tag=5, anchor=(0.5, 0.5)) + line() +
        sprite("sprites/square.png") + sprite("sprites/square.png", angle=45, flip=(1, 0), source=(2, 2, 8, 8)) +
        sprite("sprites/missing.png", tile=(4, 4, 8, 8)) +
        label("AV Wa fi\u00e9\u2019") + label("right", size_px=40, anchors=(1, 0.5)) + i32(77)))]))
    write("fuzz_scene", "every_record.bin", everything)
    targets = scene(GRID, passes([
        pass_block(target="minimap", size=(160, 90), records=solid(w=80, h=40), background=(0, 0, 0, 0)),
        pass_block(target="scratch", size=(32, 32), records=line(), transient=1),
        pass_block(records=sprite("minimap", w=320, h=180) + sprite("scratch")),
        pass_block(records=sprite("minimap")),
    ], screenshot=1), i32(6) + buf("shots/shot.png") + f32(0, 0, 320, 180) + i32(10, 0, 0, 0, 0))
    write("fuzz_scene", "render_targets_and_screenshot.bin", targets)
    pixels = bytes([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128])
    commands = scene(
        i32(14) + buf("dots") + i32(2, 2) + buf(pixels),
        GRID, passes([pass_block(records=sprite("dots", w=20, h=20, scale=200))]),
        i32(16) + buf("sprites/square.png") + i32(3, 4), i32(17) + buf("hand"), i32(11, 0), i32(19, 1),
        i32(10) + buf("dots"), i32(13) + f32(1.5), i32(12, 0), i32(15) + buf("https://example.invalid/"), i32(0),
        i32(19, 7))
    write("fuzz_scene", "commands.bin", commands)
    write("fuzz_scene", "cut_inside_a_sprite.bin", everything[:120])
    write("fuzz_scene", "primitive_outside_a_pass.bin", scene(GRID, solid(), passes([pass_block(records=solid())])))
    # Inputs that once broke the reader, kept so every run tries them first (with
    # regression_fill_far_below.bin, kept as the fuzzer found it: a solid anchored some
    # 2^31 pixels below the screen, which SDL's software renderer crashed on).
    write("fuzz_scene", "regression_colour_key_at_int_limits.bin", scene(
        GRID, passes([pass_block(records=solid())], screenshot=1),
        i32(6) + buf("keyed.png") + f32(0, 0, 64, 64) + i32(2**31 - 1, 2**31 - 1, -2**31, 0, 0)))
    write("fuzz_scene", "regression_pixel_array_of_2g_by_2g.bin", scene(i32(14) + buf("huge") + i32(2**31 - 1, 2**31 - 1) + buf(b"abcd")))
    write("fuzz_scene", "regression_render_target_65536_wide.bin", scene(GRID, passes([
        pass_block(target="wide", size=(65536, 65536), records=solid()), pass_block(records=sprite("wide"))])))
    write("fuzz_scene", "regression_far_turning_centre.bin", scene(GRID, passes([pass_block(records=(
        i32(2) + buf("sprites/square.png") + f32(100, 100, 0, 16384, 64, 0.5, 0.5, 44.25) + i32(255, 255, 255, 255) +
        f32(0, 0, -1, -1, 2, 2, 8, 8) + i32(1, 1) + f32(16777216, 12.2) + i32(1, 100) + f32(0, 0)))])))
    write("fuzz_scene", "regression_buffer_without_its_zero_byte.bin", scene() + i32(10) + i32(4) + b"abcdX")


# ---- saved states ------------------------------------------------------------------------

def state_seeds():
    write("fuzz_state", "game.txt",
          '{:entity_id=>3, :tick_count=>1200, :player=>{:entity_id=>7, :entity_name=>:player, :x=>10, '
          ':y=>20.5, :name=>"Bob \\"the\\" builder\\n\\u00e9", :tags=>[:fast, :"with space", :<=>], '
          ':entity_keys_by_ref=>{}}, :scores=>[1, -2, 3.25e-05, 12345678901234567890, nil, true, false], '
          ':settings=>{"volume"=>0.5, label: \'single \\\' quoted\'}, :entity_keys_by_ref=>{}}\n')
    write("fuzz_state", "shared_and_strict.txt",
          '{:entity_id=>1, :tick_count=>5, :a=>{:entity_id=>2, :entity_strict=>true, :entity_name=>:enemy, '
          ':hp=>3, :entity_keys_by_ref=>{}}, :b=>{:entity_ref=>2}, :c=>{:entity_ref=>2}, '
          ':entity_keys_by_ref=>{:c=>:b}}\n')
    write("fuzz_state", "array_top_level.txt", '[{:entity_id=>4, :x=>1}, {:entity_ref=>4}, "#not code", :$global]')
    write("fuzz_state", "refused.txt", '{:tick_count=>-5, :x=>"#{`code`}"}')
    write("fuzz_state", "not_closed.txt", '{:entity_id=>3, :list=>[1, 2, {:deep=>[[[')


# ---- JSON and XML documents -------------------------------------------------------------

def json_seeds():
    write("fuzz_json", "every_kind.json",
          '{"name": "level 1", "tiles": [1, 2.5, -3e2, 9007199254740993, true, false, null],\n'
          ' "nested": {"a": [[], {}], "text": "caf\\u00e9 \\"q\\" \\n"}, "name": "repeated"}')
    write("fuzz_json", "numbers.json", "[0, -0.0, 1e400, 123456789012345678901234567890, 1.0, 1E-7]")
    write("fuzz_json", "trailing.json", "[1] and more")
    write("fuzz_json", "deep.json", "[" * 40 + "]" * 40)
    write("fuzz_json", "broken.json", '{"a": [1, 2,')


def xml_seeds():
    # The first byte chooses stripping (odd) or not (even).
    write("fuzz_xml", "document.xml",
          '\x01<?xml version="1.0" encoding="UTF-8"?>\n<?style sheet?>\n<map w="2" empty="">\n'
          '  <tile id="7">grass &amp; <![CDATA[<stone>]]></tile><!-- c -->\n  <?stop?>\n</map>\n')
    write("fuzz_xml", "whitespace.xml", "\x00<a>\n  <b> x </b>\n</a>")
    write("fuzz_xml", "references.xml", "\x01<a>&lt;&#65;&#x42;&quot;&apos;&gt;</a>")
    write("fuzz_xml", "doctype.xml", '\x01<!DOCTYPE a [<!ELEMENT a ANY><!ENTITY e "boom">]><a>&e;</a>')
    write("fuzz_xml", "mismatch.xml", "\x00<a><b></a></b>")
    write("fuzz_xml", "deep.xml", "\x01" + "<a>" * 40 + "</a>" * 40)


if __name__ == "__main__":
    cvars_seeds()
    metadata_seeds()
    image_seeds()
    font_seeds()
    scene_seeds()
    state_seeds()
    json_seeds()
    xml_seeds()
