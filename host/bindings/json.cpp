// FFI::Misc#parse_json and #parse_json_file: cJSON's tree converted into script values.
#include "bindings/json.h"

#include <cjson/cJSON.h>
#include <mruby/array.h>
#include <mruby/error.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <cmath>
#include <cstdio>

#include "bindings/ffi.h"
#include "core/fileutil.h"

// From 2^53 on, a double (cJSON's only form) no longer tells neighbouring whole numbers
// apart ("9007199254740993" reads as 2^53), so those stay Floats rather than becoming an
// Integer that differs from the text; no conversion to an integer can overflow.
static const double JSON_EXACT_INTEGER_LIMIT = 9007199254740992.0;

static mrb_value misc_parse_json(mrb_state *mrb, mrb_value self);
static mrb_value misc_parse_json_file(mrb_state *mrb, mrb_value self);
static mrb_value convert_root(mrb_state *mrb, void *root);
static int convert_item(mrb_state *mrb, const cJSON *item, mrb_value *out);
static mrb_value convert_number(mrb_state *mrb, double number);

void ffi_init_json(ScriptHost *ctx, RClass *misc)
{
    static const FfiMethodDef methods[] = {
        {"parse_json", misc_parse_json, MRB_ARGS_REQ(1)},
        {"parse_json_file", misc_parse_json_file, MRB_ARGS_REQ(1)},
    };
    ffi_define_methods(ctx->mrb, misc, methods, (int)(sizeof(methods) / sizeof(methods[0])));
}

// cJSON refuses documents nested deeper than its limit (1000), which also bounds the
// recursion of the conversion. The conversion runs protected: the VM running out of
// memory half-way must not leak the tree; it is reported and the answer is nil.
mrb_value json_to_value(mrb_state *mrb, const char *text)
{
    cJSON *root = cJSON_ParseWithOpts(text, nullptr, 0);
    if (!root) {
        return mrb_nil_value();
    }
    mrb_bool raised = FALSE;
    mrb_value value = mrb_protect_error(mrb, convert_root, root, &raised);
    cJSON_Delete(root);
    if (raised) {
        mrb->exc = mrb_obj_ptr(value);
        scripthost_report_exception(mrb);
        return mrb_nil_value();
    }
    return value;
}

static mrb_value misc_parse_json(mrb_state *mrb, mrb_value self)
{
    const char *text;
    mrb_get_args(mrb, "z", &text);
    return json_to_value(mrb, text);
}

static mrb_value misc_parse_json_file(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_get_args(mrb, "z", &path);
    if (!ffi_path_is_confined(path, SDL_strlen(path), 0)) {
        return mrb_nil_value();
    }
    size_t length = 0;
    char *text = (char *)loadfile(path, &length);
    if (!text) {
        return mrb_nil_value();
    }
    const mrb_value value = json_to_value(mrb, text);
    SDL_free(text);
    return value;
}

static mrb_value convert_root(mrb_state *mrb, void *root)
{
    mrb_value value = mrb_nil_value();
    convert_item(mrb, (const cJSON *)root, &value);
    return value;
}

// 0 when the item is of no known type: it is left out of its container.
static int convert_item(mrb_state *mrb, const cJSON *item, mrb_value *out)
{
    switch (item->type & 0xFF) {
    case cJSON_False:
        *out = mrb_false_value();
        return 1;
    case cJSON_True:
        *out = mrb_true_value();
        return 1;
    case cJSON_NULL:
        *out = mrb_nil_value();
        return 1;
    case cJSON_Number:
        *out = convert_number(mrb, item->valuedouble);
        return 1;
    case cJSON_String:
    case cJSON_Raw:
        *out = mrb_str_new_cstr(mrb, item->valuestring ? item->valuestring : "");
        return 1;
    case cJSON_Array: {
        *out = mrb_ary_new(mrb);
        for (const cJSON *child = item->child; child; child = child->next) {
            const int arena = mrb_gc_arena_save(mrb);
            mrb_value element;
            if (convert_item(mrb, child, &element)) {
                mrb_ary_push(mrb, *out, element);
            }
            mrb_gc_arena_restore(mrb, arena);
        }
        return 1;
    }
    case cJSON_Object: {
        *out = mrb_hash_new(mrb);
        for (const cJSON *child = item->child; child; child = child->next) {
            const int arena = mrb_gc_arena_save(mrb);
            mrb_value member;
            if (convert_item(mrb, child, &member)) {
                mrb_hash_set(mrb, *out, mrb_str_new_cstr(mrb, child->string ? child->string : ""), member);
            }
            mrb_gc_arena_restore(mrb, arena);
        }
        return 1;
    }
    case cJSON_Invalid:
        fputs("JSON: INVALID TYPE!\n", stdout);
        return 0;
    default:
        fputs("JSON: UNKNOWN TYPE!\n", stdout);
        return 0;
    }
}

static mrb_value convert_number(mrb_state *mrb, double number)
{
    if (number > -JSON_EXACT_INTEGER_LIMIT && number < JSON_EXACT_INTEGER_LIMIT && number == std::trunc(number)) {
        return mrb_int_value(mrb, (mrb_int)number);
    }
    return mrb_float_value(mrb, number);
}
