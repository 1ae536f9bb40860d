// FFI::Draw: the drawing natives scripts call during a tick.
#include "bindings/ffi.h"

static mrb_value draw_simulate_render_targets_reset(mrb_state *mrb, mrb_value self);
static mrb_value draw_simulate_render_device_reset(mrb_state *mrb, mrb_value self);
static void push_event(Uint32 type);

void ffi_init_draw(FfiContext *ctx)
{
    mrb_state *mrb = ctx->mrb;
    ctx->ffi_draw_class = mrb_define_class_under(mrb, ctx->ffi_module, "Draw", mrb->object_class);
    static const FfiMethodDef methods[] = {
        {"simulate_render_targets_reset", draw_simulate_render_targets_reset, MRB_ARGS_NONE()},
        {"simulate_render_device_reset", draw_simulate_render_device_reset, MRB_ARGS_NONE()},
    };
    ffi_define_methods(mrb, ctx->ffi_draw_class, methods, (int)(sizeof(methods) / sizeof(methods[0])));
}

static mrb_value draw_simulate_render_targets_reset(mrb_state *mrb, mrb_value self)
{
    push_event(SDL_RENDER_TARGETS_RESET);
    return mrb_nil_value();
}

static mrb_value draw_simulate_render_device_reset(mrb_state *mrb, mrb_value self)
{
    push_event(SDL_RENDER_DEVICE_RESET);
    return mrb_nil_value();
}

// SDL allows pushing events from any thread; the render thread's pump reacts to them.
static void push_event(Uint32 type)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    SDL_PushEvent(&event);
}
