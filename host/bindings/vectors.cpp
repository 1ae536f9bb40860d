// MatrixFunctions: vectors and matrices are Hashes of the library's classes Vec2..Mat4;
// their arithmetic is done here in single precision. Values are read into a small C
// record, combined, and written back as new objects of the same class.
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/class.h>
#include <mruby/hash.h>

#include <cmath>

#include "bindings/ffi.h"

// The order matters: kind_of, class_of_kind and size_of_kind index by it. Subtracting LINEAR_MAT2
// - LINEAR_VEC2 (3) turns each matrix kind into its row vector kind, e.g. LINEAR_MAT3 (5) into
// LINEAR_VEC3 (2).
enum LinearKind { LINEAR_NONE, LINEAR_VEC2, LINEAR_VEC3, LINEAR_VEC4, LINEAR_MAT2, LINEAR_MAT3, LINEAR_MAT4 };

// A vector keeps its components in m[0]; a matrix keeps row r in m[r].
struct Linear {
    // LINEAR_NONE after a failed read_linear, in which case size and m are not filled.
    LinearKind kind;
    // 2, 3 or 4: the component count of a vector, or the rows and the columns of a square matrix.
    int size;
    // Only m[0][0..size) is filled for a vector and m[0..size)[0..size) for a matrix. Entries
    // beyond size are never written by read_linear.
    float m[4][4];
};

// Component keys, interned when the natives are registered (one VM per process).
static mrb_sym component_keys[4];

static mrb_value matrix_vec2(mrb_state *mrb, mrb_value self);
static mrb_value matrix_vec3(mrb_state *mrb, mrb_value self);
static mrb_value matrix_vec4(mrb_state *mrb, mrb_value self);
static mrb_value matrix_mat2(mrb_state *mrb, mrb_value self);
static mrb_value matrix_mat3(mrb_state *mrb, mrb_value self);
static mrb_value matrix_mat4(mrb_state *mrb, mrb_value self);
static mrb_value matrix_add(mrb_state *mrb, mrb_value self);
static mrb_value matrix_mul(mrb_state *mrb, mrb_value self);
static mrb_value matrix_dot(mrb_state *mrb, mrb_value self);
static mrb_value matrix_cross(mrb_state *mrb, mrb_value self);
static mrb_value matrix_normalize(mrb_state *mrb, mrb_value self);
static mrb_value matrix_normalize_bang(mrb_state *mrb, mrb_value self);
static mrb_value matrix_distance(mrb_state *mrb, mrb_value self);
static mrb_value matrix_determinant(mrb_state *mrb, mrb_value self);
static mrb_value matrix_inverse(mrb_state *mrb, mrb_value self);
static mrb_value matrix_transpose(mrb_state *mrb, mrb_value self);
static mrb_value construct(mrb_state *mrb, LinearKind kind, const char *name);
static LinearKind kind_of(mrb_state *mrb, mrb_value value);
static RClass *class_of_kind(mrb_state *mrb, LinearKind kind);
static int size_of_kind(LinearKind kind);
static int is_vector(LinearKind kind);
static int is_number(mrb_value value);
static float component(mrb_value value);
static int read_linear(mrb_state *mrb, mrb_value value, Linear *out);
static void read_vector(mrb_state *mrb, mrb_value value, int size, float *out);
static mrb_value new_instance(mrb_state *mrb, RClass *klass, int capacity);
static mrb_value new_vector(mrb_state *mrb, LinearKind kind, const float *components);
static mrb_value new_linear(mrb_state *mrb, const Linear *value);
static void add_linear(Linear *a, const Linear *b);
static int multiply(Linear *a, const Linear *b);
static int normalized(mrb_state *mrb, mrb_value v, Linear *out);
static float dot_of(const float *a, const float *b, int size);
static float determinant_of(const float m[4][4], int size);

// Interns the component keys before registering anything, since every function below reads
// component_keys. It must run after the script library has defined MatrixFunctions and before any
// of its functions is called.
void ffi_init_matrix(ScriptHost *ctx)
{
    mrb_state *mrb = ctx->mrb;
    static const char *const names[4] = {"x", "y", "z", "w"};
    for (int i = 0; i < 4; i++) {
        component_keys[i] = mrb_intern_cstr(mrb, names[i]);
    }
    // The constructors and the folding functions take any number of arguments and check them
    // themselves. The rest declare a fixed count and read it with "o" or "oo".
    static const struct {
        const char *name;
        mrb_func_t fn;
        mrb_aspec aspec;
    } functions[] = {
        {"vec2", matrix_vec2, MRB_ARGS_ANY()},   {"mat2", matrix_mat2, MRB_ARGS_ANY()},
        {"vec3", matrix_vec3, MRB_ARGS_ANY()},   {"mat3", matrix_mat3, MRB_ARGS_ANY()},
        {"vec4", matrix_vec4, MRB_ARGS_ANY()},   {"mat4", matrix_mat4, MRB_ARGS_ANY()},
        {"mul", matrix_mul, MRB_ARGS_ANY()},     {"add", matrix_add, MRB_ARGS_ANY()},
        {"dot", matrix_dot, MRB_ARGS_ANY()},     {"cross", matrix_cross, MRB_ARGS_ANY()},
        {"normalize", matrix_normalize, MRB_ARGS_REQ(1)},
        {"normalize!", matrix_normalize_bang, MRB_ARGS_REQ(1)},
        {"determinant", matrix_determinant, MRB_ARGS_REQ(1)},
        {"inverse", matrix_inverse, MRB_ARGS_REQ(1)},
        {"transpose", matrix_transpose, MRB_ARGS_REQ(1)},
        {"distance", matrix_distance, MRB_ARGS_REQ(2)},
    };
    RClass *module = mrb_module_get(mrb, "MatrixFunctions"); // defined by the script library; a type error otherwise
    for (const auto &function : functions) {
        // Each definition gets its own arena window, so objects made while defining do not pile up
        // in the GC arena.
        const int arena = mrb_gc_arena_save(mrb);
        mrb_define_module_function(mrb, module, function.name, function.fn, function.aspec);
        mrb_gc_arena_restore(mrb, arena);
    }
}

// Each constructor passes its own name, which is used only in the argument-count error message.
static mrb_value matrix_vec2(mrb_state *mrb, mrb_value self)
{
    return construct(mrb, LINEAR_VEC2, "vec2");
}

static mrb_value matrix_vec3(mrb_state *mrb, mrb_value self)
{
    return construct(mrb, LINEAR_VEC3, "vec3");
}

static mrb_value matrix_vec4(mrb_state *mrb, mrb_value self)
{
    return construct(mrb, LINEAR_VEC4, "vec4");
}

static mrb_value matrix_mat2(mrb_state *mrb, mrb_value self)
{
    return construct(mrb, LINEAR_MAT2, "mat2");
}

static mrb_value matrix_mat3(mrb_state *mrb, mrb_value self)
{
    return construct(mrb, LINEAR_MAT3, "mat3");
}

static mrb_value matrix_mat4(mrb_state *mrb, mrb_value self)
{
    return construct(mrb, LINEAR_MAT4, "mat4");
}

// Nil arguments are skipped; the first one is the sum as it is (not copied).
static mrb_value matrix_add(mrb_state *mrb, mrb_value self)
{
    const mrb_value *argv;
    mrb_int argc;
    mrb_get_args(mrb, "*!", &argv, &argc);
    // Trace: add(1, nil, 2.5) sets first to 1 and number to 1.0, then adds 2.5 and answers Float
    // 3.5. add(v) answers v itself, and add() or add(nil) answers nil.
    mrb_value first = mrb_nil_value();
    Linear sum = {};
    float number = 0;
    int combined = 0;
    for (mrb_int i = 0; i < argc; i++) {
        if (mrb_nil_p(argv[i])) {
            continue;
        }
        if (mrb_nil_p(first)) {
            first = argv[i];
            if (is_number(first)) {
                number = component(first);
            } else if (!read_linear(mrb, first, &sum)) {
                // A first argument that is neither a number nor a known vector or matrix leaves
                // sum at LINEAR_NONE, so any later non-nil argument makes the whole call nil.
                sum.kind = LINEAR_NONE;
            }
            continue;
        }
        Linear b = {};
        // Numbers add only to numbers, and linear values only to the same kind. add(2, v) and
        // add(v, 2) both answer nil, because sum.kind stays LINEAR_NONE when the first argument is
        // a number.
        if (is_number(first) && is_number(argv[i])) {
            number += component(argv[i]);
        } else if (sum.kind != LINEAR_NONE && read_linear(mrb, argv[i], &b) && b.kind == sum.kind) {
            add_linear(&sum, &b);
        } else {
            return mrb_nil_value();
        }
        combined = 1;
    }
    if (!combined) {
        return first;
    }
    // With more than one operand the answer is always new: either a Float, or a fresh object whose
    // components are all Floats.
    return is_number(first) ? mrb_float_value(mrb, number) : new_linear(mrb, &sum);
}

// Folded left to right; a nil anywhere, or a pair that does not combine, answers nil.
static mrb_value matrix_mul(mrb_state *mrb, mrb_value self)
{
    const mrb_value *argv;
    mrb_int argc;
    mrb_get_args(mrb, "*!", &argv, &argc);
    // Unlike add, nil is not skipped. mul(nil, v) answers nil here, and mul(v, nil) answers nil
    // below because read_linear fails on nil.
    if (argc == 0 || mrb_nil_p(argv[0])) {
        return mrb_nil_value();
    }
    Linear product = {};
    const int numeric = is_number(argv[0]);
    float number = numeric ? component(argv[0]) : 0;
    if (!numeric && !read_linear(mrb, argv[0], &product)) {
        return mrb_nil_value();
    }
    for (mrb_int i = 1; i < argc; i++) {
        Linear b = {};
        if (numeric && is_number(argv[i])) {
            number *= component(argv[i]);
        } else if (numeric || !read_linear(mrb, argv[i], &b) || !multiply(&product, &b)) {
            return mrb_nil_value();
        }
    }
    if (numeric) {
        // A lone number is returned unchanged, so an Integer stays an Integer. A lone vector or
        // matrix still comes back as a new copy with Float components.
        return argc == 1 ? argv[0] : mrb_float_value(mrb, number);
    }
    return new_linear(mrb, &product);
}

static mrb_value matrix_dot(mrb_state *mrb, mrb_value self)
{
    const mrb_value *argv;
    mrb_int argc;
    mrb_get_args(mrb, "*!", &argv, &argc);
    mrb_value pair[2];
    int found = 0;
    // Only the first two non-nil arguments count and later ones are ignored. A single non-nil
    // argument is returned unchanged.
    for (mrb_int i = 0; i < argc && found < 2; i++) {
        if (!mrb_nil_p(argv[i])) {
            pair[found++] = argv[i];
        }
    }
    if (found < 2) {
        return found ? pair[0] : mrb_nil_value();
    }
    Linear a, b;
    if (!read_linear(mrb, pair[0], &a) || !read_linear(mrb, pair[1], &b) || a.kind != b.kind || !is_vector(a.kind)) {
        return mrb_nil_value();
    }
    // For example, vec2(1, 2) with vec2(3, 4) gives 1·3 + 2·4 = 11.0.
    return mrb_float_value(mrb, dot_of(a.m[0], b.m[0], a.size));
}

static mrb_value matrix_cross(mrb_state *mrb, mrb_value self)
{
    const mrb_value *argv;
    mrb_int argc;
    mrb_get_args(mrb, "*!", &argv, &argc);
    mrb_value first = mrb_nil_value();
    Linear a = {};
    int combined = 0;
    for (mrb_int i = 0; i < argc; i++) {
        if (mrb_nil_p(argv[i])) {
            continue;
        }
        if (mrb_nil_p(first)) {
            first = argv[i];
            continue;
        }
        Linear b;
        // The first operand is read only when a second one arrives, so a single argument is
        // returned as is. After that, a holds the running result and the fold goes left to right:
        // cross(a, b, c) is (a × b) × c. Only Vec3 operands combine.
        if ((!combined && (!read_linear(mrb, first, &a) || a.kind != LINEAR_VEC3)) || !read_linear(mrb, argv[i], &b) ||
            b.kind != LINEAR_VEC3) {
            return mrb_nil_value();
        }
        const float *u = a.m[0], *v = b.m[0];
        // The 3D cross product: (1,0,0) × (0,1,0) gives (0,0,1).
        const float crossed[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        SDL_memcpy(a.m[0], crossed, sizeof(crossed));
        combined = 1;
    }
    return combined ? new_linear(mrb, &a) : first;
}

static mrb_value matrix_normalize(mrb_state *mrb, mrb_value self)
{
    mrb_value v;
    mrb_get_args(mrb, "o", &v);
    Linear a;
    // Leaves v untouched and answers a new object of v's class.
    return normalized(mrb, v, &a) ? new_linear(mrb, &a) : mrb_nil_value();
}

static mrb_value matrix_normalize_bang(mrb_state *mrb, mrb_value self)
{
    mrb_value v;
    mrb_get_args(mrb, "o", &v);
    Linear a;
    if (!normalized(mrb, v, &a)) {
        return mrb_nil_value();
    }
    // Writes the Float components back into v itself under the x, y, z, w keys up to its size.
    // Callers holding v therefore see the change, and the return value is v.
    for (int i = 0; i < a.size; i++) {
        mrb_hash_set(mrb, v, mrb_symbol_value(component_keys[i]), mrb_float_value(mrb, a.m[0][i]));
    }
    return v;
}

static mrb_value matrix_distance(mrb_state *mrb, mrb_value self)
{
    mrb_value first, second;
    mrb_get_args(mrb, "oo", &first, &second);
    Linear a, b;
    // Both arguments must be vectors of the same kind. For example, vec2(0, 0) and vec2(3, 4) give
    // sqrt(9 + 16) = 5.0.
    if (!read_linear(mrb, first, &a) || !read_linear(mrb, second, &b) || a.kind != b.kind || !is_vector(a.kind)) {
        return mrb_nil_value();
    }
    float sum = 0;
    for (int i = 0; i < a.size; i++) {
        const float d = a.m[0][i] - b.m[0][i];
        sum += d * d;
    }
    return mrb_float_value(mrb, std::sqrt(sum));
}

static mrb_value matrix_determinant(mrb_state *mrb, mrb_value self)
{
    mrb_value m;
    mrb_get_args(mrb, "o", &m);
    Linear a;
    // A vector or a non-matrix answers 0.0 rather than nil.
    if (!read_linear(mrb, m, &a) || is_vector(a.kind)) {
        return mrb_float_value(mrb, 0.0);
    }
    return mrb_float_value(mrb, determinant_of(a.m, a.size));
}

static mrb_value matrix_inverse(mrb_state *mrb, mrb_value self)
{
    mrb_value m;
    mrb_get_args(mrb, "o", &m);
    const LinearKind kind = kind_of(mrb, m);
    // This is checked on the kind alone, before any components are read, so a Mat3 or Mat4 raises
    // whatever its contents.
    if (kind == LINEAR_MAT3 || kind == LINEAR_MAT4) {
        mrb_raisef(mrb, E_ARGUMENT_ERROR, "~inverse~ for ~%s~ not implemented yet.", kind == LINEAR_MAT3 ? "mat3" : "mat4");
    }
    Linear a;
    if (kind != LINEAR_MAT2 || !read_linear(mrb, m, &a)) {
        return mrb_nil_value();
    }
    const float d = determinant_of(a.m, 2);
    // A singular matrix answers nil. For example, rows (1,2),(3,4) give d = -2 and the inverse
    // rows (-2, 1),(1.5, -0.5).
    if (d == 0) {
        return mrb_nil_value();
    }
    const float m00 = a.m[0][0], m01 = a.m[0][1], m10 = a.m[1][0], m11 = a.m[1][1];
    a.m[0][0] = m11 / d;
    a.m[0][1] = -m01 / d;
    a.m[1][0] = -m10 / d;
    a.m[1][1] = m00 / d;
    return new_linear(mrb, &a);
}

// Any square matrix; the answer has the same class.
static mrb_value matrix_transpose(mrb_state *mrb, mrb_value self)
{
    mrb_value m;
    mrb_get_args(mrb, "o", &m);
    Linear a;
    if (!read_linear(mrb, m, &a) || is_vector(a.kind)) {
        return mrb_nil_value();
    }
    // Starting from a copy keeps the kind and size, so new_linear gives the answer the input's
    // class.
    Linear t = a;
    for (int r = 0; r < a.size; r++) {
        for (int c = 0; c < a.size; c++) {
            t.m[r][c] = a.m[c][r];
        }
    }
    return new_linear(mrb, &t);
}

// The components are stored as given; a matrix's rows are new vectors.
static mrb_value construct(mrb_state *mrb, LinearKind kind, const char *name)
{
    const mrb_value *argv;
    mrb_int argc;
    mrb_get_args(mrb, "*!", &argv, &argc);
    const int size = size_of_kind(kind);
    const int count = is_vector(kind) ? size : size * size;
    // The count must be exact: vec3 needs 3 arguments, and mat3 needs 9 given row by row.
    if (argc != count) {
        mrb_raisef(mrb, E_ARGUMENT_ERROR, "~%s~ must be given %d arguments.", name, count);
    }
    RClass *klass = class_of_kind(mrb, kind);
    if (is_vector(kind)) {
        const mrb_value vector = new_instance(mrb, klass, size);
        for (int i = 0; i < size; i++) {
            mrb_hash_set(mrb, vector, mrb_symbol_value(component_keys[i]), argv[i]);
        }
        return vector;
    }
    // The row class comes from the enum order, so a Mat4 gets Vec4 rows.
    RClass *row_class = class_of_kind(mrb, (LinearKind)(kind - (LINEAR_MAT2 - LINEAR_VEC2)));
    const mrb_value matrix = new_instance(mrb, klass, size);
    for (int r = 0; r < size; r++) {
        const mrb_value row = new_instance(mrb, row_class, size);
        for (int c = 0; c < size; c++) {
            mrb_hash_set(mrb, row, mrb_symbol_value(component_keys[c]), argv[r * size + c]);
        }
        // Rows are stored under Integer keys 0 to size-1, which is where read_linear fetches them.
        mrb_hash_set(mrb, matrix, mrb_fixnum_value(r), row);
    }
    return matrix;
}

// Instances of a subclass count as their library class.
static LinearKind kind_of(mrb_state *mrb, mrb_value value)
{
    if (!mrb_hash_p(value)) {
        return LINEAR_NONE;
    }
    const ScriptHost *ctx = scripthost_of(mrb);
    RClass *const classes[] = {ctx->vec2_class, ctx->vec3_class, ctx->vec4_class,
                               ctx->mat2_class, ctx->mat3_class, ctx->mat4_class};
    // Walks up the superclass chain and stops at Hash, so a subclass of Vec3 reads as LINEAR_VEC3.
    // The classes array follows the enum order after LINEAR_NONE.
    for (RClass *c = mrb_obj_class(mrb, value); c && c != mrb->hash_class; c = c->super) {
        for (int i = 0; i < 6; i++) {
            if (c == classes[i]) {
                return (LinearKind)(LINEAR_VEC2 + i);
            }
        }
    }
    return LINEAR_NONE;
}

static RClass *class_of_kind(mrb_state *mrb, LinearKind kind)
{
    const ScriptHost *ctx = scripthost_of(mrb);
    RClass *const classes[] = {nullptr, ctx->vec2_class, ctx->vec3_class, ctx->vec4_class,
                               ctx->mat2_class, ctx->mat3_class, ctx->mat4_class};
    // Index 0 (LINEAR_NONE) and any class pointer left null fall back to plain Hash.
    return classes[kind] ? classes[kind] : mrb->hash_class;
}

static int size_of_kind(LinearKind kind)
{
    // Indexed by LinearKind, so this table must follow the enum order.
    static const int sizes[] = {0, 2, 3, 4, 2, 3, 4};
    return sizes[kind];
}

static int is_vector(LinearKind kind)
{
    return kind >= LINEAR_VEC2 && kind <= LINEAR_VEC4;
}

static int is_number(mrb_value value)
{
    return mrb_integer_p(value) || mrb_float_p(value);
}

// Anything but an Integer or Float counts as 0.
static float component(mrb_value value)
{
    if (mrb_integer_p(value)) {
        return (float)mrb_integer(value);
    }
    if (mrb_float_p(value)) {
        return (float)mrb_float(value);
    }
    return 0.0f;
}

static int read_linear(mrb_state *mrb, mrb_value value, Linear *out)
{
    out->kind = kind_of(mrb, value);
    if (out->kind == LINEAR_NONE) {
        return 0;
    }
    out->size = size_of_kind(out->kind);
    if (is_vector(out->kind)) {
        read_vector(mrb, value, out->size, out->m[0]);
        return 1;
    }
    for (int r = 0; r < out->size; r++) {
        // Rows come from Integer keys 0..size-1. A matrix with a missing row still reads
        // successfully.
        read_vector(mrb, mrb_hash_fetch(mrb, value, mrb_fixnum_value(r), mrb_nil_value()), out->size, out->m[r]);
    }
    return 1;
}

// A row that is not a Hash reads as zeros, like any missing component.
static void read_vector(mrb_state *mrb, mrb_value value, int size, float *out)
{
    for (int i = 0; i < size; i++) {
        out[i] = mrb_hash_p(value)
                     ? component(mrb_hash_fetch(mrb, value, mrb_symbol_value(component_keys[i]), mrb_nil_value()))
                     : 0.0f;
    }
}

// A Hash whose class is the library's subclass; Hash#initialize has nothing to add.
static mrb_value new_instance(mrb_state *mrb, RClass *klass, int capacity)
{
    const mrb_value hash = mrb_hash_new_capa(mrb, capacity);
    // The class pointer is swapped on the fresh Hash, so no Ruby-level new or initialize runs.
    mrb_basic_ptr(hash)->c = klass;
    return hash;
}

static mrb_value new_vector(mrb_state *mrb, LinearKind kind, const float *components)
{
    const int size = size_of_kind(kind);
    const mrb_value vector = new_instance(mrb, class_of_kind(mrb, kind), size);
    for (int i = 0; i < size; i++) {
        // Every component becomes a Float, whatever type the inputs had.
        mrb_hash_set(mrb, vector, mrb_symbol_value(component_keys[i]), mrb_float_value(mrb, components[i]));
    }
    return vector;
}

static mrb_value new_linear(mrb_state *mrb, const Linear *value)
{
    if (is_vector(value->kind)) {
        return new_vector(mrb, value->kind, value->m[0]);
    }
    // Each row becomes a new vector of the matching row kind, found through the enum offset.
    const LinearKind row_kind = (LinearKind)(value->kind - (LINEAR_MAT2 - LINEAR_VEC2));
    const mrb_value matrix = new_instance(mrb, class_of_kind(mrb, value->kind), value->size);
    for (int r = 0; r < value->size; r++) {
        mrb_hash_set(mrb, matrix, mrb_fixnum_value(r), new_vector(mrb, row_kind, value->m[r]));
    }
    return matrix;
}

static void add_linear(Linear *a, const Linear *b)
{
    // A vector has a single row. Callers have already checked that both kinds match, so the sizes
    // agree.
    const int rows = is_vector(a->kind) ? 1 : a->size;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < a->size; c++) {
            a->m[r][c] += b->m[r][c];
        }
    }
}

// a becomes a·b where the pair combines: a vector and then a matrix of its size (the
// matrix applied to the column vector), two vectors (component-wise), two matrices (for
// 2×2 a·b; for 3×3 and 4×4 b·a, so that the product applies a first, then b).
static int multiply(Linear *a, const Linear *b)
{
    // Sizes must agree, so a Vec2 with a Mat3 fails. A matrix followed by a vector is rejected
    // further down.
    if (a->size != b->size) {
        return 0;
    }
    const int n = a->size;
    if (is_vector(a->kind) && is_vector(b->kind)) {
        for (int i = 0; i < n; i++) {
            // Component-wise: (1,2,3) times (4,5,6) gives (4,10,18).
            a->m[0][i] *= b->m[0][i];
        }
        return 1;
    }
    if (is_vector(a->kind)) {
        float v[4];
        for (int r = 0; r < n; r++) {
            // Row r of the matrix is dotted with the vector. For example, rows (1,2),(3,4) applied
            // to (5,6) give (17, 39).
            v[r] = dot_of(b->m[r], a->m[0], n);
        }
        SDL_memcpy(a->m[0], v, sizeof(v));
        return 1;
    }
    if (is_vector(b->kind)) {
        return 0;
    }
    // Both are matrices of equal size, so they are the same kind. A Mat2 keeps a·b, while larger
    // matrices swap to b·a.
    const Linear *left = a->kind == LINEAR_MAT2 ? a : b;
    const Linear *right = a->kind == LINEAR_MAT2 ? b : a;
    // The product goes into a zeroed buffer rather than into a itself, because a is still being
    // read while the product is formed.
    float product[4][4] = {};
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            for (int k = 0; k < n; k++) {
                product[i][j] += left->m[i][k] * right->m[k][j];
            }
        }
    }
    SDL_memcpy(a->m, product, sizeof(product));
    return 1;
}

// Each component divided by the length; a zero vector stays zero. 0 for a non-vector.
static int normalized(mrb_state *mrb, mrb_value v, Linear *out)
{
    if (!read_linear(mrb, v, out) || !is_vector(out->kind)) {
        return 0;
    }
    // The length is the square root of the vector dotted with itself. For example, (3, 4) has
    // length 5 and becomes (0.6, 0.8).
    const float length = std::sqrt(dot_of(out->m[0], out->m[0], out->size));
    for (int i = 0; i < out->size; i++) {
        out->m[0][i] = length > 0 ? out->m[0][i] / length : 0.0f;
    }
    return 1;
}

static float dot_of(const float *a, const float *b, int size)
{
    float sum = 0;
    for (int i = 0; i < size; i++) {
        sum += a[i] * b[i];
    }
    return sum;
}

// Cofactor expansion along row 0.
static float determinant_of(const float m[4][4], int size)
{
    // This is the base case; 3×3 and 4×4 matrices recurse down to it.
    if (size == 2) {
        return m[0][0] * m[1][1] - m[0][1] * m[1][0];
    }
    float sum = 0, sign = 1;
    for (int column = 0; column < size; column++) {
        float minor[4][4] = {};
        for (int r = 1; r < size; r++) {
            // k counts the columns kept and packs the minor to the left, so row r of m lands in
            // row r-1 of the minor.
            for (int c = 0, k = 0; c < size; c++) {
                if (c != column) {
                    minor[r - 1][k++] = m[r][c];
                }
            }
        }
        sum += sign * m[0][column] * determinant_of(minor, size - 1);
        // The signs alternate +, -, +, - along row 0. For a 3×3 identity only column 0
        // contributes: 1 · det(I2) = 1.
        sign = -sign;
    }
    return sum;
}
