// FFI::Misc natives of the controller configuration screen. Joysticks belong to the
// render thread, so each call travels there as a main-thread job, in call order; the
// answer is always nil, as the screen never waits for one.
#include "bindings/ffi.h"

#include "input/gamepads.h"
#include "input/padmappings.h"
#include "render/render_context.h"

enum ConfigOp { CONFIG_CLOSE_RAW, CONFIG_CONVERT, CONFIG_ADD_MAPPING };

struct ConfigRequest {
    Gamepads *pads;
    ConfigOp op;
    SDL_JoystickID jid;
    char *mapping;
};

static mrb_value config_close_raw_joystick(mrb_state *mrb, mrb_value self);
static mrb_value config_add_controller_config(mrb_state *mrb, mrb_value self);
static mrb_value config_convert(mrb_state *mrb, mrb_value self);
static void send_request(mrb_state *mrb, ConfigOp op, SDL_JoystickID jid, const char *mapping);
static void config_job(void *arg);
static SDL_JoystickID joystick_id(mrb_state *mrb);

void ffi_init_controller_config(ScriptHost *ctx, RClass *misc)
{
    static const FfiMethodDef methods[] = {
        {"close_raw_joystick", config_close_raw_joystick, MRB_ARGS_REQ(1)},
        {"add_controller_config", config_add_controller_config, MRB_ARGS_REQ(1)},
        {"convert_rawjoystick_to_controller", config_convert, MRB_ARGS_REQ(1)},
    };
    ffi_define_methods(ctx->mrb, misc, methods, (int)(sizeof(methods) / sizeof(methods[0])));
}

static mrb_value config_close_raw_joystick(mrb_state *mrb, mrb_value self)
{
    send_request(mrb, CONFIG_CLOSE_RAW, joystick_id(mrb), nullptr);
    return mrb_nil_value();
}

// A mapping that would not survive as one line of the file, or that SDL could not
// use, is refused here, before anything is saved.
static mrb_value config_add_controller_config(mrb_state *mrb, mrb_value self)
{
    const char *mapping;
    mrb_get_args(mrb, "z", &mapping);
    char why[256];
    if (!padmappings_check(mapping, why, sizeof(why))) {
        mrb_raisef(mrb, E_ARGUMENT_ERROR, "not a controller mapping (%s): %s", why, mapping);
    }
    send_request(mrb, CONFIG_ADD_MAPPING, -1, mapping);
    return mrb_nil_value();
}

static mrb_value config_convert(mrb_state *mrb, mrb_value self)
{
    send_request(mrb, CONFIG_CONVERT, joystick_id(mrb), nullptr);
    return mrb_nil_value();
}

static void send_request(mrb_state *mrb, ConfigOp op, SDL_JoystickID jid, const char *mapping)
{
    RenderContext *render = scripthost_of(mrb)->render;
    if (!render || !render->gamepads) {
        return;
    }
    ConfigRequest *request = (ConfigRequest *)SDL_calloc(1, sizeof(ConfigRequest));
    if (!request) {
        return;
    }
    *request = {render->gamepads, op, jid, mapping ? SDL_strdup(mapping) : nullptr};
    if ((mapping && !request->mapping) || !ffi_run_on_main_thread(mrb, config_job, request)) {
        SDL_free(request->mapping);
        SDL_free(request);
    }
}

static void config_job(void *arg)
{
    ConfigRequest *request = (ConfigRequest *)arg;
    switch (request->op) {
    case CONFIG_CLOSE_RAW:
        gamepads_close_raw_joystick(request->pads, request->jid);
        break;
    case CONFIG_CONVERT:
        gamepads_convert_raw_joystick(request->pads, request->jid);
        break;
    case CONFIG_ADD_MAPPING:
        gamepads_add_mapping(request->pads, request->mapping);
        break;
    }
    SDL_free(request->mapping);
    SDL_free(request);
}

// Instance ids are 32-bit; anything else names no joystick.
static SDL_JoystickID joystick_id(mrb_state *mrb)
{
    mrb_int jid = 0;
    mrb_get_args(mrb, "i", &jid);
    return jid < 0 || jid > INT32_MAX ? -1 : (SDL_JoystickID)jid;
}
