// ZIF::Geometry's collision queries, native so that games can test hundreds of rects a
// frame: coordinates are read once into 32-bit floats and no script object is made
// except the answer. Each query is both a module function and an instance method.
//
// Script code may run while coordinates are read (an object's x, a Hash default), and
// may raise: nothing here holds memory across those calls that the VM would not free.
#include "bindings/ffi.h"

#include <mruby/array.h>
#include <mruby/class.h>
#include <mruby/error.h>
#include <mruby/hash.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include <cfloat>
#include <cmath>

#include "core/quadtree.h"

namespace {
struct Rect {
    float x, y, w, h, anchor_x, anchor_y;
};

// x, y, w, h, anchor_x, anchor_y of a Hash, gathered in one pass over its entries.
enum { FIELD_X, FIELD_Y, FIELD_W, FIELD_H, FIELD_ANCHOR_X, FIELD_ANCHOR_Y, FIELD_COUNT };
struct HashRect {
    mrb_value values[FIELD_COUNT];
};

struct GeometrySyms {
    mrb_sym x, y, w, h, anchor_x, anchor_y, respond_to, to_s;
    mrb_sym bounding_box, rects, top_left, top_right, bottom_left, bottom_right;
};
GeometrySyms sym;

const float DEFAULT_TOLERANCE = 0.1f;
// A small Hash is read in one pass over its entries: a lookup per key would scan them
// all once for every key, the missing anchors included.
const mrb_int SMALL_HASH = 16;
} // namespace

static mrb_value geometry_intersect_rect(mrb_state *mrb, mrb_value self);
static mrb_value geometry_intersect_rect_self(mrb_state *mrb, mrb_value self);
static mrb_value geometry_find_intersect_rect(mrb_state *mrb, mrb_value self);
static mrb_value geometry_find_all_intersect_rect(mrb_state *mrb, mrb_value self);
static mrb_value geometry_find_intersect_rect_quad_tree(mrb_state *mrb, mrb_value self);
static mrb_value geometry_find_collisions(mrb_state *mrb, mrb_value self);
static mrb_value find_in_rects(mrb_state *mrb, int all);
static mrb_value answer_intersects(mrb_state *mrb, mrb_value one, mrb_value two, mrb_value tolerance);
static int intersects(const Rect &one, const Rect &two, float tolerance);
static void read_rect_or_raise(mrb_state *mrb, mrb_value rect, mrb_value one, mrb_value two, Rect *out);
static int read_rect(mrb_state *mrb, mrb_value rect, Rect *out);
static void hash_rect(mrb_state *mrb, mrb_value hash, HashRect *out);
static int hash_rect_entry(mrb_state *mrb, mrb_value key, mrb_value value, void *data);
static mrb_value field(mrb_state *mrb, mrb_value object, mrb_sym name);
static int number(mrb_value value, float *out);
static float tolerance_of(mrb_value value);
static QuadTreeBox collision_box(mrb_state *mrb, mrb_value object);
static float collision_coordinate(mrb_state *mrb, mrb_value object, mrb_sym name);
[[noreturn]] static void raise_invalid(mrb_state *mrb, mrb_value one, mrb_value two);

void ffi_init_geometry(ScriptHost *ctx)
{
    mrb_state *mrb = ctx->mrb;
    // The library reopens both modules when it loads (after this, or, in unit tests of
    // other natives, not at all).
    RClass *geometry = mrb_define_module_under(mrb, mrb_define_module(mrb, "ZIF"), "Geometry");
    sym = {mrb_intern_lit(mrb, "x"), mrb_intern_lit(mrb, "y"), mrb_intern_lit(mrb, "w"), mrb_intern_lit(mrb, "h"),
           mrb_intern_lit(mrb, "anchor_x"), mrb_intern_lit(mrb, "anchor_y"), mrb_intern_lit(mrb, "respond_to?"),
           mrb_intern_lit(mrb, "to_s"), mrb_intern_lit(mrb, "bounding_box"), mrb_intern_lit(mrb, "rects"),
           mrb_intern_lit(mrb, "top_left"), mrb_intern_lit(mrb, "top_right"), mrb_intern_lit(mrb, "bottom_left"),
           mrb_intern_lit(mrb, "bottom_right")};
    static const FfiMethodDef shared[] = {
        {"find_intersect_rect", geometry_find_intersect_rect, MRB_ARGS_ARG(2, 1)},
        {"find_all_intersect_rect", geometry_find_all_intersect_rect, MRB_ARGS_ARG(2, 1)},
        {"find_intersect_rect_quad_tree", geometry_find_intersect_rect_quad_tree, MRB_ARGS_ARG(2, 1)},
        {"find_collisions", geometry_find_collisions, MRB_ARGS_REQ(1)},
    };
    static const FfiMethodDef module_only[] = {{"intersect_rect?", geometry_intersect_rect, MRB_ARGS_ARG(2, 1)}};
    static const FfiMethodDef instance_only[] = {{"intersect_rect?", geometry_intersect_rect_self, MRB_ARGS_ARG(1, 1)}};
    RClass *singleton = mrb_class_ptr(mrb_singleton_class(mrb, mrb_obj_value(geometry)));
    ffi_define_methods(mrb, singleton, shared, 4);
    ffi_define_methods(mrb, geometry, shared, 4);
    ffi_define_methods(mrb, singleton, module_only, 1);
    ffi_define_methods(mrb, geometry, instance_only, 1);
}

static mrb_value geometry_intersect_rect(mrb_state *mrb, mrb_value self)
{
    mrb_value one, two, tolerance = mrb_nil_value();
    mrb_get_args(mrb, "oo|o", &one, &two, &tolerance);
    return answer_intersects(mrb, one, two, tolerance);
}

static mrb_value geometry_intersect_rect_self(mrb_state *mrb, mrb_value self)
{
    mrb_value two, tolerance = mrb_nil_value();
    mrb_get_args(mrb, "o|o", &two, &tolerance);
    return answer_intersects(mrb, self, two, tolerance);
}

static mrb_value geometry_find_intersect_rect(mrb_state *mrb, mrb_value self)
{
    return find_in_rects(mrb, 0);
}

static mrb_value geometry_find_all_intersect_rect(mrb_state *mrb, mrb_value self)
{
    return find_in_rects(mrb, 1);
}

// Depth first through the script quad tree: a node whose box misses the rect is passed
// over; otherwise its own rects in order, then top_left, top_right, bottom_left,
// bottom_right. The pending nodes are held in a script Array, and each node is visited
// once (by identity), so a hand-made tree that shares or loops its nodes still ends.
static mrb_value geometry_find_intersect_rect_quad_tree(mrb_state *mrb, mrb_value self)
{
    mrb_value rect, root, tolerance_value = mrb_nil_value();
    mrb_get_args(mrb, "oo|o", &rect, &root, &tolerance_value);
    if (mrb_nil_p(rect)) {
        return mrb_nil_value();
    }
    const float tolerance = tolerance_of(tolerance_value);
    Rect target;
    read_rect_or_raise(mrb, rect, rect, rect, &target);
    const mrb_value pending = mrb_ary_new(mrb);
    const mrb_value visited = mrb_hash_new(mrb);
    mrb_ary_push(mrb, pending, root);
    const int arena = mrb_gc_arena_save(mrb);
    while (RARRAY_LEN(pending) > 0) {
        mrb_gc_arena_restore(mrb, arena);
        const mrb_value node = mrb_ary_pop(mrb, pending);
        if (!mrb_hash_p(node)) {
            continue;
        }
        const mrb_value id = mrb_int_value(mrb, mrb_obj_id(node));
        if (mrb_test(mrb_hash_fetch(mrb, visited, id, mrb_false_value()))) {
            continue;
        }
        mrb_hash_set(mrb, visited, id, mrb_true_value());
        const mrb_value box_value = mrb_hash_fetch(mrb, node, mrb_symbol_value(sym.bounding_box), mrb_nil_value());
        Rect box;
        read_rect_or_raise(mrb, box_value, box_value, rect, &box);
        if (!intersects(box, target, tolerance)) {
            continue;
        }
        const mrb_value rects = mrb_hash_fetch(mrb, node, mrb_symbol_value(sym.rects), mrb_nil_value());
        if (mrb_array_p(rects)) {
            for (mrb_int i = 0; i < RARRAY_LEN(rects); i++) {
                const mrb_value candidate = RARRAY_PTR(rects)[i];
                Rect other;
                read_rect_or_raise(mrb, candidate, rect, candidate, &other);
                if (intersects(target, other, tolerance)) {
                    return candidate;
                }
            }
        }
        const mrb_sym children[] = {sym.bottom_right, sym.bottom_left, sym.top_right, sym.top_left};
        for (mrb_sym child : children) {
            const mrb_value next = mrb_hash_fetch(mrb, node, mrb_symbol_value(child), mrb_nil_value());
            if (!mrb_nil_p(next)) {
                mrb_ary_push(mrb, pending, next);
            }
        }
    }
    return mrb_nil_value();
}

// Every element against every other through a tree built for this call. The elements
// are read through their methods; what is not a number counts as 0.
static mrb_value geometry_find_collisions(mrb_state *mrb, mrb_value self)
{
    mrb_value rects;
    mrb_get_args(mrb, "o", &rects);
    const mrb_value result = mrb_hash_new(mrb);
    if (mrb_nil_p(rects)) {
        return result;
    }
    if (!mrb_array_p(rects)) {
        mrb_raisef(mrb, E_TYPE_ERROR, "find_collisions needs an Array of rects, not %C", mrb_obj_class(mrb, rects));
    }
    // A snapshot, so that code run while reading cannot change what is read or answered.
    const mrb_value items = mrb_ary_new_from_values(mrb, RARRAY_LEN(rects), RARRAY_PTR(rects));
    const mrb_int count = RARRAY_LEN(items);
    if (count == 0) {
        return result;
    }
    if (count > INT32_MAX / 32) {
        mrb_raise(mrb, E_ARGUMENT_ERROR, "find_collisions was given too many rects");
    }
    const size_t bytes = (size_t)count * (sizeof(QuadTreeBox) + sizeof(uint64_t) + sizeof(int32_t));
    const mrb_value storage = mrb_str_new(mrb, nullptr, (mrb_int)bytes); // freed by the VM even if a read raises
    QuadTreeBox *boxes = (QuadTreeBox *)RSTRING_PTR(storage);
    uint64_t *identities = (uint64_t *)(boxes + count);
    int32_t *hits = (int32_t *)(identities + count);
    const int arena = mrb_gc_arena_save(mrb);
    for (mrb_int i = 0; i < count; i++) {
        const mrb_value item = RARRAY_PTR(items)[i];
        boxes[i] = collision_box(mrb, item);
        identities[i] = (uint64_t)mrb_obj_id(item);
        mrb_gc_arena_restore(mrb, arena);
    }
    if (!quadtree_find_collisions(boxes, identities, (int32_t)count, hits)) {
        mrb_exc_raise(mrb, mrb_obj_value(mrb->nomem_err));
    }
    for (mrb_int i = 0; i < count; i++) {
        if (hits[i] >= 0) {
            mrb_hash_set(mrb, result, RARRAY_PTR(items)[i], RARRAY_PTR(items)[hits[i]]);
            mrb_gc_arena_restore(mrb, arena);
        }
    }
    return result;
}

static mrb_value find_in_rects(mrb_state *mrb, int all)
{
    mrb_value rect, rects, tolerance_value = mrb_nil_value();
    mrb_get_args(mrb, "oo|o", &rect, &rects, &tolerance_value);
    if (mrb_nil_p(rect) || mrb_nil_p(rects)) {
        return mrb_nil_value();
    }
    if (!mrb_array_p(rects)) {
        mrb_raisef(mrb, E_TYPE_ERROR, "%s needs an Array of rects, not %C",
                   all ? "find_all_intersect_rect" : "find_intersect_rect", mrb_obj_class(mrb, rects));
    }
    const mrb_value found = all ? mrb_ary_new(mrb) : mrb_nil_value();
    if (RARRAY_LEN(rects) == 0) {
        return found;
    }
    const float tolerance = tolerance_of(tolerance_value);
    Rect target;
    read_rect_or_raise(mrb, rect, rect, rect, &target);
    const int arena = mrb_gc_arena_save(mrb);
    for (mrb_int i = 0; i < RARRAY_LEN(rects); i++) { // the length is read again: code run by a read may change it
        const mrb_value candidate = RARRAY_PTR(rects)[i];
        Rect other;
        read_rect_or_raise(mrb, candidate, rect, candidate, &other);
        mrb_gc_arena_restore(mrb, arena);
        if (intersects(target, other, tolerance)) {
            if (!all) {
                return candidate;
            }
            mrb_ary_push(mrb, found, candidate);
        }
    }
    return found;
}

static mrb_value answer_intersects(mrb_state *mrb, mrb_value one, mrb_value two, mrb_value tolerance)
{
    Rect a, b;
    read_rect_or_raise(mrb, one, one, two, &a);
    read_rect_or_raise(mrb, two, one, two, &b);
    return mrb_bool_value(intersects(a, b, tolerance_of(tolerance)));
}

// The overlap must exceed twice the tolerance on both axes; touching rects do not
// intersect unless the tolerance is 0.
static int intersects(const Rect &one, const Rect &two, float t)
{
    const float left1 = one.x - one.anchor_x * one.w, bottom1 = one.y - one.anchor_y * one.h;
    const float left2 = two.x - two.anchor_x * two.w, bottom2 = two.y - two.anchor_y * two.h;
    return left2 + t <= left1 + one.w - t && left1 + t <= left2 + two.w - t && bottom2 + t <= bottom1 + one.h - t &&
           bottom1 + t <= bottom2 + two.h - t;
}

static void read_rect_or_raise(mrb_state *mrb, mrb_value rect, mrb_value one, mrb_value two, Rect *out)
{
    if (!read_rect(mrb, rect, out)) {
        raise_invalid(mrb, one, two);
    }
}

// x, y, w and h must be numbers; anchors that are missing or not numbers count as 0.
static int read_rect(mrb_state *mrb, mrb_value rect, Rect *out)
{
    if (mrb_hash_p(rect)) {
        HashRect h;
        hash_rect(mrb, rect, &h);
        if (!number(h.values[FIELD_X], &out->x) || !number(h.values[FIELD_Y], &out->y) ||
            !number(h.values[FIELD_W], &out->w) || !number(h.values[FIELD_H], &out->h)) {
            return 0;
        }
        if (!number(h.values[FIELD_ANCHOR_X], &out->anchor_x)) {
            out->anchor_x = 0;
        }
        if (!number(h.values[FIELD_ANCHOR_Y], &out->anchor_y)) {
            out->anchor_y = 0;
        }
        return 1;
    }
    if (!number(field(mrb, rect, sym.x), &out->x) || !number(field(mrb, rect, sym.y), &out->y) ||
        !number(field(mrb, rect, sym.w), &out->w) || !number(field(mrb, rect, sym.h), &out->h)) {
        return 0;
    }
    if (!number(field(mrb, rect, sym.anchor_x), &out->anchor_x)) {
        out->anchor_x = 0;
    }
    if (!number(field(mrb, rect, sym.anchor_y), &out->anchor_y)) {
        out->anchor_y = 0;
    }
    return 1;
}

static void hash_rect(mrb_state *mrb, mrb_value hash, HashRect *out)
{
    if (mrb_hash_size(mrb, hash) > SMALL_HASH) {
        const mrb_sym names[FIELD_COUNT] = {sym.x, sym.y, sym.w, sym.h, sym.anchor_x, sym.anchor_y};
        for (int i = 0; i < FIELD_COUNT; i++) {
            out->values[i] = mrb_hash_fetch(mrb, hash, mrb_symbol_value(names[i]), mrb_nil_value());
        }
        return;
    }
    for (mrb_value &value : out->values) {
        value = mrb_nil_value();
    }
    mrb_hash_foreach(mrb, mrb_hash_ptr(hash), hash_rect_entry, out);
}

static int hash_rect_entry(mrb_state *mrb, mrb_value key, mrb_value value, void *data)
{
    if (!mrb_symbol_p(key)) {
        return 0;
    }
    const mrb_sym name = mrb_symbol(key);
    const int field = name == sym.x ? FIELD_X : name == sym.y ? FIELD_Y : name == sym.w ? FIELD_W
                    : name == sym.h ? FIELD_H : name == sym.anchor_x ? FIELD_ANCHOR_X
                    : name == sym.anchor_y ? FIELD_ANCHOR_Y : -1;
    if (field >= 0) {
        ((HashRect *)data)->values[field] = value;
    }
    return 0;
}

// An object's attribute by calling the method when the object answers it (respond_to?
// as a last resort, for objects that answer through method_missing).
static mrb_value field(mrb_state *mrb, mrb_value object, mrb_sym name)
{
    if (mrb_nil_p(object) || mrb_type(object) == MRB_TT_FALSE || mrb_type(object) == MRB_TT_TRUE) {
        return mrb_nil_value();
    }
    if (!mrb_respond_to(mrb, object, name)) {
        const mrb_value asked = mrb_symbol_value(name);
        if (!mrb_test(mrb_funcall_argv(mrb, object, sym.respond_to, 1, &asked))) {
            return mrb_nil_value();
        }
    }
    return mrb_funcall_argv(mrb, object, name, 0, nullptr);
}

// Integers and Floats only; a Float beyond single precision's range is held at its edge.
static int number(mrb_value value, float *out)
{
    if (mrb_integer_p(value)) {
        *out = (float)mrb_integer(value);
        return 1;
    }
    if (mrb_float_p(value)) {
        const double d = mrb_float(value);
        *out = std::isnan(d) ? NAN : (float)SDL_clamp(d, -(double)FLT_MAX, (double)FLT_MAX);
        return 1;
    }
    return 0;
}

static float tolerance_of(mrb_value value)
{
    float tolerance;
    return number(value, &tolerance) ? tolerance : DEFAULT_TOLERANCE;
}

// A Hash's own numeric keys are read directly (what its reader methods answer); any
// other value goes through the method, as for every other object.
static QuadTreeBox collision_box(mrb_state *mrb, mrb_value object)
{
    if (mrb_hash_p(object)) {
        HashRect h;
        hash_rect(mrb, object, &h);
        QuadTreeBox box;
        float *coordinates[] = {&box.x, &box.y, &box.w, &box.h};
        const mrb_sym names[] = {sym.x, sym.y, sym.w, sym.h};
        for (int i = 0; i < 4; i++) {
            if (!number(h.values[i], coordinates[i])) {
                *coordinates[i] = collision_coordinate(mrb, object, names[i]);
            }
        }
        return box;
    }
    return {collision_coordinate(mrb, object, sym.x), collision_coordinate(mrb, object, sym.y),
            collision_coordinate(mrb, object, sym.w), collision_coordinate(mrb, object, sym.h)};
}

static float collision_coordinate(mrb_state *mrb, mrb_value object, mrb_sym name)
{
    float value;
    return number(mrb_funcall_argv(mrb, object, name, 0, nullptr), &value) ? value : 0.0f;
}

static void raise_invalid(mrb_state *mrb, mrb_value one, mrb_value two)
{
    mrb_value message = mrb_str_new_lit(mrb, "* ERROR: ~Geometry::intersect_rect~\nI was given arguments that look invalid.\n** rect_one:\n");
    mrb_str_concat(mrb, message, mrb_funcall_argv(mrb, one, sym.to_s, 0, nullptr));
    mrb_str_cat_lit(mrb, message, "\n** rect_two:\n");
    mrb_str_concat(mrb, message, mrb_funcall_argv(mrb, two, sym.to_s, 0, nullptr));
    mrb_str_cat_lit(mrb, message, "\n** NOTE:\n~intersect_rect?~ must be given two objects that ~respond_to?~ ~:x~, "
                                  "~:y~, ~:w~, and ~:h~ all of which must return ~Numeric~ values.");
    mrb_exc_raise(mrb, mrb_exc_new_str(mrb, E_ARGUMENT_ERROR, message));
}
