// FFI::TestControllers: virtual game controllers and joysticks that tests plug in, press
// and unplug (input/testpads.h). Only in development builds. Commands travel to the
// render thread as main-thread jobs in call order, so a press made in one tick reaches
// SDL before the next render frame polls it. Handles are numbered here, on the
// simulation thread, so a script holds its device's handle before the device exists.
#include "bindings/ffi.h"

#include <mruby/string.h>

#include "core/metadata.h"
#include "input/testpads.h"
#include "render/render_context.h"

// Each value picks the testpads_* call that testpad_job makes on the render thread.
enum TestPadOp { TESTPAD_ATTACH, TESTPAD_BUTTON, TESTPAD_AXIS, TESTPAD_HAT, TESTPAD_DETACH };

// One command. It is built on the simulation thread's stack, copied to the heap by send_request,
// and freed by testpad_job once it has run. pads is set only on that copy.
struct TestPadRequest {
    TestPads *pads;
    TestPadOp op;
    TestPadDesc desc;     // attach: desc.name is owned by the request
    int32_t handle;
    // index and value are used only by the button, axis and hat commands; attach and detach leave
    // them zero.
    int32_t index;
    int32_t value;
};

// A name maps to an SDL enum value. Several names can share one index (for example "select" and
// "back"), and lookup returns the first entry that matches.
struct TestControllerNames {
    const char *name;
    int index;
};

// The names args.inputs.controller_one uses, and SDL's aliases of them.
static const TestControllerNames buttons[] = {
    {"a", SDL_CONTROLLER_BUTTON_A}, {"b", SDL_CONTROLLER_BUTTON_B}, {"x", SDL_CONTROLLER_BUTTON_X},
    {"y", SDL_CONTROLLER_BUTTON_Y}, {"select", SDL_CONTROLLER_BUTTON_BACK}, {"back", SDL_CONTROLLER_BUTTON_BACK},
    {"home", SDL_CONTROLLER_BUTTON_GUIDE}, {"guide", SDL_CONTROLLER_BUTTON_GUIDE}, {"start", SDL_CONTROLLER_BUTTON_START},
    {"l3", SDL_CONTROLLER_BUTTON_LEFTSTICK}, {"r3", SDL_CONTROLLER_BUTTON_RIGHTSTICK},
    {"l1", SDL_CONTROLLER_BUTTON_LEFTSHOULDER}, {"r1", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {"directional_up", SDL_CONTROLLER_BUTTON_DPAD_UP}, {"directional_down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {"directional_left", SDL_CONTROLLER_BUTTON_DPAD_LEFT}, {"directional_right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    {"up", SDL_CONTROLLER_BUTTON_DPAD_UP}, {"down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {"left", SDL_CONTROLLER_BUTTON_DPAD_LEFT}, {"right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
};
// The triggers appear here, not among the buttons, because they are SDL controller axes; "l2" and
// "r2" are aliases of them.
static const TestControllerNames axes[] = {
    {"left_x", SDL_CONTROLLER_AXIS_LEFTX}, {"left_y", SDL_CONTROLLER_AXIS_LEFTY},
    {"right_x", SDL_CONTROLLER_AXIS_RIGHTX}, {"right_y", SDL_CONTROLLER_AXIS_RIGHTY},
    {"left_trigger", SDL_CONTROLLER_AXIS_TRIGGERLEFT}, {"right_trigger", SDL_CONTROLLER_AXIS_TRIGGERRIGHT},
    {"l2", SDL_CONTROLLER_AXIS_TRIGGERLEFT}, {"r2", SDL_CONTROLLER_AXIS_TRIGGERRIGHT},
};

// It is pre-incremented in tc_attach, so the first handle is 1. Handles only grow and are never
// given out twice in a run.
static int32_t next_handle = 0; // simulation thread only

static mrb_value tc_attach(mrb_state *mrb, mrb_value self);
static mrb_value tc_button(mrb_state *mrb, mrb_value self);
static mrb_value tc_axis(mrb_state *mrb, mrb_value self);
static mrb_value tc_hat(mrb_state *mrb, mrb_value self);
static mrb_value tc_detach(mrb_state *mrb, mrb_value self);
static mrb_value tc_button_index(mrb_state *mrb, mrb_value self);
static mrb_value tc_axis_index(mrb_state *mrb, mrb_value self);
static mrb_value lookup(mrb_state *mrb, const TestControllerNames *table, size_t count, const char *what);
static mrb_value send_command(mrb_state *mrb, TestPadOp op);
static int send_request(mrb_state *mrb, TestPadRequest *request);
static void testpad_job(void *arg);
static int32_t clamped(mrb_int value, int32_t low, int32_t high);

void ffi_init_test_controllers(ScriptHost *ctx)
{
    // Deployment builds never define the module, so scripts there see no FFI::TestControllers.
    if (cvar_game_metadata_deployment) {
        return;
    }
    mrb_state *mrb = ctx->mrb;
    RClass *module = mrb_define_module_under(mrb, ctx->ffi_module, "TestControllers");
    mrb_define_module_function(mrb, module, "attach", tc_attach, MRB_ARGS_REQ(7));
    mrb_define_module_function(mrb, module, "button", tc_button, MRB_ARGS_REQ(3));
    mrb_define_module_function(mrb, module, "axis", tc_axis, MRB_ARGS_REQ(3));
    mrb_define_module_function(mrb, module, "hat", tc_hat, MRB_ARGS_REQ(3));
    mrb_define_module_function(mrb, module, "detach", tc_detach, MRB_ARGS_REQ(1));
    mrb_define_module_function(mrb, module, "button_index", tc_button_index, MRB_ARGS_REQ(1));
    mrb_define_module_function(mrb, module, "axis_index", tc_axis_index, MRB_ARGS_REQ(1));
}

// attach(controller, vendor, product, name, axes, hats, buttons) -> handle; the counts
// matter for a raw joystick only.
static mrb_value tc_attach(mrb_state *mrb, mrb_value self)
{
    mrb_bool controller = false;
    mrb_int vendor = 0, product = 0, axis_count = 0, hat_count = 0, button_count = 0;
    const char *name = nullptr;
    // "z" yields a pointer into an mruby string. That string may be collected before the job runs
    // on the other thread, so the name is duplicated below.
    mrb_get_args(mrb, "biiziii", &controller, &vendor, &product, &name, &axis_count, &hat_count, &button_count);
    TestPadRequest request = {};
    request.op = TESTPAD_ATTACH;
    // The number is taken before sending, so a failed attach still uses up a handle.
    request.handle = ++next_handle;
    // The fields follow TestPadDesc's declaration order. Out-of-range counts are clamped, never
    // refused: a vendor of 70000 becomes 0xFFFF, an axis count of -3 becomes 0, and 100 buttons
    // become 64.
    request.desc = {request.handle, controller ? 1 : 0, (uint16_t)clamped(vendor, 0, 0xFFFF),
                    (uint16_t)clamped(product, 0, 0xFFFF), SDL_strdup(name), clamped(axis_count, 0, 32),
                    clamped(hat_count, 0, 8), clamped(button_count, 0, 64)};
    // When nothing was queued, no job will free the duplicated name, so it is freed here before
    // the raise. SDL_free also accepts the null left by a failed strdup.
    if (!request.desc.name || !send_request(mrb, &request)) {
        SDL_free((void *)request.desc.name);
        mrb_raise(mrb, E_RUNTIME_ERROR, "could not attach a test controller");
    }
    return mrb_fixnum_value(request.handle);
}

static mrb_value tc_button(mrb_state *mrb, mrb_value self)
{
    return send_command(mrb, TESTPAD_BUTTON);
}

static mrb_value tc_axis(mrb_state *mrb, mrb_value self)
{
    return send_command(mrb, TESTPAD_AXIS);
}

static mrb_value tc_hat(mrb_state *mrb, mrb_value self)
{
    return send_command(mrb, TESTPAD_HAT);
}

static mrb_value tc_detach(mrb_state *mrb, mrb_value self)
{
    mrb_int handle = 0;
    mrb_get_args(mrb, "i", &handle);
    TestPadRequest request = {};
    request.op = TESTPAD_DETACH;
    request.handle = clamped(handle, 0, INT32_MAX);
    // The result is ignored: detach returns nil whether or not the command was queued.
    send_request(mrb, &request);
    return mrb_nil_value();
}

static mrb_value tc_button_index(mrb_state *mrb, mrb_value self)
{
    return lookup(mrb, buttons, sizeof(buttons) / sizeof(buttons[0]), "button");
}

static mrb_value tc_axis_index(mrb_state *mrb, mrb_value self)
{
    return lookup(mrb, axes, sizeof(axes) / sizeof(axes[0]), "axis");
}

// It takes a Symbol and compares its name with every entry. On a miss it raises and lists every
// known name, aliases included. For example, axis_index(:l4) raises "a test controller has no axis
// :l4 (it has :left_x, :left_y, …, :r2)".
static mrb_value lookup(mrb_state *mrb, const TestControllerNames *table, size_t count, const char *what)
{
    mrb_sym name = 0;
    mrb_get_args(mrb, "n", &name);
    const char *text = mrb_sym_name(mrb, name);
    for (size_t i = 0; i < count; i++) {
        if (SDL_strcmp(table[i].name, text) == 0) {
            return mrb_fixnum_value(table[i].index);
        }
    }
    mrb_value known = mrb_str_new_lit(mrb, "");
    for (size_t i = 0; i < count; i++) {
        mrb_str_cat_cstr(mrb, known, i ? ", :" : ":");
        mrb_str_cat_cstr(mrb, known, table[i].name);
    }
    mrb_raisef(mrb, E_ARGUMENT_ERROR, "a test controller has no %s :%s (it has %v)", what, text, known);
    return mrb_nil_value();
}

// (handle, index, value): indices and values are checked by the script side; here they
// are only kept within what SDL's calls can take.
static mrb_value send_command(mrb_state *mrb, TestPadOp op)
{
    // This is shared by button, axis and hat. A command that cannot be queued is dropped silently,
    // and nil is returned either way.
    mrb_int handle = 0, index = 0, value = 0;
    mrb_get_args(mrb, "iii", &handle, &index, &value);
    TestPadRequest request = {};
    request.op = op;
    request.handle = clamped(handle, 0, INT32_MAX);
    // An index of 300 becomes 255.
    request.index = clamped(index, 0, 255);
    // Keeping the value within int16 means the int16_t narrowing in testpad_job preserves axis
    // values; 40000 arrives as 32767.
    request.value = clamped(value, -32768, 32767);
    send_request(mrb, &request);
    return mrb_nil_value();
}

// It returns 1 once the job is queued. It returns 0 when there is no render context or no test
// pads, when allocation fails, or when queueing fails. On 0 the caller still owns desc.name.
static int send_request(mrb_state *mrb, TestPadRequest *request)
{
    RenderContext *render = scripthost_of(mrb)->render;
    if (!render || !render->testpads) {
        return 0;
    }
    // A heap copy is needed because the caller's request lives on its stack, while the job runs
    // later on the main thread.
    TestPadRequest *copy = (TestPadRequest *)SDL_malloc(sizeof(TestPadRequest));
    if (!copy) {
        return 0;
    }
    *copy = *request;
    copy->pads = render->testpads;
    // On success, ownership of the copy passes to testpad_job.
    if (!ffi_run_on_main_thread(mrb, testpad_job, copy)) {
        SDL_free(copy);
        return 0;
    }
    return 1;
}

static void testpad_job(void *arg)
{
    TestPadRequest *request = (TestPadRequest *)arg;
    switch (request->op) {
    case TESTPAD_ATTACH:
        testpads_attach(request->pads, &request->desc);
        // The name the request owns is freed as soon as testpads_attach returns.
        SDL_free((void *)request->desc.name);
        break;
    case TESTPAD_BUTTON:
        testpads_button(request->pads, request->handle, request->index, request->value);
        break;
    case TESTPAD_AXIS:
        testpads_axis(request->pads, request->handle, request->index, (int16_t)request->value);
        break;
    case TESTPAD_HAT:
        testpads_hat(request->pads, request->handle, request->index, (uint8_t)request->value);
        break;
    case TESTPAD_DETACH:
        testpads_detach(request->pads, request->handle);
        break;
    }
    SDL_free(request);
}

static int32_t clamped(mrb_int value, int32_t low, int32_t high)
{
    // The comparison happens in mrb_int before narrowing, so 5000000000 with a high of INT32_MAX
    // yields INT32_MAX instead of a wrapped number.
    return value < low ? low : value > high ? high : (int32_t)value;
}
