// The Ruby-aware packers on a bare VM: every form a game draws with (a Hash, a strict
// entity, an object with attribute methods, an object that draws itself) becomes the
// same scene record, with the shared numeric rule and a default for whatever is missing.
#include <gtest/gtest.h>

#include <mruby.h>
#include <mruby/compile.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bindings/pack_readers.h"
#include "bindings/pack_symbols.h"
#include "log_capture.h"
#include "script/scripthost.h"
#include "stream/renderstream.h"

namespace {

// What the tests draw, and the shapes games give them.
const char *const kGameCode = R"RUBY(
$kept = []
def keep(value)
  $kept << value
  value
end

SPRITE = { x: 10, y: 20, w: 30, h: 40, path: 'sprites/a.png', r: 1, g: 2, b: 3, a: 128, angle: 45 }

# Answers every attribute the object readers ask for from its instance variables.
class Primitive
  attr_reader :x, :y, :z, :w, :h, :x2, :y2, :x3, :y3, :path, :angle, :a, :r, :g, :b,
              :tile_x, :tile_y, :tile_w, :tile_h, :flip_horizontally, :flip_vertically,
              :angle_anchor_x, :angle_anchor_y, :source_x, :source_y, :source_w, :source_h,
              :source_x2, :source_y2, :source_x3, :source_y3, :blendmode_enum, :anchor_x, :anchor_y,
              :text, :font, :size_enum, :alignment_enum, :vertical_alignment_enum, :size_px

  def initialize(fields = {})
    fields.each { |name, value| instance_variable_set(:"@#{name}", value) }
  end
end

def broken(fields, name)
  object = Primitive.new(fields)
  object.singleton_class.define_method(name) { raise ArgumentError, "#{name} is broken" }
  object
end

# Draws itself; has no attributes at all, so reading one would raise.
class SelfDrawn
  attr_reader :drawn_with

  def draw_override(ffi_draw)
    @drawn_with = ffi_draw
  end
end

class BrokenSelfDrawn
  def draw_override(_ffi_draw)
    raise 'cannot draw'
  end
end

class UnprintableText
  def to_s
    raise 'no text here'
  end
end

class NumberAsText
  def to_s
    5
  end
end
)RUBY";

// One 32-bit field as written: an int32 or a float32.
struct Word {
    // The raw 32-bit pattern. Comparison is bitwise, so a float expectation must match exactly,
    // the sign of zero included.
    uint32_t bits = 0;
    bool operator==(const Word &) const = default;
    int32_t as_int() const
    {
        int32_t v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    float as_float() const
    {
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
};

// Lets googletest print a mismatched Word both as an int and as a float.
void PrintTo(const Word &w, std::ostream *os)
{
    *os << "int " << w.as_int() << " / float " << w.as_float();
}

// Builds an expected int field from the value's bytes.
Word I(int32_t v)
{
    Word w;
    std::memcpy(&w.bits, &v, 4);
    return w;
}

// Builds an expected float field the same way, so F(0.5f) is compared bit for bit.
Word F(float v)
{
    Word w;
    std::memcpy(&w.bits, &v, 4);
    return w;
}

// Where a record's fixed fields and text buffers lie.
struct Layout {
    // The record's tag word comes first, then the head fields, the text buffers and the tail
    // fields, in that order.
    int32_t tag;
    std::vector<const char *> head; // fields before the texts
    int texts;
    std::vector<const char *> tail; // fields after them
};

// One path buffer, then 28 fields named after the sprite keys they are read back by.
const Layout kSprite = {SCENE_TAG_SPRITE,
                        {},
                        1, // path
                        {"x", "y", "z", "w", "h", "angle_x", "angle_y", "angle", "r", "g", "b", "a", "tile_x",
                         "tile_y", "tile_w", "tile_h", "source_x", "source_y", "source_w", "source_h",
                         "flip_horizontally", "flip_vertically", "angle_anchor_x", "angle_anchor_y",
                         "blendmode_enum", "texture_scale", "anchor_x", "anchor_y"}};
// Two buffers, text then font. Each anchor is written as a "given" flag followed by its value, so
// an anchor of false (given, 0) differs from no anchor at all (not given).
const Layout kLabel = {SCENE_TAG_LABEL,
                       {"x", "y", "z"},
                       2, // text, font
                       {"size_enum", "alignment_enum", "r", "g", "b", "a", "vertical_alignment_enum",
                        "blendmode_enum", "size_px", "anchor_x given", "anchor_x", "anchor_y given", "anchor_y"}};
// No buffers: just the tag and ten fields.
const Layout kLine = {SCENE_TAG_LINE, {"x", "y", "z", "x2", "y2", "r", "g", "b", "a", "blendmode_enum"}, 0, {}};

struct Record {
    int32_t tag = 0;
    std::vector<std::optional<std::string>> texts; // nullopt for a null buffer
    std::vector<Word> fields;                      // head, then tail
    std::vector<const char *> names;
};

// Reads records back from the bytes of a pass, failing the test on a record cut short.
class Reader {
public:
    explicit Reader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool done() const { return pos_ == bytes_.size(); }

    // Reads in layout order and keeps the names beside the fields, so field() can look a value up
    // and failures can name it.
    Record record(const Layout &layout)
    {
        Record r;
        r.tag = word().as_int();
        for (const char *name : layout.head) {
            r.fields.push_back(word());
            r.names.push_back(name);
        }
        for (int i = 0; i < layout.texts; i++) {
            r.texts.push_back(text());
        }
        for (const char *name : layout.tail) {
            r.fields.push_back(word());
            r.names.push_back(name);
        }
        return r;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0; // the pass starts on the scene's 4-byte grid, so offsets pad alike

    Word word()
    {
        Word w;
        // A short record fails the test, then jumps to the end. Nothing past the bytes is read,
        // and done() holds.
        if (pos_ + 4 > bytes_.size()) {
            ADD_FAILURE() << "the record ends early at byte " << pos_;
            pos_ = bytes_.size();
            return w;
        }
        std::memcpy(&w.bits, &bytes_[pos_], 4);
        pos_ += 4;
        return w;
    }

    std::optional<std::string> text()
    {
        // A buffer is a length word, -1 for a null buffer, then the bytes and a zero byte padded
        // to 4. For example, 'sprites/a.png' is 13 bytes, 14 with the zero, and 16 with padding.
        const int32_t len = word().as_int();
        if (len == -1) {
            return std::nullopt;
        }
        // Any other negative length, or bytes that run past the end, fails the test and stops
        // reading.
        if (len < 0 || pos_ + (size_t)len + 1 > bytes_.size()) {
            ADD_FAILURE() << "a buffer of length " << len << " does not fit at byte " << pos_;
            pos_ = bytes_.size();
            return "";
        }
        std::string s((const char *)&bytes_[pos_], (size_t)len);
        EXPECT_EQ(bytes_[pos_ + (size_t)len], 0) << "a buffer's bytes end in a zero byte";
        // Rounds len + 1 up to a multiple of 4: len 5 gives (5 + 1 + 3) & ~3 = 8.
        pos_ += ((size_t)len + 1 + 3) & ~(size_t)3;
        return s;
    }
};

// Looks a field up by its layout name; a name not in the layout fails the test and reads as a zero
// word.
Word field(const Record &r, const std::string &name)
{
    for (size_t i = 0; i < r.names.size(); i++) {
        if (name == r.names[i]) {
            return r.fields[i];
        }
    }
    ADD_FAILURE() << "the record has no field " << name;
    return Word{};
}

void expect_fields(const Record &r, const std::vector<Word> &expected)
{
    // A count mismatch stops the comparison here, since the indexes below would not line up.
    ASSERT_EQ(r.fields.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(r.fields[i], expected[i]) << "field " << r.names[i];
    }
}

// Every packer the tests call, as one signature: 0 when the packer reports a failure.
using Pack = int (*)(ScriptHost *host, mrb_value value);

// The Hash and entity packers return nothing, so these wrappers report 1 to fit the Pack
// signature.
int sprite_hash(ScriptHost *host, mrb_value value)
{
    threadstream_pack_sprite_hash(host->mrb, value);
    return 1;
}

int sprite_entity(ScriptHost *host, mrb_value value)
{
    threadstream_pack_sprite_strict_entity(host->mrb, value);
    return 1;
}

int label_hash(ScriptHost *host, mrb_value value)
{
    threadstream_pack_label_hash(host->mrb, value);
    return 1;
}

int line_hash(ScriptHost *host, mrb_value value)
{
    threadstream_pack_line_hash(host->mrb, value);
    return 1;
}

// The object packers take the host and return their own result, 0 when the Ruby object raised.
const Pack sprite_object = threadstream_pack_sprite_object;
const Pack label_object = threadstream_pack_label_object;
const Pack line_object = threadstream_pack_line_object;

class Packers : public ::testing::Test {
protected:
    // Zeroed here; SetUp fills in its VM and its ffi_draw object.
    ScriptHost host{};
    mrb_state *mrb = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(threadstream_init());
        ASSERT_EQ(log_init(), 1); // exception reports land in the pending log, where tests read them
        // Drops the log's start lines so logged() sees only what the packers report.
        take_log_lines();
        mrb = host.mrb = scripthost_open(&host);
        ASSERT_NE(mrb, nullptr);
        threadstream_ruby_init(mrb);
        run(kGameCode);
        // A plain object handed to objects that draw themselves; tests compare identity with it.
        host.ffi_draw = value("Object.new");
    }

    void TearDown() override
    {
        if (mrb) {
            mrb_close(mrb);
        }
        log_quit();
        threadstream_quit();
    }

    void run(const std::string &code)
    {
        mrb_load_string(mrb, code.c_str());
        // mrb_load_string leaves a raised exception in mrb->exc instead of unwinding into C, so it
        // is checked here.
        if (mrb->exc) {
            scripthost_report_exception(mrb);
            ADD_FAILURE() << "the test's Ruby raised: " << code;
        }
    }

    // A Ruby value, kept reachable for the rest of the test.
    mrb_value value(const std::string &expression)
    {
        // Wrapping in keep(( )) stores the value in $kept, so the collector cannot free it while
        // the test still holds the mrb_value. The newlines let the expression stand on its own
        // lines.
        const mrb_value v = mrb_load_string(mrb, ("keep((\n" + expression + "\n))").c_str());
        if (mrb->exc) {
            scripthost_report_exception(mrb);
            ADD_FAILURE() << "the test's Ruby raised: " << expression;
            return mrb_nil_value();
        }
        return v;
    }

    // The bytes draw wrote into the screen pass of a fresh scene.
    template <class Draw>
    std::vector<uint8_t> drawn(Draw draw)
    {
        // Builds a whole scene around draw: the passes header, pass 1, draw's writes, the end of
        // the pass, and the close. Only the bytes that draw wrote are returned.
        ThreadStreamPack *scene = renderstream_scene_open();
        if (!scene) {
            ADD_FAILURE() << "no scene";
            return {};
        }
        threadstream_pack_int(scene, SCENE_TAG_RENDER_PASSES);
        renderstream_passes_begin();
        renderstream_pass_begin(scene, 1);
        // Taken after pass_begin and before pass_end, so the pass framing is left out of the
        // returned bytes.
        const uint64_t start = scene->len;
        draw();
        const uint64_t end = scene->len;
        renderstream_pass_end();
        threadstream_pack_int(scene, SCENE_TAG_END_OF_PASS);
        renderstream_passes_end(scene);
        ThreadStreamPack *done = renderstream_scene_close();
        // Closing returns the scene itself on success; anything else is a failed scene.
        if (done != scene) {
            ADD_FAILURE() << "the scene failed";
            return {};
        }
        // Copied before threadstream_free releases the scene's data.
        std::vector<uint8_t> bytes(scene->data + start, scene->data + end);
        threadstream_free(done);
        return bytes;
    }

    std::vector<uint8_t> drawn_with(Pack pack, mrb_value v, int expected_ok = 1)
    {
        // The packer's result is checked inside draw, so a result other than expected_ok fails the
        // test.
        return drawn([&] { EXPECT_EQ(pack(&host, v), expected_ok); });
    }

    bool logged(const std::string &text)
    {
        // Takes every pending message, so a text found here will not be found again.
        for (const std::string &message : take_log_messages()) {
            if (message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

} // namespace

TEST_F(Packers, ASpriteHashWritesEveryFieldWithDefaultsForTheRest)
{
    Reader reader(drawn([&] {
        threadstream_pack_sprite_hash(mrb, value("SPRITE"));
        threadstream_pack_sprite_hash(mrb, value("{}"));
        threadstream_pack_sprite_hash(mrb, value("42")); // anything but a Hash reads as an empty one
    }));

    const Record sprite = reader.record(kSprite);
    EXPECT_EQ(sprite.tag, SCENE_TAG_SPRITE);
    EXPECT_EQ(sprite.texts[0], "sprites/a.png");
    // Positions and angles are float fields and colours are int fields. Unset tile and source
    // sizes are -1, the angle anchor is 0.5, the blend mode 1 and the texture scale 100.
    expect_fields(sprite, {F(10), F(20), F(0), F(30), F(40),        // x y z w h
                           F(0), F(0), F(45),                        // angle_x angle_y angle
                           I(1), I(2), I(3), I(128),                 // r g b a
                           F(0), F(0), F(-1), F(-1),                 // tile
                           F(0), F(0), F(-1), F(-1),                 // source
                           I(0), I(0), F(0.5f), F(0.5f),             // flips, angle anchor
                           I(1), I(100), F(0), F(0)});               // blend mode, texture scale, anchor

    // The same defaults, with every colour channel at 255 and every position at 0.
    const std::vector<Word> defaults = {F(0), F(0), F(0), F(0), F(0), F(0), F(0), F(0),
                                        I(255), I(255), I(255), I(255),
                                        F(0), F(0), F(-1), F(-1), F(0), F(0), F(-1), F(-1),
                                        I(0), I(0), F(0.5f), F(0.5f), I(1), I(100), F(0), F(0)};
    for (const char *form : {"an empty Hash", "an Integer"}) {
        SCOPED_TRACE(form);
        const Record empty = reader.record(kSprite);
        EXPECT_EQ(empty.tag, SCENE_TAG_SPRITE);
        EXPECT_EQ(empty.texts[0], "pixel") << "a sprite without a path draws the pixel target";
        expect_fields(empty, defaults);
    }
    EXPECT_TRUE(reader.done()) << "three records and nothing else";
}

// One rule for every field of every record: Integers and Floats convert (Floats
// truncate and clamp into int fields, round and clamp into float fields), Integers keep
// their low 32 bits in int fields, and anything else takes the field's default.
TEST_F(Packers, NumericFieldsFollowTheSharedConversionRule)
{
    struct Case {
        const char *key; // a sprite field, read back from the record field of the same name
        const char *ruby;
        Word expected;
    };
    // Float fields clamp to plus or minus 2**24 = 16777216: 16777217, 1e300 and infinity become
    // 16777216, and -1e9 becomes -16777216. Int fields truncate Floats (200.9 to 200, -1.9 to -1),
    // clamp infinity to INT32_MAX, and keep the low 32 bits of Integers (2**32 + 5 gives 5, 2**31
    // wraps to INT32_MIN). Non-numbers, and NaN in a float field, take the default: -1 for tile_w,
    // 255 for r, 0.5 for the angle anchor. Flags are 1 for any value but nil and false.
    const Case cases[] = {
        {"x", "12.75", F(12.75f)},
        {"x", "-3", F(-3)},
        {"x", "16777215", F(16777215.0f)},
        {"x", "16777217", F(16777216.0f)}, // float fields stay within 2**24
        {"x", "-1e9", F(-16777216.0f)},
        {"x", "2**62 + 7", F(16777216.0f)}, // an Integer too large for an immediate
        {"tile_w", "nil", F(-1)},
        {"tile_w", ":wide", F(-1)},
        {"tile_w", "true", F(-1)},
        {"tile_w", "'64'", F(-1)},
        {"tile_w", "Float::NAN", F(-1)},
        {"tile_w", "Float::INFINITY", F(16777216.0f)},
        {"tile_w", "-Float::INFINITY", F(-16777216.0f)},
        {"tile_w", "1e300", F(16777216.0f)},
        {"tile_w", "-1e300", F(-16777216.0f)},
        {"angle_anchor_x", "false", F(0.5f)},
        {"r", "200.9", I(200)},
        {"r", "-1.9", I(-1)},
        {"r", "nil", I(255)},
        {"r", ":red", I(255)},
        {"r", "false", I(255)},
        {"r", "true", I(255)},
        {"r", "[1]", I(255)},
        {"r", "Float::NAN", I(0)}, // NaN in an int field is 0, not the default
        {"r", "Float::INFINITY", I(INT32_MAX)},
        {"r", "-1e12", I(INT32_MIN)},
        {"r", "2**32 + 5", I(5)},
        {"r", "2**31", I(INT32_MIN)},
        {"r", "2**62 + 7", I(7)},
        {"blendmode_enum", "'2'", I(1)},
        {"flip_horizontally", "0", I(1)}, // flags follow Ruby truth: only nil and false are off
        {"flip_horizontally", "false", I(0)},
        {"flip_vertically", ":yes", I(1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + ": " + c.ruby);
        // The value is parenthesised so that expressions such as 2**62 + 7 or -Float::INFINITY
        // stay a single value.
        const mrb_value hash = value(std::string("{ ") + c.key + ": (" + c.ruby + ") }");
        // drawn_with checks the Hash packer's result and returns only this record's bytes.
        Reader reader(drawn_with(sprite_hash, hash));
        const Record sprite = reader.record(kSprite);
        // Only the named field is checked; the rest of the record must still read in full.
        EXPECT_EQ(field(sprite, c.key), c.expected);
        EXPECT_TRUE(reader.done());
    }
}

TEST_F(Packers, EverySpriteFormWritesTheSameRecordAsItsHash)
{
    // Needed for ZIF::Entity, which the strict entity case uses.
    ASSERT_TRUE(scripthost_load_library(mrb)) << "the script library must load in a bare VM";
    struct Case {
        const char *form;
        Pack pack;
        const char *ruby;
    };
    const Case cases[] = {
        {"Hash with more entries than are read in one pass", sprite_hash,
         "SPRITE.merge((1..40).map { |i| [:\"extra#{i}\", i] }.to_h)"},
        {"Hash with its fields in another order", sprite_hash, "SPRITE.to_a.reverse.to_h"},
        {"Hash with String keys beside the Symbol ones", sprite_hash, "SPRITE.merge('x' => 99, 'a' => 0, 'path' => 'b.png')"},
        {"Hash with a nil source_x3", sprite_hash, "SPRITE.merge(source_x3: nil)"},
        {"Hash with a default value", sprite_hash, "Hash.new(7).merge!(SPRITE)"},
        {"Hash with a default block", sprite_hash, "Hash.new { |_, key| key }.merge!(SPRITE)"},
        {"strict entity", sprite_entity, "ZIF::Entity.new_entity_strict(:ship, SPRITE)"},
        {"object holding the fields in instance variables", sprite_entity, "Primitive.new(SPRITE)"},
        {"object with attribute methods", sprite_object, "Primitive.new(SPRITE)"},
    };
    // Plain SPRITE gives the reference bytes. Every form must match them exactly. So String keys
    // such as 'x' => 99 are not read, a Hash's default value or block never fills a missing key,
    // and source_x3: nil does not make a triangle.
    const std::vector<uint8_t> expected = drawn_with(sprite_hash, value("SPRITE"));
    ASSERT_FALSE(expected.empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(drawn_with(c.pack, value(c.ruby)), expected);
        // No form leaves an exception pending in the VM.
        EXPECT_EQ(mrb->exc, nullptr);
    }
}

TEST_F(Packers, ASpriteObjectWhoseAttributeRaisesIsSkippedAndReported)
{
    const std::vector<uint8_t> good = drawn_with(sprite_object, value("Primitive.new(SPRITE)"));
    ASSERT_FALSE(good.empty());
    // Each case gives one attribute a raising method; the packer must stop at whichever one
    // raises.
    for (const char *attribute : {"w", "x", "angle", "anchor_y"}) {
        SCOPED_TRACE(attribute);
        const mrb_value object = value(std::string("broken(SPRITE, :") + attribute + ")");
        take_log_lines();
        const std::vector<uint8_t> bytes = drawn([&] {
            // The raising attribute makes the packer return 0 and write no partial record, so the
            // good sprite after it matches the reference byte for byte.
            EXPECT_EQ(threadstream_pack_sprite_object(&host, object), 0);
            EXPECT_EQ(mrb->exc, nullptr) << "the exception is cleared once reported";
            threadstream_pack_sprite_object(&host, value("Primitive.new(SPRITE)"));
        });
        EXPECT_EQ(bytes, good) << "the broken sprite writes nothing; the next one draws as usual";
        EXPECT_TRUE(logged(std::string(attribute) + " is broken"));
    }
}

TEST_F(Packers, AnObjectThatDrawsItselfIsHandedTheDrawObjectAndNotRead)
{
    const struct {
        const char *reader;
        Pack pack;
    } readers[] = {{"sprite", sprite_object}, {"label", label_object}, {"line", line_object}};
    for (const auto &r : readers) {
        SCOPED_TRACE(r.reader);
        const mrb_value drawing = value("SelfDrawn.new");
        // draw_override is called instead of any attribute being read, so nothing is written and
        // the result is 1.
        EXPECT_TRUE(drawn_with(r.pack, drawing, 1).empty());
        const mrb_value given = mrb_funcall(mrb, drawing, "drawn_with", 0);
        // The object handed over is the host's ffi_draw itself, not another object.
        EXPECT_TRUE(mrb_obj_eq(mrb, given, host.ffi_draw));

        take_log_lines();
        host.reported_once.clear(); // each reader's first failure, as in a fresh run
        // A raising draw_override makes the packer return 0, write nothing, clear the exception
        // and log its message.
        EXPECT_TRUE(drawn_with(r.pack, value("BrokenSelfDrawn.new"), 0).empty());
        EXPECT_EQ(mrb->exc, nullptr);
        EXPECT_TRUE(logged("cannot draw"));
    }
    // The same failure again (next frame, say) is cleared but not told again.
    take_log_lines();
    EXPECT_TRUE(drawn_with(line_object, value("BrokenSelfDrawn.new"), 0).empty());
    EXPECT_EQ(mrb->exc, nullptr);
    // host.reported_once still holds the line reader's failure from the loop's last pass, so the
    // log stays silent.
    EXPECT_FALSE(logged("cannot draw"));
}

TEST_F(Packers, ALabelHashWritesItsTextAndFields)
{
    Reader reader(drawn_with(label_hash,
                             value("{ x: 5, y: 6, z: 7, text: 'héllo wörld', font: 'fonts/mono.ttf', size_enum: 2.5, "
                                   "alignment_enum: 1, r: 10, g: 20, b: 30, a: 40, vertical_alignment_enum: 0, "
                                   "blendmode_enum: 2, size_px: 18, anchor_x: 0.5, anchor_y: false }")));
    const Record label = reader.record(kLabel);
    EXPECT_EQ(label.tag, SCENE_TAG_LABEL);
    EXPECT_EQ(label.texts[0], "héllo wörld");
    EXPECT_EQ(label.texts[1], "fonts/mono.ttf");
    // Fields in layout order: x y z, then size_enum 2.5 kept as a float, alignment, colour,
    // vertical alignment, blend mode 2, size_px 18 as a float, and anchor_x given at 0.5.
    expect_fields(label, {F(5), F(6), F(7), F(2.5f), I(1), I(10), I(20), I(30), I(40), I(0), I(2), F(18),
                          I(1), F(0.5f), I(1), F(0)}); // false is a given anchor of 0
    EXPECT_TRUE(reader.done());

    // Text is a String's bytes, or what to_s makes of anything else; a font is a String or absent.
    struct Case {
        const char *ruby;
        std::optional<std::string> text;
    };
    // Empty and missing text both write an empty buffer, and a NUL inside the text keeps all 3
    // bytes. 42 and :title go through to_s. A to_s that returns no String leaves a null buffer.
    const Case cases[] = {
        {"{ text: '' }", ""},
        {"{ text: \"a\\0b\" }", std::string("a\0b", 3)},
        {"{ text: 42 }", "42"},
        {"{ text: :title }", "title"},
        {"{}", ""},
        {"{ text: NumberAsText.new }", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ruby);
        Reader r(drawn_with(label_hash, value(c.ruby)));
        const Record text_only = r.record(kLabel);
        EXPECT_EQ(text_only.texts[0], c.text);
        EXPECT_EQ(text_only.texts[1], std::nullopt) << "no font: the default one";
        // Label defaults: colour 0 0 0 with alpha 255, vertical alignment 2, blend mode 1, size_px
        // -1, and neither anchor given.
        expect_fields(text_only, {F(0), F(0), F(0), F(0), I(0), I(0), I(0), I(0), I(255), I(2), I(1), F(-1),
                                  I(0), F(0), I(0), F(0)});
        EXPECT_TRUE(r.done());
    }
}

TEST_F(Packers, ALineHashEndsAtItsSecondPointOrAtItsSize)
{
    struct Case {
        const char *ruby;
        std::vector<Word> expected; // x y z x2 y2 r g b a blendmode_enum
    };
    // With x2 and y2 given, the end point is taken as given. Otherwise w and h are added to the
    // start: x 1 + w 10 = 11 and y 2 + h 20 = 22. A y2 alone still picks the end point, with x2 at
    // 0. Non-numeric w and h count as 0, so that line ends where it starts. The defaults are
    // black, alpha 255 and blend mode 1.
    const Case cases[] = {
        {"{ x: 1, y: 2, x2: 30, y2: 40, r: 5, g: 6, b: 7, a: 8, blendmode_enum: 0 }",
         {F(1), F(2), F(0), F(30), F(40), I(5), I(6), I(7), I(8), I(0)}},
        {"{ x: 1, y: 2, w: 10, h: 20 }", {F(1), F(2), F(0), F(11), F(22), I(0), I(0), I(0), I(255), I(1)}},
        {"{ x: 1, y: 2, w: 10, h: 20, x2: 5 }", // an x2 without its y2 is not an end point
         {F(1), F(2), F(0), F(11), F(22), I(0), I(0), I(0), I(255), I(1)}},
        {"{ x: 1, y: 2, y2: 7 }", {F(1), F(2), F(0), F(0), F(7), I(0), I(0), I(0), I(255), I(1)}},
        {"{ x: 1.5, y: -2, w: nil, h: :tall }", {F(1.5f), F(-2), F(0), F(1.5f), F(-2), I(0), I(0), I(0), I(255), I(1)}},
        {"{}", {F(0), F(0), F(0), F(0), F(0), I(0), I(0), I(0), I(255), I(1)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ruby);
        Reader reader(drawn_with(line_hash, value(c.ruby)));
        const Record line = reader.record(kLine);
        EXPECT_EQ(line.tag, SCENE_TAG_LINE);
        expect_fields(line, c.expected);
        EXPECT_TRUE(reader.done());
    }
}

// Sprites and labels with an alpha that is 0 once converted, or that is no number at all,
// are not drawn; lines always are. Triangles write no record either.
TEST_F(Packers, WhatIsNotDrawnWritesNoRecord)
{
    struct Case {
        const char *what;
        Pack pack;
        const Layout *layout;
        const char *ruby;
        int32_t alpha; // -1: nothing written
        const char *reported = nullptr;
    };
    // Alpha 0.9 truncates to 0 and is skipped, while 255.9 truncates to 255 and is drawn. A
    // non-numeric alpha skips sprites and labels but gives a line the default 255, and a line with
    // alpha 0 is still written. A sprite with source_x3 and a size, or a sprite object with no
    // size, is a triangle and writes nothing.
    const Case cases[] = {
        {"sprite without alpha", sprite_hash, &kSprite, "{ w: 1 }", 255},
        {"sprite with alpha 0", sprite_hash, &kSprite, "{ w: 1, a: 0 }", -1},
        {"sprite with alpha 0.9", sprite_hash, &kSprite, "{ w: 1, a: 0.9 }", -1},
        {"sprite with alpha NaN", sprite_hash, &kSprite, "{ w: 1, a: Float::NAN }", -1},
        {"sprite with a Symbol alpha", sprite_hash, &kSprite, "{ w: 1, a: :opaque }", -1},
        {"sprite with a String alpha", sprite_hash, &kSprite, "{ w: 1, a: '255' }", -1},
        {"sprite with alpha true", sprite_hash, &kSprite, "{ w: 1, a: true }", -1},
        {"sprite with alpha 255.9", sprite_hash, &kSprite, "{ w: 1, a: 255.9 }", 255},
        {"sprite object with alpha 0", sprite_object, &kSprite, "Primitive.new(w: 1, h: 1, a: 0)", -1},
        {"strict sprite with alpha 0", sprite_entity, &kSprite, "Primitive.new(w: 1, h: 1, a: 0)", -1},
        {"label with alpha 1", label_hash, &kLabel, "{ text: 'a', a: 1 }", 1},
        {"label with alpha 0", label_hash, &kLabel, "{ text: 'a', a: 0 }", -1},
        {"label with a Symbol alpha", label_hash, &kLabel, "{ text: 'a', a: :opaque }", -1},
        {"line with alpha 0", line_hash, &kLine, "{ x2: 1, y2: 1, a: 0 }", 0},
        {"line with a Symbol alpha", line_hash, &kLine, "{ x2: 1, y2: 1, a: :opaque }", 255},
        {"textured triangle Hash", sprite_hash, &kSprite, "{ x: 1, w: 2, h: 3, source_x3: 4 }", -1},
        {"textured triangle entity", sprite_entity, &kSprite, "Primitive.new(x: 1, w: 2, h: 3, source_x3: 4)", -1},
        {"sprite object without a size (a triangle)", sprite_object, &kSprite, "Primitive.new(x: 1, y: 2)", -1},
        {"label whose text cannot be made a String", label_hash, &kLabel, "{ text: UnprintableText.new }", -1,
         "no text here"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        take_log_lines();
        Reader reader(drawn_with(c.pack, value(c.ruby)));
        // Every case, including the label whose to_s raised, ends with no exception pending.
        EXPECT_EQ(mrb->exc, nullptr);
        if (c.reported) {
            EXPECT_TRUE(logged(c.reported));
        }
        if (c.alpha < 0) {
            EXPECT_TRUE(reader.done()) << "nothing written";
            continue;
        }
        // Stops before record(), which would only pile up short-record failures on empty bytes.
        if (reader.done()) {
            ADD_FAILURE() << "no record written";
            continue;
        }
        const Record record = reader.record(*c.layout);
        EXPECT_EQ(record.tag, c.layout->tag);
        EXPECT_EQ(field(record, "a"), I(c.alpha));
        EXPECT_TRUE(reader.done());
    }
}

TEST_F(Packers, ASpritePathIsAStringASymbolsNameOrThePixelTarget)
{
    struct Case {
        const char *ruby;
        const char *path;
    };
    // A Symbol gives its name and an empty String stays empty; anything that is neither a String
    // nor a Symbol draws the pixel target.
    const Case cases[] = {
        {"'sprites/a.png'", "sprites/a.png"},
        {"''", ""},
        {"'grüne wiese.png'", "grüne wiese.png"},
        {":target", "target"},
        {"nil", "pixel"},
        {"5", "pixel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ruby);
        Reader reader(drawn_with(sprite_hash, value(std::string("{ path: ") + c.ruby + " }")));
        const Record sprite = reader.record(kSprite);
        EXPECT_EQ(sprite.texts[0], c.path);
        // The path never moves texture_scale from 100.
        EXPECT_EQ(field(sprite, "texture_scale"), I(100)) << "the image as named";
        EXPECT_TRUE(reader.done());
    }
}
