// Drawing the primitive records of a pass: solids, borders, lines, sprites, labels.
#include <cmath>
#include <cstring>

#include "core/fileutil.h"
#include "core/log.h"
#include "media/font.h"
#include "render/fontatlas.h"
#include "render/scene_exec.h"
#include "render/soft_blit.h"
#include "render/target_alpha.h"
#include "render/text_cache.h"
#include "render/texture.h"

// Fields in stream order, four bytes each: read as one block.
struct RectRecord {
    float x, y, z, w, h;
    int32_t r, g, b, a, blendmode;
    float anchor_x, anchor_y;
};
static_assert(sizeof(RectRecord) == 12 * 4, "a rect record is twelve 4-byte fields");

// Device pixels past which nothing is on any screen. SDL's software renderer turns what it
// is given into ints and crashes on values past that range, which an anchor or a turning
// centre times a size (each within what the packers write) can reach: rects are cut at
// this distance and turning centres kept within it.
static const float FAR_PIXELS = 16777216.0f;

// A sprite as handed to the renderer: its texels, where they land before turning (device
// pixels), and how they turn.
struct SpriteCopy {
    SDL_Rect src;
    SDL_FRect dst;
    double rotation;
    SDL_FPoint centre;
    int flip;
};

// Texels [first, end) along one side of a sprite, counted in the drawn (flipped)
// direction, and the stretch of its destination they cover, in pixels from its edge.
struct TexelSpan {
    int first, end;
    double from, to;
};

// A sprite up to this many pixels a side is handed to the renderer whole: what SDL's
// software renderer makes of it costs at most 16 MB, and a cut part of it could land a
// pixel off where the whole would, the renderer rounding the part's own rectangle.
static const float WHOLE_SPRITE_LIMIT = 2048.0f;

// Texels wider than the viewport are cut one by one: at most two of them reach it (a
// third only by a rounding error).
enum { MAX_TEXEL_SPANS = 3 };

static void read_fields(ThreadStreamPack *scene, void *out, size_t n);
static void draw_rect_record(PassState *pass, ThreadStreamPack *scene, int filled);
static void draw_line_record(PassState *pass, ThreadStreamPack *scene);
static void draw_sprite_record(PassState *pass, ThreadStreamPack *scene);
static void draw_label_record(PassState *pass, ThreadStreamPack *scene);
struct LabelRecord;
static void draw_label(PassState *pass, const LabelRecord *l);
static const LabelRun *begin_label_run(PassState *pass);
static void end_label_run(PassState *pass);
static int next_record_is_label(const ThreadStreamPack *scene);
static float texture_factor(const RenderContext *context, const TextureLookup *found, int32_t texture_scale);
static SDL_FRect covered_pixels(const RenderContext *context, SDL_FRect r);
static int modulation_steps(const PassState *pass, int32_t kind, int32_t r, int32_t g, int32_t b, int32_t a,
                            int32_t blendmode, TextureModulation steps[TARGET_ALPHA_MAX_STEPS]);
static void copy_sprite(SDL_Renderer *renderer, const TextureLookup *found, const SpriteCopy *whole);
static void viewport_in_sprite_frame(SDL_Renderer *renderer, const SpriteCopy *sprite, double lo[2], double hi[2]);
static int visible_texel_spans(double lo, double hi, double size, int texels, TexelSpan spans[MAX_TEXEL_SPANS]);
static void copy_sprite_part(SDL_Renderer *renderer, SDL_Texture *texture, const SpriteCopy *sprite,
                             const TexelSpan *across, const TexelSpan *down);
static int texel_index(double value, int limit);
static void warn_past_boundary(TextureEntry *entry, const char *path, const TextureLookup *found, const SDL_Rect *src);
static SDL_FRect whole_pixels_at(SDL_FRect r, float sx, float sy);

void scene_draw_record(PassState *pass, ThreadStreamPack *scene, int32_t tag)
{
    switch (tag) {
    case SCENE_TAG_SOLID:
        draw_rect_record(pass, scene, 1);
        break;
    case SCENE_TAG_BORDER:
        draw_rect_record(pass, scene, 0);
        break;
    case SCENE_TAG_LINE:
        draw_line_record(pass, scene);
        break;
    case SCENE_TAG_SPRITE:
        draw_sprite_record(pass, scene);
        break;
    case SCENE_TAG_LABEL:
        draw_label_record(pass, scene);
        break;
    default:
        break; // an unknown in-pass tag is a single word; reading goes on
    }
}

SDL_BlendMode scene_blend_mode(int32_t blendmode_enum)
{
    switch (blendmode_enum) {
    case 0:
        return SDL_BLENDMODE_NONE;
    case 2:
        return SDL_BLENDMODE_ADD;
    case 3:
        return SDL_BLENDMODE_MOD;
    case 4:
        return SDL_BLENDMODE_MUL;
    default:
        return SDL_BLENDMODE_BLEND;
    }
}

uint8_t scene_channel(int32_t value)
{
    return (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value);
}

static RectRecord read_rect_record(ThreadStreamPack *scene)
{
    RectRecord rec;
    read_fields(scene, &rec, sizeof rec);
    return rec;
}

static void set_draw_colour(const PassState *pass, int32_t r, int32_t g, int32_t b, int32_t a, int32_t blendmode)
{
    SDL_Renderer *renderer = pass->context->renderer;
    const SDL_BlendMode mode = scene_blend_mode(blendmode);
    uint8_t rgba[4] = {scene_channel(r), scene_channel(g), scene_channel(b), scene_channel(a)};
    target_alpha_draw_colour(pass->into_target, mode, rgba);
    SDL_SetRenderDrawBlendMode(renderer, mode);
    SDL_SetRenderDrawColor(renderer, rgba[0], rgba[1], rgba[2], rgba[3]);
}

static void draw_rect_record(PassState *pass, ThreadStreamPack *scene, int filled)
{
    const RectRecord rec = read_rect_record(scene);
    if (!pass->draws) {
        return;
    }
    PlacedRect placed = scene_place_rect(pass, rec.x, rec.y, rec.w, rec.h);
    const float x = placed.x - rec.anchor_x * placed.w, y = placed.y + rec.anchor_y * placed.h;
    const float left = SDL_max(x, -FAR_PIXELS), top = SDL_max(y, -FAR_PIXELS);
    const float right = SDL_min(x + placed.w, FAR_PIXELS), bottom = SDL_min(y + placed.h, FAR_PIXELS);
    if (!(right >= left && bottom >= top)) {
        return; // wholly out of reach
    }
    const SDL_FRect rect = {left, top, right - left, bottom - top};
    SDL_Renderer *renderer = pass->context->renderer;
    set_draw_colour(pass, rec.r, rec.g, rec.b, rec.a, rec.blendmode);
    if (filled) {
        SDL_RenderFillRectF(renderer, &rect);
    } else {
        SDL_RenderDrawRectF(renderer, &rect);
    }
}

static void draw_line_record(PassState *pass, ThreadStreamPack *scene)
{
    float v[5];
    for (float &f : v) {
        f = threadstream_unpack_float(scene); // x, y, z, x2, y2
    }
    int32_t c[5];
    for (int32_t &i : c) {
        i = threadstream_unpack_int(scene); // r, g, b, a, blendmode
    }
    if (!pass->draws || !pass->context->grid_set) {
        return;
    }
    float x1, y1, x2, y2;
    scene_place_point(pass, v[0], v[1], &x1, &y1);
    scene_place_point(pass, v[3], v[4], &x2, &y2);
    set_draw_colour(pass, c[0], c[1], c[2], c[3], c[4]);
    SDL_RenderDrawLine(pass->context->renderer, (int)x1, (int)y1, (int)x2, (int)y2);
}

// The fields after the path, in stream order, four bytes each: read as one block.
struct SpriteFieldBlock {
    float x, y, z, w, h, angle_x, angle_y, angle;
    int32_t r, g, b, a;
    float tile_x, tile_y, tile_w, tile_h, source_x, source_y, source_w, source_h;
    int32_t flip_horizontally, flip_vertically;
    float angle_anchor_x, angle_anchor_y;
    int32_t blendmode, texture_scale;
    float anchor_x, anchor_y;
};
static_assert(sizeof(SpriteFieldBlock) == 28 * 4, "a sprite record is a path and twenty-eight 4-byte fields");

struct SpriteRecord : SpriteFieldBlock {
    const char *path;
};

static SpriteRecord read_sprite_record(ThreadStreamPack *scene)
{
    SpriteRecord s;
    s.path = threadstream_unpack_string(scene, nullptr);
    SpriteFieldBlock fields;
    read_fields(scene, &fields, sizeof fields);
    static_cast<SpriteFieldBlock &>(s) = fields;
    return s;
}

// Source rectangle in texture pixels: source fields count from the bottom of the
// image, tile fields from the top; -1 means the whole width or height.
static SDL_Rect sprite_source(const SpriteRecord *s, const TextureLookup *found, float f)
{
    const float tw = (float)found->width, th = (float)found->height;
    float x, y, w, h;
    if (s->tile_x == 0 && s->tile_y == 0 && s->tile_w == -1 && s->tile_h == -1) {
        x = s->source_x * f;
        w = s->source_w == -1 ? tw : s->source_w * f;
        h = s->source_h == -1 ? th : (s->source_w == -1 ? s->source_h : s->source_h * f);
        y = th - s->source_y * f - h;
    } else {
        x = s->tile_x * f;
        y = s->tile_y * f;
        w = s->tile_w == -1 ? tw : s->tile_w * f;
        h = s->tile_h == -1 ? th : (s->tile_w == -1 ? s->tile_h : s->tile_h * f);
    }
    return {(int)x, (int)y, (int)w, (int)h};
}

static void draw_sprite_record(PassState *pass, ThreadStreamPack *scene)
{
    const SpriteRecord s = read_sprite_record(scene);
    if (!pass->draws) {
        return;
    }
    RenderContext *context = pass->context;
    const PlacedRect placed = scene_place_rect(pass, s.x, s.y, s.w, s.h);
    TextureLookup found;
    lookup_texture(&found, context, s.path ? s.path : "");
    if (!found.texture || found.width == 0 || found.height == 0 || placed.w == 0 || placed.h == 0) {
        return;
    }
    const SDL_Rect src = sprite_source(&s, &found, texture_factor(context, &found, s.texture_scale));
    if (src.x >= found.width || src.y >= found.height || src.w == 0 || src.h == 0) {
        return;
    }
    if (src.x + src.w > found.width || src.y + src.h > found.height) {
        warn_past_boundary(found.entry, s.path, &found, &src);
    }
    SpriteCopy copy;
    copy.src = src;
    copy.dst = covered_pixels(
        context, {placed.x - s.anchor_x * placed.w, placed.y + s.anchor_y * placed.h, placed.w, placed.h});
    copy.rotation = 360.0 - s.angle;
    copy.centre = {SDL_clamp(s.angle_anchor_x * placed.w, -FAR_PIXELS, FAR_PIXELS),
                   SDL_clamp((1 - s.angle_anchor_y) * placed.h, -FAR_PIXELS, FAR_PIXELS)};
    copy.flip = (s.flip_horizontally ? SDL_FLIP_HORIZONTAL : 0) | (s.flip_vertically ? SDL_FLIP_VERTICAL : 0);
    TextureModulation steps[TARGET_ALPHA_MAX_STEPS];
    const int count = modulation_steps(pass, found.kind, s.r, s.g, s.b, s.a, s.blendmode, steps);
    for (int i = 0; i < count; i++) {
        target_alpha_apply(found.texture, &steps[i]);
        copy_sprite(context->renderer, &found, &copy);
    }
}

static int modulation_steps(const PassState *pass, int32_t kind, int32_t r, int32_t g, int32_t b, int32_t a,
                            int32_t blendmode, TextureModulation steps[TARGET_ALPHA_MAX_STEPS])
{
    const uint8_t rgba[4] = {scene_channel(r), scene_channel(g), scene_channel(b), scene_channel(a)};
    return target_alpha_texture_steps(pass->context, kind, pass->into_target, rgba, scene_blend_mode(blendmode), steps);
}

// Of a large sprite only the part that can reach the viewport is handed to the renderer,
// so what a frame costs is bounded by the screen whatever the numbers: SDL's software
// renderer scales (and turns) a sprite reaching past the viewport in a surface of its
// whole size first, gigabytes for a sprite a few million pixels long. Whole texels are
// kept, so the part lands where that part of the whole sprite would, turning about the
// same point.
static void copy_sprite(SDL_Renderer *renderer, const TextureLookup *found, const SpriteCopy *whole)
{
    // SDL draws the source's overlap with the texture over the whole destination.
    SpriteCopy sprite = *whole;
    const SDL_Rect texture_rect = {0, 0, found->width, found->height};
    if (!SDL_IntersectRect(&whole->src, &texture_rect, &sprite.src)) {
        return;
    }
    if (sprite.dst.w <= WHOLE_SPRITE_LIMIT && sprite.dst.h <= WHOLE_SPRITE_LIMIT) {
        const TexelSpan across = {0, sprite.src.w, 0.0, sprite.dst.w}, down = {0, sprite.src.h, 0.0, sprite.dst.h};
        copy_sprite_part(renderer, found->texture, &sprite, &across, &down);
        return;
    }
    double lo[2], hi[2];
    viewport_in_sprite_frame(renderer, &sprite, lo, hi);
    TexelSpan across[MAX_TEXEL_SPANS], down[MAX_TEXEL_SPANS];
    const int columns = visible_texel_spans(lo[0], hi[0], sprite.dst.w, sprite.src.w, across);
    const int rows = visible_texel_spans(lo[1], hi[1], sprite.dst.h, sprite.src.h, down);
    for (int column = 0; column < columns; column++) {
        for (int row = 0; row < rows; row++) {
            copy_sprite_part(renderer, found->texture, &sprite, &across[column], &down[row]);
        }
    }
}

// The bounds of the viewport (and a pixel around it) in the sprite's own frame: its
// corners turned back about the sprite's turning point, in pixels from the sprite's
// top-left corner before turning.
static void viewport_in_sprite_frame(SDL_Renderer *renderer, const SpriteCopy *sprite, double lo[2], double hi[2])
{
    SDL_Rect viewport;
    SDL_RenderGetViewport(renderer, &viewport);
    const double radians = sprite->rotation * M_PI / 180.0;
    const double c = SDL_cos(radians), s = SDL_sin(radians);
    const double pivot_x = (double)sprite->dst.x + sprite->centre.x, pivot_y = (double)sprite->dst.y + sprite->centre.y;
    lo[0] = lo[1] = HUGE_VAL;
    hi[0] = hi[1] = -HUGE_VAL;
    for (int corner = 0; corner < 4; corner++) {
        const double px = (corner & 1 ? viewport.w + 1.0 : -1.0) - pivot_x;
        const double py = (corner & 2 ? viewport.h + 1.0 : -1.0) - pivot_y;
        const double local[2] = {sprite->centre.x + px * c + py * s, sprite->centre.y - px * s + py * c};
        for (int axis = 0; axis < 2; axis++) {
            lo[axis] = SDL_min(lo[axis], local[axis]);
            hi[axis] = SDL_max(hi[axis], local[axis]);
        }
    }
}

// The texels along one side (size pixels, texels of them) that reach lo..hi: one span of
// whole texels, reaching at most a texel past lo..hi at either end. A texel wider than
// lo..hi is a span of its own cut to lo..hi, as one texel stretched shows one colour
// however wide it is.
static int visible_texel_spans(double lo, double hi, double size, int texels, TexelSpan spans[MAX_TEXEL_SPANS])
{
    const double texel = size / texels;
    const int first = texel_index(SDL_floor(lo / texel), texels), end = texel_index(SDL_ceil(hi / texel), texels);
    auto edge = [&](int index) { return index == texels ? size : index * texel; };
    if (first >= end) {
        return 0;
    }
    if (texel < hi - lo) {
        spans[0] = {first, end, edge(first), edge(end)};
        return 1;
    }
    int count = 0;
    for (int index = first; index < end && count < MAX_TEXEL_SPANS; index++) {
        const TexelSpan span = {index, index + 1, SDL_max(edge(index), lo), SDL_min(edge(index + 1), hi)};
        if (span.to > span.from) { // a texel that only touches lo..hi by a rounding error is left out
            spans[count++] = span;
        }
    }
    return count;
}

static void copy_sprite_part(SDL_Renderer *renderer, SDL_Texture *texture, const SpriteCopy *sprite,
                             const TexelSpan *across, const TexelSpan *down)
{
    const SDL_Rect src = sprite->src;
    const SDL_Rect part_src = {sprite->flip & SDL_FLIP_HORIZONTAL ? src.x + src.w - across->end : src.x + across->first,
                               sprite->flip & SDL_FLIP_VERTICAL ? src.y + src.h - down->end : src.y + down->first,
                               across->end - across->first, down->end - down->first};
    const SDL_FRect part_dst = {(float)(sprite->dst.x + across->from), (float)(sprite->dst.y + down->from),
                                (float)(across->to - across->from), (float)(down->to - down->from)};
    if (sprite->flip == 0 && std::fmod(sprite->rotation, 360.0) == 0.0) {
        if (!soft_blit_window_copy(renderer, texture, &part_src, &part_dst)) {
            SDL_RenderCopyF(renderer, texture, &part_src, &part_dst); // the cheaper path for unturned sprites
        }
        return;
    }
    const SDL_FPoint part_centre = {(float)(sprite->centre.x - across->from), (float)(sprite->centre.y - down->from)};
    SDL_RenderCopyExF(renderer, texture, &part_src, &part_dst, sprite->rotation, &part_centre,
                      (SDL_RendererFlip)sprite->flip);
}

// A texel count along one side, within 0..limit; whatever is not a number counts as 0.
static int texel_index(double value, int limit)
{
    if (!(value > 0.0)) {
        return 0;
    }
    return value >= limit ? limit : (int)value;
}

// The software renderer truncates a rectangle's position and size to whole device
// pixels, drawing up to two pixels short of where GPU rasterizers (which fill the pixels
// whose centres a rectangle covers) draw it. Rounding both edges here gives the same
// pixels on either; the quarter pixel keeps the truncation on the rounded value.
static SDL_FRect covered_pixels(const RenderContext *context, SDL_FRect r)
{
    if (!context->truncates_rects) {
        return r;
    }
    float sx = 1.0f, sy = 1.0f;
    SDL_RenderGetScale(context->renderer, &sx, &sy);
    return whole_pixels_at(r, sx, sy);
}

static SDL_FRect whole_pixels_at(SDL_FRect r, float sx, float sy)
{
    if (sx <= 0.0f || sy <= 0.0f) {
        return r;
    }
    const float x0 = std::round(r.x * sx), x1 = std::round((r.x + r.w) * sx);
    const float y0 = std::round(r.y * sy), y1 = std::round((r.y + r.h) * sy);
    return {(x0 + 0.25f) / sx, (y0 + 0.25f) / sy, (x1 - x0 + 0.25f) / sx, (y1 - y0 + 0.25f) / sy};
}

static float texture_factor(const RenderContext *context, const TextureLookup *found, int32_t texture_scale)
{
    if (found->kind == 1) {
        return context->scale;
    }
    switch (texture_scale) {
    case 100: return 1.0f;
    case 125: return 1.25f;
    case 150: return 1.5f;
    case 200: return 2.0f;
    case 250: return 2.5f;
    case 300: return 3.0f;
    case 400: return 4.0f;
    default: return context->scale;
    }
}

static void warn_past_boundary(TextureEntry *entry, const char *path, const TextureLookup *found, const SDL_Rect *src)
{
    if (!entry || entry->boundary_warning_given) {
        return;
    }
    entry->boundary_warning_given = 1;
    log_warn("Render",
             "* WARNING: You are rendering passed the boundaries of the =%s=.\nThis will cause stretching of the sprite.\n=%s='s ~w~ and ~h~ are: ~w: %d, h: %d~.\nThe ~rect~ you requested was: ~x: %f, y: %f, w: %f, h: %f]~.",
             path, path, found->width, found->height, (double)src->x, (double)src->y, (double)src->w, (double)src->h);
}

struct LabelRecord {
    float x, y, z;
    const char *text;
    const char *font;
    float size_enum;
    int32_t alignment, r, g, b, a, vertical_alignment, blendmode;
    float size_px;
    int32_t has_anchor_x;
    float anchor_x;
    int32_t has_anchor_y;
    float anchor_y;
};

static LabelRecord read_label_record(ThreadStreamPack *scene)
{
    LabelRecord l;
    l.x = threadstream_unpack_float(scene);
    l.y = threadstream_unpack_float(scene);
    l.z = threadstream_unpack_float(scene);
    l.text = threadstream_unpack_string(scene, nullptr);
    l.font = threadstream_unpack_string(scene, nullptr);
    l.size_enum = threadstream_unpack_float(scene);
    int32_t *ints[] = {&l.alignment, &l.r, &l.g, &l.b, &l.a, &l.vertical_alignment, &l.blendmode};
    for (int32_t *i : ints) {
        *i = threadstream_unpack_int(scene);
    }
    l.size_px = threadstream_unpack_float(scene);
    l.has_anchor_x = threadstream_unpack_int(scene);
    l.anchor_x = threadstream_unpack_float(scene);
    l.has_anchor_y = threadstream_unpack_int(scene);
    l.anchor_y = threadstream_unpack_float(scene);
    return l;
}

static float label_horizontal_factor(const LabelRecord *l)
{
    if (l->has_anchor_x) {
        return l->anchor_x;
    }
    return l->alignment == 1 ? 0.5f : l->alignment == 2 ? 1.0f : 0.0f;
}

static float label_vertical_factor(const LabelRecord *l)
{
    if (l->has_anchor_y) {
        return l->anchor_y;
    }
    switch (l->vertical_alignment) {
    case 0: return 1.0f;
    case 1: return 0.5f;
    default: return 0.0f;
    }
}

static void draw_label_record(PassState *pass, ThreadStreamPack *scene)
{
    const LabelRecord l = read_label_record(scene);
    if (pass->draws && l.text && *l.text && pass->context->grid_set) {
        draw_label(pass, &l);
    }
    if (pass->label_run.active && !next_record_is_label(scene)) {
        end_label_run(pass);
    }
}

// Labels are drawn in output pixels with glyphs rasterised at the device size, so text
// stays sharp however the canvas is scaled. The layout comes from the text cache; the
// texture's colour, alpha and blend mode are set once for each run of glyphs on a page,
// and such a run is one run of our blitter where it draws.
static void draw_label(PassState *pass, const LabelRecord *l)
{
    RenderContext *context = pass->context;
    SDL_Renderer *renderer = context->renderer;
    FontAtlas *font = lookup_font(context, l->font);
    if (!font) {
        return;
    }
    const float size = l->size_px > 0 ? l->size_px : 22.0f + std::trunc(2 * l->size_enum);
    float X, Y;
    scene_place_point(pass, l->x, l->y, &X, &Y);
    const LabelRun *run = begin_label_run(pass);
    const float device_size = size * run->sy * context->scale;
    if (!(device_size > 0) || device_size > GLYPH_MAX_SIZE) {
        return; // no text is drawn at such a size; its pixel arithmetic would not even fit
    }
    const TextLayout *layout = text_cache_layout(context->text_cache, font, l->text, size, device_size);
    if (!layout) {
        return;
    }
    const float k = font_scale(font->font, size);
    const float dy = std::trunc(label_vertical_factor(l) * -std::trunc(layout->line_height));
    const float sx = run->sx, sy = run->sy;
    float pen_x = (X - label_horizontal_factor(l) * layout->width * context->scale) * sx + run->viewport.x * sx;
    const float pen_y = run->viewport.y * sy + sy * (Y + std::trunc(font_ascent(font->font, k)) * context->scale);
    TextureModulation steps[TARGET_ALPHA_MAX_STEPS];
    const int count = modulation_steps(pass, TEXTURE_KIND_IMAGE, l->r, l->g, l->b, l->a, l->blendmode, steps);
    float output_sx = 1.0f, output_sy = 1.0f;
    SDL_RenderGetScale(renderer, &output_sx, &output_sy);
    SDL_Texture *modulated = nullptr; // the texture whose modulation is this label's (one step only)
    SoftBlitRun glyph_run;            // on the software renderer's window, a page's glyphs are blitted by us
    soft_blit_run_init(&glyph_run, renderer, nullptr);
    for (const LaidGlyph *glyph = layout->glyphs; glyph < layout->glyphs + layout->count; glyph++) {
        if (glyph->texture) {
            SDL_FRect dst = {pen_x + glyph->x_offset, pen_y + glyph->y_offset + dy, (float)glyph->src.w, (float)glyph->src.h};
            if (context->truncates_rects) {
                dst = whole_pixels_at(dst, output_sx, output_sy);
            }
            for (int i = 0; i < count; i++) {
                if (count > 1 || glyph->texture != modulated) {
                    soft_blit_run_end(&glyph_run); // the run holds the modulation it started with
                    target_alpha_apply(glyph->texture, &steps[i]);
                }
                soft_blit_run_copy(&glyph_run, glyph->texture, &glyph->src, &dst);
            }
            modulated = glyph->texture;
        }
        pen_x += glyph->advance;
    }
    soft_blit_run_end(&glyph_run);
}

static const LabelRun *begin_label_run(PassState *pass)
{
    LabelRun *run = &pass->label_run;
    if (run->active) {
        return run;
    }
    SDL_Renderer *renderer = pass->context->renderer;
    run->sx = run->sy = 1.0f;
    SDL_RenderGetScale(renderer, &run->sx, &run->sy);
    SDL_RenderGetViewport(renderer, &run->viewport);
    SDL_RenderGetLogicalSize(renderer, &run->logical_w, &run->logical_h);
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    const SDL_Rect clip = {(int)(run->viewport.x * run->sx), (int)(run->viewport.y * run->sy),
                           (int)(run->viewport.w * run->sx), (int)(run->viewport.h * run->sy)};
    SDL_RenderSetClipRect(renderer, &clip);
    run->active = 1;
    return run;
}

static void end_label_run(PassState *pass)
{
    SDL_Renderer *renderer = pass->context->renderer;
    SDL_RenderSetClipRect(renderer, nullptr);
    SDL_RenderSetLogicalSize(renderer, pass->label_run.logical_w, pass->label_run.logical_h);
    pass->label_run.active = 0;
}

// Whether the record after this one is a label, read without moving on.
static int next_record_is_label(const ThreadStreamPack *scene)
{
    int32_t tag = 0;
    if (scene->readpos > scene->len || scene->len - scene->readpos < sizeof tag) {
        return 0;
    }
    memcpy(&tag, scene->data + scene->readpos, sizeof tag);
    return tag == SCENE_TAG_LABEL;
}

// Like unpacking the fields one by one, with one bounds check: a record cut short sets
// the stream's error and reads as zeros.
static void read_fields(ThreadStreamPack *scene, void *out, size_t n)
{
    if (scene->readpos > scene->len || scene->len - scene->readpos < n) {
        scene->error = 1;
        SDL_memset(out, 0, n);
        return;
    }
    memcpy(out, scene->data + scene->readpos, n);
    scene->readpos += n;
}
