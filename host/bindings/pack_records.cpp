/*
 * Turns gathered script values for sprites, labels, lines and rects into scene records appended to
 * a ThreadStreamPack. Sprites go through a compile-time table that gives each SpriteField a record
 * word, a conversion kind and a default. A defaults image built from that table seeds each
 * SpriteRecord. sprite_record_set converts fields in any order, and sprite_record_write resolves
 * the kept path and alpha last, then appends everything after one space claim. Labels, lines and
 * rects stage their fixed words in a Words buffer and append them with threadstream_pack_words.
 */
#include "bindings/pack_records.h"

#include <mruby/string.h>

#include "bindings/ffi.h"
#include "bindings/pack_ruby.h"
#include "bindings/pack_symbols.h"
#include "bindings/texture_atlas.h"

namespace {
// Fixed fields are staged in order and appended in one growth check.
struct Words {
    // n has no bounds check, so at most 32 words may be staged; the largest callers here stage 13
    // (rect, and the label's tail).
    SceneWord w[32];
    uint32_t n = 0;
    void i(int32_t value) { w[n++].i = value; }
    void f(float value) { w[n++].f = value; }
    void ri(mrb_value value, int32_t deflt) { i(ruby_to_int_or_default(value, deflt)); }
    void rf(mrb_value value, float deflt) { f(ruby_to_float_or_default(value, deflt)); }
};

// Where each sprite field goes in the record, how it converts and its default.
enum FieldKind : uint8_t { KIND_FLOAT, KIND_INT, KIND_FLAG, KIND_KEPT };
// The float default holds int defaults such as 255 or 1 exactly, so one field type serves every
// kind.
struct FieldLayout {
    uint8_t word;
    FieldKind kind;
    float deflt; // int defaults too: all small integers
};

// Record words: x y z w h angle_x angle_y angle r g b a tile(4) source(4) flips(2)
// angle_anchor(2) blendmode_enum texture_scale anchor(2).
enum { WORD_A = 11, WORD_TEXTURE_SCALE = 25 };

// Indexed by SpriteField, so a field's layout is one array lookup.
struct SpriteLayout {
    FieldLayout fields[SPRITE_FIELD_COUNT];
};

constexpr SpriteLayout sprite_layout()
{
    SpriteLayout t{};
#define LAYOUT(name, word, kind, deflt) t.fields[SPRITE_FIELD_##name] = FieldLayout{word, kind, deflt};
    // path shares word 0 with x, but as KIND_KEPT its word is never read or written. Words 2, 5
    // and 6 belong to no field and stay 0.
    LAYOUT(path, 0, KIND_KEPT, 0) LAYOUT(x, 0, KIND_FLOAT, 0) LAYOUT(y, 1, KIND_FLOAT, 0) LAYOUT(w, 3, KIND_FLOAT, 0)
    LAYOUT(h, 4, KIND_FLOAT, 0) LAYOUT(angle, 7, KIND_FLOAT, 0) LAYOUT(a, WORD_A, KIND_KEPT, 0)
    LAYOUT(r, 8, KIND_INT, 255) LAYOUT(g, 9, KIND_INT, 255) LAYOUT(b, 10, KIND_INT, 255)
    LAYOUT(tile_x, 12, KIND_FLOAT, 0) LAYOUT(tile_y, 13, KIND_FLOAT, 0) LAYOUT(tile_w, 14, KIND_FLOAT, -1)
    LAYOUT(tile_h, 15, KIND_FLOAT, -1) LAYOUT(flip_horizontally, 20, KIND_FLAG, 0)
    LAYOUT(flip_vertically, 21, KIND_FLAG, 0) LAYOUT(angle_anchor_x, 22, KIND_FLOAT, 0.5f)
    LAYOUT(angle_anchor_y, 23, KIND_FLOAT, 0.5f) LAYOUT(source_x, 16, KIND_FLOAT, 0) LAYOUT(source_y, 17, KIND_FLOAT, 0)
    LAYOUT(source_w, 18, KIND_FLOAT, -1) LAYOUT(source_h, 19, KIND_FLOAT, -1) LAYOUT(blendmode_enum, 24, KIND_INT, 1)
    LAYOUT(anchor_x, 26, KIND_FLOAT, 0) LAYOUT(anchor_y, 27, KIND_FLOAT, 0)
#undef LAYOUT
    return t;
}

// Evaluated at compile time, so no startup order is needed before sprite_record_set runs.
constexpr SpriteLayout SPRITE_LAYOUT = sprite_layout();

struct SpriteDefaults {
    SceneWord words[SPRITE_RECORD_WORDS];
};

// Every word at its field's default; z and the angles the record carries as 0.
constexpr SpriteDefaults sprite_defaults()
{
    SpriteDefaults d{};
    for (SceneWord &word : d.words) {
        word.f = 0;
    }
    // KIND_KEPT entries are skipped, so path's word 0 keeps x's default. For example, tile_w puts
    // -1.0f in word 14 and r puts the integer 255 in word 8.
    for (const FieldLayout &layout : SPRITE_LAYOUT.fields) {
        if (layout.kind == KIND_FLOAT) {
            d.words[layout.word].f = layout.deflt;
        } else if (layout.kind != KIND_KEPT) {
            d.words[layout.word].i = (int32_t)layout.deflt;
        }
    }
    return d;
}

constexpr SpriteDefaults SPRITE_DEFAULTS = sprite_defaults();
} // namespace

static const char *sprite_path(mrb_state *mrb, mrb_value path, mrb_int *len, int32_t *texture_scale);
static void stage_anchor(Words *words, mrb_value anchor);

void sprite_record_begin(SpriteRecord *record)
{
    SDL_memcpy(record->words, SPRITE_DEFAULTS.words, sizeof(record->words));
    // A nil a writes alpha 255 and a nil path draws "pixel" when the record is written.
    record->path = mrb_nil_value();
    record->a = mrb_nil_value();
}

// For example, an r of nil gives 255, 300 stays 300 (the int rule keeps the low 32 bits), and a
// flag is 1 for anything but nil or false.
void sprite_record_set(SpriteRecord *record, SpriteField field, mrb_value value)
{
    const FieldLayout &layout = SPRITE_LAYOUT.fields[field];
    switch (layout.kind) {
    case KIND_FLOAT:
        record->words[layout.word].f = ruby_to_float_or_default(value, layout.deflt);
        break;
    case KIND_INT:
        record->words[layout.word].i = ruby_to_int_or_default(value, (int32_t)layout.deflt);
        break;
    case KIND_FLAG:
        record->words[layout.word].i = ruby_to_flag(value);
        break;
    // Only path and a are KIND_KEPT.
    case KIND_KEPT:
        (field == SPRITE_FIELD_path ? record->path : record->a) = value;
        break;
    }
}

void sprite_record_write(ThreadStreamPack *pack, mrb_state *mrb, SpriteRecord *record)
{
    int32_t a;
    // A non-numeric or zero alpha writes nothing, and the path is then never resolved.
    if (!pack || !ruby_alpha_or_cull(record->a, &a)) {
        return;
    }
    mrb_int path_len = 0;
    int32_t texture_scale = 100;
    // The returned bytes belong to the atlas variant, the Ruby string or the symbol table; no
    // script code runs before they are copied.
    const char *path = sprite_path(mrb, record->path, &path_len, &texture_scale);
    record->words[WORD_A].i = a;
    record->words[WORD_TEXTURE_SCALE].i = texture_scale;
    // One growth check for the whole record: tag, path buffer, fixed fields.
    if (path_len > (mrb_int)INT32_MAX - 8) {
        pack->error = 1;
        return;
    }
    // Length word, path, a zero byte, rounded up to 4. For "pixel": (5 + 5 + 3) & ~3 = 12, which
    // is 4 + 5 + 1 + 2 padding, so the record is 4 + 12 + 112 = 128 bytes.
    const uint64_t path_bytes = ((uint64_t)path_len + 5 + 3) & ~(uint64_t)3;
    // If the claim fails, the function returns before writing anything and pack->len is unchanged.
    if (!threadstream_claim_space(pack, 4 + path_bytes + sizeof(record->words))) {
        return;
    }
    // Computed after the claim, so it points at the space just claimed.
    uint8_t *out = pack->data + pack->len;
    const int32_t tag = SCENE_TAG_SPRITE, len32 = (int32_t)path_len;
    SDL_memcpy(out, &tag, 4);
    SDL_memcpy(out + 4, &len32, 4);
    SDL_memcpy(out + 8, path, (size_t)path_len);
    // Always at least one byte: 12 - 4 - 5 = 3 for "pixel".
    SDL_memset(out + 8 + path_len, 0, path_bytes - 4 - (uint64_t)path_len); // zero byte, then padding
    SDL_memcpy(out + 4 + path_bytes, record->words, sizeof(record->words));
    pack->len += 4 + path_bytes + sizeof(record->words);
}

// Feeds every field through sprite_record_set, so direct draws follow the same rule as the
// readers.
void threadstream_pack_sprite(ThreadStreamPack *pack, mrb_state *mrb, const SpriteFields &f)
{
    SpriteRecord record;
    sprite_record_begin(&record);
#define SET(name) sprite_record_set(&record, SPRITE_FIELD_##name, f.name);
    SPRITE_RECORD_FIELDS(SET)
#undef SET
    sprite_record_write(pack, mrb, &record);
}

// Returns 1 when culled, too; 0 means only that to_s raised.
int thread_stream_pack_label(ThreadStreamPack *pack, mrb_state *mrb, const LabelFields &f)
{
    int32_t a;
    if (!pack || !ruby_alpha_or_cull(f.a, &a)) {
        return 1;
    }
    mrb_value text = f.text;
    if (!mrb_string_p(text)) {
        mrb_gc_protect(mrb, f.font); // to_s may run any code; the font must outlive it
        // If to_s returns a non-String, the text is written below as an empty buffer.
        text = mrb_funcall_argv(mrb, text, pack_sym.to_s, 0, nullptr);
        if (mrb->exc) {
            return 0;
        }
    }
    // Tag, then x, y and z, which go ahead of the two text buffers.
    Words head;
    head.i(SCENE_TAG_LABEL);
    head.rf(f.x, 0);
    head.rf(f.y, 0);
    head.rf(f.z, 0);
    threadstream_pack_words(pack, head.w, head.n);
    if (mrb_string_p(text)) {
        threadstream_pack_text(pack, RSTRING_PTR(text), RSTRING_LEN(text));
    } else {
        threadstream_pack_buffer(pack, nullptr, 0);
    }
    if (mrb_string_p(f.font)) {
        threadstream_pack_text(pack, RSTRING_PTR(f.font), RSTRING_LEN(f.font));
    } else {
        threadstream_pack_buffer(pack, nullptr, 0); // the default font
    }
    Words words;
    words.rf(f.size_enum, 0);
    words.ri(f.alignment_enum, 0);
    words.ri(f.r, 0);
    words.ri(f.g, 0);
    words.ri(f.b, 0);
    words.i(a);
    // Defaults: vertical alignment 2, blend mode 1, size_px -1.
    words.ri(f.vertical_alignment_enum, 2);
    words.ri(f.blendmode_enum, 1);
    words.rf(f.size_px, -1);
    // Each anchor takes two words, a presence flag and then its value.
    stage_anchor(&words, f.anchor_x);
    stage_anchor(&words, f.anchor_y);
    threadstream_pack_words(pack, words.w, words.n);
    return 1;
}

// Alpha is a plain field here, so 0 or a non-number still writes a line.
void threadstream_pack_line(ThreadStreamPack *pack, const LineFields &f)
{
    if (!pack) {
        return;
    }
    const float x = ruby_to_float_or_default(f.x, 0);
    const float y = ruby_to_float_or_default(f.y, 0);
    float x2, y2;
    // y2 alone picks the form. With y2 set and x2 nil, x2 is 0. For example, x 10, w 5, y 20 and h
    // nil give the end (15, 20).
    if (mrb_nil_p(f.y2)) {
        x2 = x + ruby_to_float_or_default(f.w, 0);
        y2 = y + ruby_to_float_or_default(f.h, 0);
    } else {
        x2 = ruby_to_float_or_default(f.x2, 0);
        y2 = ruby_to_float_or_default(f.y2, 0);
    }
    Words words;
    words.i(SCENE_TAG_LINE);
    words.f(x);
    words.f(y);
    words.f(0); // z
    words.f(x2);
    words.f(y2);
    words.ri(f.r, 0);
    words.ri(f.g, 0);
    words.ri(f.b, 0);
    words.ri(f.a, 255);
    words.ri(f.blendmode_enum, 1);
    threadstream_pack_words(pack, words.w, words.n);
}

void threadstream_pack_rect(ThreadStreamPack *pack, int32_t tag, const RectFields &f)
{
    int32_t a;
    if (!pack || !ruby_alpha_or_cull(f.a, &a)) {
        return;
    }
    Words words;
    words.i(tag);
    words.rf(f.x, 0);
    words.rf(f.y, 0);
    words.f(0); // z
    words.rf(f.w, 0);
    words.rf(f.h, 0);
    words.ri(f.r, 0);
    words.ri(f.g, 0);
    words.ri(f.b, 0);
    words.i(a);
    words.ri(f.blendmode_enum, 1);
    // Rect anchors are bare values defaulting to 0, with no presence word as labels have.
    words.rf(f.anchor_x, 0);
    words.rf(f.anchor_y, 0);
    threadstream_pack_words(pack, words.w, words.n);
}

// Writes nothing at all.
void threadstream_pack_triangle(void)
{
}

// A String names an image or render target, or, when it has high-definition variants,
// the variant for the window's texture scale; a Symbol gives its name; anything else the
// "pixel" render target. Only a variant changes the texture scale from 100.
static const char *sprite_path(mrb_state *mrb, mrb_value path, mrb_int *len, int32_t *texture_scale)
{
    // Without a host the String's own bytes are used.
    if (mrb_string_p(path)) {
        const ScriptHost *host = scripthost_of(mrb);
        const TextureAtlasVariant *variant =
            host ? texture_atlas_variant(host->texture_atlas, std::string_view(RSTRING_PTR(path), (size_t)RSTRING_LEN(path)),
                                         host->view.texture_scale)
                 : nullptr;
        // A variant with an empty path counts as no variant.
        if (variant && !variant->path.empty()) {
            *texture_scale = variant->scale_enum;
            *len = (mrb_int)variant->path.size();
            return variant->path.data();
        }
        *len = RSTRING_LEN(path);
        return RSTRING_PTR(path);
    }
    if (mrb_symbol_p(path)) {
        return mrb_sym_name_len(mrb, mrb_symbol(path), len);
    }
    *len = 5;
    return "pixel";
}

// nil is absent; false and true are present with the value 0.
static void stage_anchor(Words *words, mrb_value anchor)
{
    // false reaches rf, which treats booleans as non-numbers, so it gives 1 then 0.0.
    if (mrb_nil_p(anchor)) {
        words->i(0);
        words->f(0);
    } else {
        words->i(1);
        words->rf(anchor, 0);
    }
}
