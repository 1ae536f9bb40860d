#include "input/events.h"

static void deliver_batch(FfiContext *ctx, RenderContext *context, ThreadStreamPack *batch);
static void deliver_event(FfiContext *ctx, RenderContext *context, const SDL_Event *event);
static void deliver_window_event(FfiContext *ctx, RenderContext *context, const SDL_WindowEvent *event);
static void call_with_flag(FfiContext *ctx, const char *method, bool flag);

void events_deliver(FfiContext *ctx, RenderContext *context)
{
    while (ThreadStreamPack *batch = threadstreamqueue_getitem(context->event_queue)) {
        deliver_batch(ctx, context, batch);
        threadstream_free(batch);
    }
}

static void deliver_batch(FfiContext *ctx, RenderContext *context, ThreadStreamPack *batch)
{
    const uint64_t count = threadstream_unpack_size_t(batch);
    for (uint64_t i = 0; i < count && batch->readpos + sizeof(SDL_Event) <= batch->len; i++) {
        SDL_Event event;
        SDL_memcpy(&event, batch->data + batch->readpos, sizeof(event));
        batch->readpos += sizeof(SDL_Event);
        deliver_event(ctx, context, &event);
    }
}

static void deliver_event(FfiContext *ctx, RenderContext *context, const SDL_Event *event)
{
    switch (event->type) {
    case SDL_QUIT:
        ctx->key_states[0][QZV_QUIT_KEY_SLOT] = 1;
        break;
    case SDL_WINDOWEVENT:
        deliver_window_event(ctx, context, &event->window);
        break;
    default:
        break;
    }
}

static void deliver_window_event(FfiContext *ctx, RenderContext *context, const SDL_WindowEvent *event)
{
    if (event->windowID != context->window_id) {
        return;
    }
    switch (event->event) {
    case SDL_WINDOWEVENT_ENTER:
        SDL_AtomicSet(&context->mouse_focus, 1);
        call_with_flag(ctx, "window_mouse_focus_changed", true);
        break;
    case SDL_WINDOWEVENT_LEAVE:
        SDL_AtomicSet(&context->mouse_focus, 0);
        call_with_flag(ctx, "window_mouse_focus_changed", false);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        SDL_AtomicSet(&context->keyboard_focus, 1);
        call_with_flag(ctx, "window_keyboard_focus_changed", true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        SDL_AtomicSet(&context->keyboard_focus, 0);
        call_with_flag(ctx, "window_keyboard_focus_changed", false);
        break;
    default:
        break;
    }
}

static void call_with_flag(FfiContext *ctx, const char *method, bool flag)
{
    mrb_value arg = mrb_bool_value(flag);
    scripthost_call(ctx->mrb, ctx->runtime, method, 1, &arg);
}
