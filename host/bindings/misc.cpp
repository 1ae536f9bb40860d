// FFI::Misc: logging, console variables and device queries for scripts.
#include "bindings/ffi.h"

#include <mruby/array.h>
#include <mruby/string.h>

#include "core/cvar.h"
#include "core/log.h"

static mrb_value misc_log(mrb_state *mrb, mrb_value self);
static mrb_value misc_cvar_register(mrb_state *mrb, mrb_value self);
static mrb_value misc_cvar_get(mrb_state *mrb, mrb_value self);
static mrb_value misc_cvar_set(mrb_state *mrb, mrb_value self);
static mrb_value misc_cvar_islocked(mrb_state *mrb, mrb_value self);
static mrb_value misc_device_size(mrb_state *mrb, mrb_value self);
static int cvar_type_from_name(const char *name);

void ffi_init_misc(FfiContext *ctx, RClass *misc)
{
    static const FfiMethodDef methods[] = {
        {"log", misc_log, MRB_ARGS_REQ(3)},
        {"cvar_register", misc_cvar_register, MRB_ARGS_REQ(4)},
        {"cvar_get", misc_cvar_get, MRB_ARGS_REQ(1)},
        {"cvar_set", misc_cvar_set, MRB_ARGS_REQ(2)},
        {"cvar_islocked", misc_cvar_islocked, MRB_ARGS_REQ(1)},
        {"device_size", misc_device_size, MRB_ARGS_NONE()},
    };
    ffi_define_methods(ctx->mrb, misc, methods, (int)(sizeof(methods) / sizeof(methods[0])));
}

static mrb_value misc_log(mrb_state *mrb, mrb_value self)
{
    const char *subsystem = nullptr;
    mrb_int level = 0;
    const char *message = nullptr;
    mrb_get_args(mrb, "z!iz!", &subsystem, &level, &message);
    qzv_log_write(subsystem ? subsystem : "Game", (int)level, message);
    return mrb_nil_value();
}

static mrb_value misc_cvar_register(mrb_state *mrb, mrb_value self)
{
    const char *name, *desc, *type_name, *deflt;
    mrb_get_args(mrb, "zzzz", &name, &desc, &type_name, &deflt);
    const int type = cvar_type_from_name(type_name);
    if (type == 0) {
        log_error("Engine", "Can't register cvar '%s' with unknown type '%s' (try 'string', 'int', 'uint', 'float', or 'bool').",
                  name, type_name);
        return mrb_false_value();
    }
    return mrb_bool_value(cvar_register(name, type, desc, nullptr, deflt) != 0);
}

static mrb_value misc_cvar_get(mrb_state *mrb, mrb_value self)
{
    const char *name;
    mrb_get_args(mrb, "z", &name);
    int type = 0;
    void *storage = cvar_get(name, &type, nullptr);
    if (!storage) {
        return mrb_nil_value();
    }
    switch (type) {
    case CVAR_TYPE_STRING: {
        const char *text = *(char **)storage;
        return mrb_str_new_cstr(mrb, text ? text : "");
    }
    case CVAR_TYPE_INT:
        return mrb_fixnum_value(*(int32_t *)storage);
    case CVAR_TYPE_UINT:
        return mrb_int_value(mrb, *(uint32_t *)storage);
    case CVAR_TYPE_FLOAT:
        return mrb_float_value(mrb, *(float *)storage);
    case CVAR_TYPE_BOOL:
        return mrb_bool_value(*(int32_t *)storage != 0);
    default:
        return mrb_nil_value();
    }
}

static mrb_value misc_cvar_set(mrb_state *mrb, mrb_value self)
{
    const char *name, *value;
    mrb_get_args(mrb, "zz", &name, &value);
    return mrb_bool_value(cvar_set(name, value) != 0);
}

static mrb_value misc_cvar_islocked(mrb_state *mrb, mrb_value self)
{
    const char *name;
    mrb_get_args(mrb, "z", &name);
    return mrb_bool_value(cvar_islocked(name) != 0);
}

// Desktop windows have no fixed device size; scripts read nil from the empty answer.
static mrb_value misc_device_size(mrb_state *mrb, mrb_value self)
{
    return mrb_ary_new(mrb);
}

static int cvar_type_from_name(const char *name)
{
    static const char *const names[] = {"string", "int", "uint", "float", "bool"};
    for (int i = 0; i < 5; i++) {
        if (SDL_strcmp(name, names[i]) == 0) {
            return CVAR_TYPE_STRING + i;
        }
    }
    return 0;
}
