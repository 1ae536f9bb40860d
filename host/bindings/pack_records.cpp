#include "bindings/pack_records.h"

#include <mruby/string.h>

#include "bindings/ffi.h"
#include "bindings/pack_ruby.h"
#include "bindings/pack_symbols.h"
#include "bindings/texture_atlas.h"

namespace {
union Word {
    int32_t i;
    float f;
};

// Fixed fields are staged in order and appended in one growth check.
struct Words {
    Word w[32];
    uint32_t n = 0;
    void i(int32_t value) { w[n++].i = value; }
    void f(float value) { w[n++].f = value; }
    void ri(mrb_value value, int32_t deflt) { i(ruby_to_int_or_default(value, deflt)); }
    void rf(mrb_value value, float deflt) { f(ruby_to_float_or_default(value, deflt)); }
};
} // namespace

static const char *sprite_path(mrb_state *mrb, mrb_value path, mrb_int *len, int32_t *texture_scale);
static void stage_anchor(Words *words, mrb_value anchor);

void threadstream_pack_sprite(ThreadStreamPack *pack, mrb_state *mrb, const SpriteFields &f)
{
    int32_t a;
    if (!pack || !ruby_alpha_or_cull(f.a, &a)) {
        return;
    }
    mrb_int path_len = 0;
    int32_t texture_scale = 100;
    const char *path = sprite_path(mrb, f.path, &path_len, &texture_scale);
    Words words;
    words.rf(f.x, 0);
    words.rf(f.y, 0);
    words.f(0); // z
    words.rf(f.w, 0);
    words.rf(f.h, 0);
    words.f(0); // angle_x
    words.f(0); // angle_y
    words.rf(f.angle, 0);
    words.ri(f.r, 255);
    words.ri(f.g, 255);
    words.ri(f.b, 255);
    words.i(a);
    words.rf(f.tile_x, 0);
    words.rf(f.tile_y, 0);
    words.rf(f.tile_w, -1);
    words.rf(f.tile_h, -1);
    words.rf(f.source_x, 0);
    words.rf(f.source_y, 0);
    words.rf(f.source_w, -1);
    words.rf(f.source_h, -1);
    words.i(ruby_to_flag(f.flip_horizontally));
    words.i(ruby_to_flag(f.flip_vertically));
    words.rf(f.angle_anchor_x, 0.5f);
    words.rf(f.angle_anchor_y, 0.5f);
    words.ri(f.blendmode_enum, 1);
    words.i(texture_scale);
    words.rf(f.anchor_x, 0);
    words.rf(f.anchor_y, 0);
    // One growth check for the whole record: tag, path buffer, fixed fields.
    if (path_len > (mrb_int)INT32_MAX - 8) {
        pack->error = 1;
        return;
    }
    const uint64_t path_bytes = ((uint64_t)path_len + 5 + 3) & ~(uint64_t)3;
    if (!threadstream_claim_space(pack, 4 + path_bytes + (uint64_t)words.n * 4)) {
        return;
    }
    uint8_t *out = pack->data + pack->len;
    const int32_t tag = SCENE_TAG_SPRITE, len32 = (int32_t)path_len;
    SDL_memcpy(out, &tag, 4);
    SDL_memcpy(out + 4, &len32, 4);
    SDL_memcpy(out + 8, path, (size_t)path_len);
    SDL_memset(out + 8 + path_len, 0, path_bytes - 4 - (uint64_t)path_len); // zero byte, then padding
    SDL_memcpy(out + 4 + path_bytes, words.w, (size_t)words.n * 4);
    pack->len += 4 + path_bytes + (uint64_t)words.n * 4;
}

int thread_stream_pack_label(ThreadStreamPack *pack, mrb_state *mrb, const LabelFields &f)
{
    int32_t a;
    if (!pack || !ruby_alpha_or_cull(f.a, &a)) {
        return 1;
    }
    mrb_value text = f.text;
    if (!mrb_string_p(text)) {
        mrb_gc_protect(mrb, f.font); // to_s may run any code; the font must outlive it
        text = mrb_funcall_argv(mrb, text, pack_sym.to_s, 0, nullptr);
        if (mrb->exc) {
            return 0;
        }
    }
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
    words.ri(f.vertical_alignment_enum, 2);
    words.ri(f.blendmode_enum, 1);
    words.rf(f.size_px, -1);
    stage_anchor(&words, f.anchor_x);
    stage_anchor(&words, f.anchor_y);
    threadstream_pack_words(pack, words.w, words.n);
    return 1;
}

void threadstream_pack_line(ThreadStreamPack *pack, const LineFields &f)
{
    if (!pack) {
        return;
    }
    const float x = ruby_to_float_or_default(f.x, 0);
    const float y = ruby_to_float_or_default(f.y, 0);
    float x2, y2;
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
    words.rf(f.anchor_x, 0);
    words.rf(f.anchor_y, 0);
    threadstream_pack_words(pack, words.w, words.n);
}

void threadstream_pack_triangle(void)
{
}

// A String names an image or render target, or, when it has high-definition variants,
// the variant for the window's texture scale; a Symbol gives its name; anything else the
// "pixel" render target. Only a variant changes the texture scale from 100.
static const char *sprite_path(mrb_state *mrb, mrb_value path, mrb_int *len, int32_t *texture_scale)
{
    if (mrb_string_p(path)) {
        const ScriptHost *host = scripthost_of(mrb);
        const TextureAtlasVariant *variant =
            host ? texture_atlas_variant(host->texture_atlas, std::string_view(RSTRING_PTR(path), (size_t)RSTRING_LEN(path)),
                                         host->view.texture_scale)
                 : nullptr;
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
    if (mrb_nil_p(anchor)) {
        words->i(0);
        words->f(0);
    } else {
        words->i(1);
        words->rf(anchor, 0);
    }
}
