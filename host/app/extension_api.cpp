#include "app/extension_api.h"

#include <SDL.h>
#include <mruby/class.h>
#include <mruby/variable.h>
#include <signal.h>

#include <cstdlib>

#include "core/log.h"
#include "stream/renderstream_commands.h"

static void copy_pixels(uint32_t *pixels, uint64_t count, void *data);
static const char *type_name(mrb_state *mrb, mrb_value value);

extern "C" void qzv_log_write(const char *subsys, int level, const char *message)
{
    log_write(subsys, level, message);
}

// Goes through the scene writer like every other command, so an upload made while a
// pass is being written lands after the passes instead of inside one.
extern "C" void qzv_upload_pixel_array(const char *name, int w, int h, const void *pixels)
{
    if (!name || !pixels || w <= 0 || h <= 0 || (int64_t)w * h * 4 > INT32_MAX) {
        return;
    }
    renderstream_pixel_array(name, SDL_strlen(name), w, h, copy_pixels, (void *)pixels);
}

extern "C" void *qzv_load_image(const char *, int *, int *)
{
    return nullptr;
}

extern "C" void qzv_free_image(void *)
{
}

extern "C" void ignore_sigpipe(void)
{
    static int done = 0;
    if (!done) {
        signal(SIGPIPE, SIG_IGN);
        done = 1;
    }
}

extern "C" void qzv_typecheck_float(mrb_state *mrb, mrb_value value)
{
    mrb_check_type(mrb, value, MRB_TT_FLOAT);
}

extern "C" void qzv_typecheck_int(mrb_state *mrb, mrb_value value)
{
    mrb_check_type(mrb, value, MRB_TT_INTEGER);
}

extern "C" void qzv_typecheck_bool(mrb_state *mrb, mrb_value value)
{
    if (mrb_nil_p(value) || mrb_true_p(value) || mrb_false_p(value)) {
        return;
    }
    mrb_raisef(mrb, E_TYPE_ERROR, "wrong argument type %s (expected true or false)", type_name(mrb, value));
}

extern "C" void qzv_typecheck_aggregate(mrb_state *mrb, mrb_value value, RClass *expected_class,
                                        const mrb_data_type *expected_type)
{
    if (mrb_data_p(value) && DATA_TYPE(value) && expected_type &&
        SDL_strcmp(DATA_TYPE(value)->struct_name, expected_type->struct_name) == 0) {
        return;
    }
    mrb_raisef(mrb, E_TYPE_ERROR, "wrong argument type %s (expected %s)", type_name(mrb, value),
               expected_class ? mrb_class_name(mrb, expected_class) : "data");
}

extern "C" mrb_value qzv_float_value(mrb_state *mrb, double number)
{
    return mrb_float_value(mrb, number);
}

extern "C" RClass *qzv_getruntime_error(mrb_state *mrb)
{
    return E_RUNTIME_ERROR;
}

extern "C" RClass *qzv_getargument_error(mrb_state *mrb)
{
    return E_ARGUMENT_ERROR;
}

extern "C" void qzv_free_foreign_object(mrb_state *, QzvForeignObject *record)
{
    if (!record) {
        return;
    }
    if (record->kind == QZV_FOREIGN_BUFFER && record->owned) {
        free(record->pointer);
    }
    free(record);
}

// Taking their addresses links these VM functions in, and the executable exports every
// function it links, so extensions find them even though the engine never calls them.
extern "C" void qzv_trick_clang_for_the_win(void)
{
    static void *volatile kept[] = {(void *)mrb_check_type, (void *)mrb_const_get, (void *)mrb_intern};
    (void)kept;
}

// Type names as extensions built for older VMs print them.
static const char *type_name(mrb_state *mrb, mrb_value value)
{
    if (mrb_nil_p(value)) {
        return "nil";
    }
    if (mrb_integer_p(value)) {
        return "Fixnum";
    }
    if (mrb_symbol_p(value)) {
        return "Symbol";
    }
    return mrb_obj_classname(mrb, value);
}

static void copy_pixels(uint32_t *pixels, uint64_t count, void *data)
{
    SDL_memcpy(pixels, data, count * 4);
}
