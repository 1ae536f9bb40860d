// FFI::TestHooks: only present when the environment variable QZV_TEST_HOOKS is "1".
// End-to-end tests use it to put events into SDL's queue that the test X server cannot
// produce, and to read SDL's count of live allocations.
#include "bindings/ffi.h"

#include <mruby/array.h>
#include <mruby/string.h>

#include "input/eventbatch.h"
#include "input/testevents.h"
#include "render/render_context.h"

// Events are built in a stack array of MAX_TEST_EVENTS. A row contributes at most MAX_EVENT_VALUES
// numbers, and any items after that are ignored.
enum { MAX_TEST_EVENTS = 256, MAX_EVENT_VALUES = 8 };

static mrb_value hooks_push(mrb_state *mrb, mrb_value self);
static mrb_value hooks_window_id(mrb_state *mrb, mrb_value self);
static mrb_value hooks_allocations(mrb_state *mrb, mrb_value self);
static int build_event(mrb_state *mrb, mrb_value row, SDL_Event *event);

void ffi_init_test_hooks(ScriptHost *ctx)
{
    const char *enabled = SDL_getenv("QZV_TEST_HOOKS");
    // Any value other than exactly "1", such as "true" or "01", leaves FFI::TestHooks undefined.
    if (!enabled || SDL_strcmp(enabled, "1") != 0) {
        return;
    }
    mrb_state *mrb = ctx->mrb;
    RClass *hooks = mrb_define_module_under(mrb, ctx->ffi_module, "TestHooks");
    mrb_define_module_function(mrb, hooks, "push", hooks_push, MRB_ARGS_REQ(1));
    mrb_define_module_function(mrb, hooks, "window_id", hooks_window_id, MRB_ARGS_NONE());
    mrb_define_module_function(mrb, hooks, "allocations", hooks_allocations, MRB_ARGS_NONE());
}

// push([[kind, numbers...], [kind, text], ...]): every row becomes one event; all of them
// enter SDL's queue together. Raises for a row it cannot build.
static mrb_value hooks_push(mrb_state *mrb, mrb_value self)
{
    mrb_value rows;
    mrb_get_args(mrb, "A", &rows);
    const mrb_int count = RARRAY_LEN(rows);
    // The count is checked before any event is built, so the stack array cannot overflow.
    if (count > MAX_TEST_EVENTS) {
        mrb_raise(mrb, E_ARGUMENT_ERROR, "too many events");
    }
    SDL_Event events[MAX_TEST_EVENTS];
    for (mrb_int i = 0; i < count; i++) {
        if (!build_event(mrb, mrb_ary_entry(rows, i), &events[i])) {
            // The raise does not return, so events built from earlier rows are released first; the
            // failing row built nothing to release.
            for (mrb_int j = 0; j < i; j++) {
                eventbatch_release_event(&events[j]);
            }
            mrb_raisef(mrb, E_ARGUMENT_ERROR, "cannot build test event %v", mrb_ary_entry(rows, i));
        }
    }
    return mrb_bool_value(testevents_push(events, (int)count));
}

static mrb_value hooks_window_id(mrb_state *mrb, mrb_value self)
{
    RenderContext *context = scripthost_of(mrb)->render;
    // It returns 0 while there is no render context.
    return mrb_fixnum_value(context ? (mrb_int)context->window_id : 0);
}

static mrb_value hooks_allocations(mrb_state *mrb, mrb_value self)
{
    return mrb_fixnum_value(SDL_GetNumAllocations());
}

static int build_event(mrb_state *mrb, mrb_value row, SDL_Event *event)
{
    // A row must be an Array whose first element is a String naming the kind.
    if (!mrb_array_p(row) || RARRAY_LEN(row) < 1 || !mrb_string_p(mrb_ary_entry(row, 0))) {
        return 0;
    }
    double values[MAX_EVENT_VALUES] = {0};
    int count = 0;
    const char *text = nullptr;
    // Strings set the text, and the last one wins without counting as a value. Integers and floats
    // become doubles, and anything else becomes 1.0 when truthy, else 0.0. For example, ["kind",
    // 3, 2.5, true, nil, "hi"] gives values {3, 2.5, 1, 0}, a count of 4 and the text "hi".
    for (mrb_int i = 1; i < RARRAY_LEN(row) && count < MAX_EVENT_VALUES; i++) {
        mrb_value item = mrb_ary_entry(row, i);
        if (mrb_string_p(item)) {
            text = mrb_string_cstr(mrb, item);
        } else if (mrb_integer_p(item)) {
            values[count++] = (double)mrb_integer(item);
        } else if (mrb_float_p(item)) {
            values[count++] = mrb_float(item);
        } else {
            values[count++] = mrb_test(item) ? 1.0 : 0.0;
        }
    }
    return testevents_build(mrb_string_cstr(mrb, mrb_ary_entry(row, 0)), values, count, text, event);
}
