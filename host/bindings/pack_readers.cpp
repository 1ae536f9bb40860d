#include "bindings/pack_readers.h"

#include <mruby/hash.h>
#include <mruby/variable.h>

#include <initializer_list>

#include "bindings/pack_records.h"
#include "stream/renderstream.h"
#include "bindings/pack_symbols.h"

namespace {
// Attribute methods of one object, called in order. The first exception is reported
// and every later read answers nil without a call, so the primitive can be skipped.
struct ObjectReader {
    mrb_state *mrb;
    mrb_value object;
    bool failed = false;

    mrb_value operator()(mrb_sym method)
    {
        if (failed) {
            return mrb_nil_value();
        }
        mrb_value value = mrb_funcall_argv(mrb, object, method, 0, nullptr);
        if (mrb->exc) {
            failed = true;
            scripthost_report_exception_once(mrb);
            return mrb_nil_value();
        }
        return value;
    }
};

// The keys one reader looks for, each with its slot (the order in which they are
// listed), found by symbol in an open-addressed table. Small hashes and instance
// variable tables are read in one pass over their entries, rather than one lookup per
// key (which in a small hash scans its entries every time).
enum { FIELD_MAP_SIZE = 64, MAX_FIELDS = 32, SMALL_HASH = 32 };

struct FieldMap {
    mrb_sym keys[MAX_FIELDS];
    int count;
    mrb_sym table_sym[FIELD_MAP_SIZE];
    int8_t table_slot[FIELD_MAP_SIZE];
};

struct HashFields {
    const FieldMap *map;
    mrb_value values[MAX_FIELDS];
};

// A sprite read straight into its record; slot SPRITE_FIELD_COUNT is source_x3, which
// marks a textured triangle (never a sprite).
struct SpriteRead {
    const FieldMap *map;
    SpriteRecord record;
    bool triangle;
};
} // namespace

// The fields each reader gathers, in slot order. Each list is written once: the key
// table, the slot numbers and the copy into the record's field set all come from it.
// A sprite's slots are its record's fields (SPRITE_RECORD_FIELDS), then source_x3.
#define LABEL_READ_FIELDS(X) X(x) X(y) X(z) X(text) X(font) X(size_enum) X(alignment_enum) X(r) X(g) X(b) X(a) \
    X(vertical_alignment_enum) X(blendmode_enum) X(size_px) X(anchor_x) X(anchor_y)
#define LINE_READ_FIELDS(X) X(x) X(y) X(w) X(h) X(x2) X(y2) X(r) X(g) X(b) X(a) X(blendmode_enum)

#define READ_SLOT(name) SLOT_##name,
namespace label_slots { enum LabelSlot { LABEL_READ_FIELDS(READ_SLOT) LABEL_SLOT_COUNT }; }
namespace line_slots { enum LineSlot { LINE_READ_FIELDS(READ_SLOT) LINE_SLOT_COUNT }; }
#undef READ_SLOT
static_assert((int)SPRITE_FIELD_COUNT + 1 <= (int)MAX_FIELDS && (int)label_slots::LABEL_SLOT_COUNT <= (int)MAX_FIELDS &&
                  (int)line_slots::LINE_SLOT_COUNT <= (int)MAX_FIELDS, "a reader reads at most MAX_FIELDS fields");

// Key tables of the readers, filled once the names are interned.
struct ReaderKeys {
    FieldMap sprite, label, line;   // hash keys (and method names)
    FieldMap strict_sprite;         // a strict entity's instance variables, in the sprite's slots
};

static ReaderKeys keys;

static void field_map_build(FieldMap *map, std::initializer_list<mrb_sym> keys);
static int field_map_find(const FieldMap *map, mrb_sym sym);
static void hash_read(mrb_state *mrb, mrb_value hash, HashFields *fields);
static int hash_read_entry(mrb_state *mrb, mrb_value key, mrb_value value, void *data);
static void sprite_read_hash(mrb_state *mrb, mrb_value hash, SpriteRead *read);
static int sprite_read_hash_entry(mrb_state *mrb, mrb_value key, mrb_value value, void *data);
static int sprite_read_ivar(mrb_state *mrb, mrb_sym name, mrb_value value, void *data);
static void sprite_read_field(SpriteRead *read, int slot, mrb_value value);
static void sprite_read_write(mrb_state *mrb, SpriteRead *read);
static int draw_overridden(ScriptHost *ctx, mrb_value object, int *ok);

void pack_readers_init(void)
{
    const PackSymbols &s = pack_sym;
#define KEY(name) s.name,
#define IVAR(name) s.iv_##name,
    field_map_build(&keys.sprite, {SPRITE_RECORD_FIELDS(KEY) s.source_x3});
    field_map_build(&keys.label, {LABEL_READ_FIELDS(KEY)});
    field_map_build(&keys.line, {LINE_READ_FIELDS(KEY)});
    field_map_build(&keys.strict_sprite, {SPRITE_RECORD_FIELDS(IVAR) s.iv_source_x3});
#undef KEY
#undef IVAR
}

void threadstream_pack_sprite_hash(mrb_state *mrb, mrb_value hash)
{
    SpriteRead read{&keys.sprite, {}, false};
    sprite_record_begin(&read.record);
    sprite_read_hash(mrb, hash, &read);
    sprite_read_write(mrb, &read);
}

// The strict entity's instance variables hold the same fields in the same slots.
void threadstream_pack_sprite_strict_entity(mrb_state *mrb, mrb_value entity)
{
    SpriteRead read{&keys.strict_sprite, {}, false};
    sprite_record_begin(&read.record);
    if (!mrb_immediate_p(entity)) {
        mrb_iv_foreach(mrb, entity, sprite_read_ivar, &read);
    }
    sprite_read_write(mrb, &read);
}

void threadstream_pack_label_hash(mrb_state *mrb, mrb_value hash)
{
    HashFields h{&keys.label, {}};
    hash_read(mrb, hash, &h);
    LabelFields f;
#define COPY(name) f.name = h.values[label_slots::SLOT_##name];
    LABEL_READ_FIELDS(COPY)
#undef COPY
    if (!thread_stream_pack_label(renderstream_primitive_pack(), mrb, f)) {
        scripthost_report_exception_once(mrb); // the text's to_s raised; no record was written
    }
}

void threadstream_pack_line_hash(mrb_state *mrb, mrb_value hash)
{
    ThreadStreamPack *pack = renderstream_primitive_pack();
    if (!pack) {
        return;
    }
    HashFields h{&keys.line, {}};
    hash_read(mrb, hash, &h);
    LineFields f;
#define COPY(name) f.name = h.values[line_slots::SLOT_##name];
    LINE_READ_FIELDS(COPY)
#undef COPY
    threadstream_pack_line(pack, f);
}

int threadstream_pack_sprite_object(ScriptHost *ctx, mrb_value object)
{
    int ok = 1;
    if (draw_overridden(ctx, object, &ok)) {
        return ok;
    }
    const PackSymbols &s = pack_sym;
    ObjectReader get{ctx->mrb, object};
    SpriteFields f;
    f.w = get(s.w);
    f.h = get(s.h);
    f.path = get(s.path);
    f.x = get(s.x);
    f.y = get(s.y);
    if (get.failed) {
        return 0;
    }
    if (mrb_nil_p(f.w) && mrb_nil_p(f.h)) {
        // A triangle: its fields are read as the object expects, and nothing is drawn.
        for (mrb_sym name : {s.x2, s.y2, s.x3, s.y3, s.r, s.g, s.b, s.a, s.source_x, s.source_y, s.source_x2,
                             s.source_y2, s.source_x3, s.source_y3, s.blendmode_enum}) {
            get(name);
        }
        return get.failed ? 0 : 1;
    }
    f.w = get(s.w);
    f.h = get(s.h);
    f.angle = get(s.angle);
    f.a = get(s.a);
    f.r = get(s.r);
    f.g = get(s.g);
    f.b = get(s.b);
    f.tile_x = get(s.tile_x);
    f.tile_y = get(s.tile_y);
    f.tile_w = get(s.tile_w);
    f.tile_h = get(s.tile_h);
    f.flip_horizontally = get(s.flip_horizontally);
    f.flip_vertically = get(s.flip_vertically);
    f.angle_anchor_x = get(s.angle_anchor_x);
    f.angle_anchor_y = get(s.angle_anchor_y);
    f.source_x = get(s.source_x);
    f.source_y = get(s.source_y);
    f.source_w = get(s.source_w);
    f.source_h = get(s.source_h);
    f.blendmode_enum = get(s.blendmode_enum);
    f.anchor_x = get(s.anchor_x);
    f.anchor_y = get(s.anchor_y);
    if (get.failed) {
        return 0;
    }
    threadstream_pack_sprite(renderstream_primitive_pack(), ctx->mrb, f);
    return 1;
}

int threadstream_pack_label_object(ScriptHost *ctx, mrb_value object)
{
    int ok = 1;
    if (draw_overridden(ctx, object, &ok)) {
        return ok;
    }
    mrb_state *mrb = ctx->mrb;
    const PackSymbols &s = pack_sym;
    ObjectReader get{mrb, object};
    LabelFields f;
    f.x = get(s.x);
    f.y = get(s.y);
    f.z = mrb_respond_to(mrb, object, s.z) ? get(s.z) : mrb_nil_value();
    f.text = get(s.text);
    f.font = get(s.font);
    f.size_enum = get(s.size_enum);
    f.alignment_enum = get(s.alignment_enum);
    f.r = get(s.r);
    f.g = get(s.g);
    f.b = get(s.b);
    f.a = get(s.a);
    f.vertical_alignment_enum = get(s.vertical_alignment_enum);
    f.blendmode_enum = get(s.blendmode_enum);
    f.size_px = get(s.size_px);
    f.anchor_x = get(s.anchor_x);
    f.anchor_y = get(s.anchor_y);
    if (get.failed) {
        return 0;
    }
    if (!thread_stream_pack_label(renderstream_primitive_pack(), mrb, f)) {
        scripthost_report_exception_once(mrb);
        return 0;
    }
    return 1;
}

int threadstream_pack_line_object(ScriptHost *ctx, mrb_value object)
{
    int ok = 1;
    if (draw_overridden(ctx, object, &ok)) {
        return ok;
    }
    const PackSymbols &s = pack_sym;
    ObjectReader get{ctx->mrb, object};
    LineFields f;
    f.x = get(s.x);
    f.y = get(s.y);
    f.w = get(s.w);
    f.h = get(s.h);
    f.x2 = get(s.x2);
    f.y2 = get(s.y2);
    f.r = get(s.r);
    f.g = get(s.g);
    f.b = get(s.b);
    f.a = get(s.a);
    f.blendmode_enum = get(s.blendmode_enum);
    if (get.failed) {
        return 0;
    }
    ThreadStreamPack *pack = renderstream_primitive_pack();
    if (pack) {
        threadstream_pack_line(pack, f);
    }
    return 1;
}

static void field_map_build(FieldMap *map, std::initializer_list<mrb_sym> keys)
{
    SDL_zerop(map);
    SDL_memset(map->table_slot, -1, sizeof(map->table_slot));
    for (mrb_sym key : keys) {
        unsigned i = (unsigned)(key * 2654435761u) % FIELD_MAP_SIZE;
        while (map->table_slot[i] >= 0) {
            i = (i + 1) % FIELD_MAP_SIZE;
        }
        map->table_sym[i] = key;
        map->table_slot[i] = (int8_t)map->count;
        map->keys[map->count++] = key;
    }
}

static int field_map_find(const FieldMap *map, mrb_sym sym)
{
    for (unsigned i = (unsigned)(sym * 2654435761u) % FIELD_MAP_SIZE; map->table_slot[i] >= 0; i = (i + 1) % FIELD_MAP_SIZE) {
        if (map->table_sym[i] == sym) {
            return map->table_slot[i];
        }
    }
    return -1;
}

// Plain lookup without the hash's default value or block: a missing key is nil. Anything
// but a Hash reads as an empty one.
static void hash_read(mrb_state *mrb, mrb_value hash, HashFields *fields)
{
    const FieldMap *map = fields->map;
    for (int i = 0; i < map->count; i++) {
        fields->values[i] = mrb_nil_value();
    }
    if (!mrb_hash_p(hash)) {
        return;
    }
    if (mrb_hash_size(mrb, hash) <= SMALL_HASH) {
        mrb_hash_foreach(mrb, mrb_hash_ptr(hash), hash_read_entry, fields);
        return;
    }
    for (int i = 0; i < map->count; i++) {
        fields->values[i] = mrb_hash_fetch(mrb, hash, mrb_symbol_value(map->keys[i]), mrb_nil_value());
    }
}

static int hash_read_entry(mrb_state *mrb, mrb_value key, mrb_value value, void *data)
{
    HashFields *fields = (HashFields *)data;
    if (mrb_symbol_p(key)) {
        const int slot = field_map_find(fields->map, mrb_symbol(key));
        if (slot >= 0) {
            fields->values[slot] = value;
        }
    }
    return 0;
}

// Plain lookup as hash_read does it, each field converted into the record as it is found.
static void sprite_read_hash(mrb_state *mrb, mrb_value hash, SpriteRead *read)
{
    if (!mrb_hash_p(hash)) {
        return;
    }
    if (mrb_hash_size(mrb, hash) <= SMALL_HASH) {
        mrb_hash_foreach(mrb, mrb_hash_ptr(hash), sprite_read_hash_entry, read);
        return;
    }
    const FieldMap *map = read->map;
    for (int i = 0; i < map->count; i++) {
        sprite_read_field(read, i, mrb_hash_fetch(mrb, hash, mrb_symbol_value(map->keys[i]), mrb_nil_value()));
    }
}

static int sprite_read_hash_entry(mrb_state *, mrb_value key, mrb_value value, void *data)
{
    SpriteRead *read = (SpriteRead *)data;
    if (mrb_symbol_p(key)) {
        const int slot = field_map_find(read->map, mrb_symbol(key));
        if (slot >= 0) {
            sprite_read_field(read, slot, value);
        }
    }
    return 0;
}

static int sprite_read_ivar(mrb_state *, mrb_sym name, mrb_value value, void *data)
{
    SpriteRead *read = (SpriteRead *)data;
    const int slot = field_map_find(read->map, name);
    if (slot >= 0) {
        sprite_read_field(read, slot, value);
    }
    return 0;
}

static void sprite_read_field(SpriteRead *read, int slot, mrb_value value)
{
    if (slot < SPRITE_FIELD_COUNT) {
        sprite_record_set(&read->record, (SpriteField)slot, value);
    } else if (!mrb_nil_p(value)) {
        read->triangle = true; // source_x3
    }
}

static void sprite_read_write(mrb_state *mrb, SpriteRead *read)
{
    if (!read->triangle) {
        sprite_record_write(renderstream_primitive_pack(), mrb, &read->record);
    }
}

// An object that draws itself is handed the engine's FFI::Draw object instead of being read.
static int draw_overridden(ScriptHost *ctx, mrb_value object, int *ok)
{
    mrb_state *mrb = ctx->mrb;
    if (!mrb_respond_to(mrb, object, pack_sym.draw_override)) {
        return 0;
    }
    mrb_funcall_argv(mrb, object, pack_sym.draw_override, 1, &ctx->ffi_draw);
    *ok = !scripthost_report_exception_once(mrb);
    return 1;
}
