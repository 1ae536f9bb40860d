#include "render/event_pump.h"

#include "core/log.h"
#include "input/eventbatch.h"
#include "input/gamepads.h"

static SDL_Event *next_slot(ThreadStreamPack *pack);
static void react_on_render_thread(RenderContext *context, const SDL_Event *event);
static int window_needs_redraw(Uint8 window_event);

void event_pump(RenderContext *context)
{
    ThreadStreamPack *pack = threadstream_allocate();
    if (!pack) {
        return;
    }
    Gamepads *pads = context->gamepads;
    uint64_t count = 0;
    eventbatch_begin(pack);
    // What the controllers' owner did between frames (a joystick turned into a
    // controller) happened before anything polled now.
    while (pads && threadstream_claim_space(pack, sizeof(SDL_Event)) && gamepads_take_notice(pads, next_slot(pack))) {
        pack->len += sizeof(SDL_Event);
        count++;
    }
    // Events are polled straight into the pack's memory: no copy, no per-event allocation.
    while (threadstream_claim_space(pack, sizeof(SDL_Event))) {
        SDL_Event *slot = next_slot(pack);
        if (!SDL_PollEvent(slot)) {
            break;
        }
        if (pads) {
            gamepads_react(pads, slot);
        }
        react_on_render_thread(context, slot);
        pack->len += sizeof(SDL_Event);
        count++;
    }
    // The players' buttons and sticks as the events above left them.
    int snapshot = 0;
    if (pads && threadstream_claim_space(pack, sizeof(SDL_Event)) && gamepads_take_snapshot(pads, next_slot(pack))) {
        pack->len += sizeof(SDL_Event);
        count++;
        snapshot = 1;
    }
    // The sizes as they stand after this batch's events (a resize among them is handled
    // above). A batch goes out with events, or with none when only the sizes changed.
    const ViewSizes sizes = render_context_view_sizes(context);
    eventbatch_finish(pack, count, &sizes);
    if ((count > 0 || sizes.version != context->sizes_version_sent) && !pack->error) {
        context->sizes_version_sent = sizes.version;
        threadstreamqueue_putitem(context->event_queue, pack);
    } else {
        if (snapshot) {
            gamepads_batch_lost(pads);
        }
        eventbatch_discard(pack); // dropped file names polled into a failed batch are freed here
    }
}

static SDL_Event *next_slot(ThreadStreamPack *pack)
{
    return (SDL_Event *)(pack->data + pack->len);
}

static void react_on_render_thread(RenderContext *context, const SDL_Event *event)
{
    static uint32_t targets_reset_counter = 0;
    static uint32_t device_reset_counter = 0;
    switch (event->type) {
    case SDL_APP_WILLENTERBACKGROUND:
        SDL_AtomicSet(&context->signals->sleep_occurred, 1);
        SDL_AtomicSet(&context->signals->wake_occurred, 0);
        break;
    case SDL_APP_DIDENTERFOREGROUND:
        SDL_AtomicSet(&context->signals->sleep_occurred, 0);
        SDL_AtomicSet(&context->signals->wake_occurred, 1);
        break;
    case SDL_WINDOWEVENT:
        if (event->window.windowID == context->window_id && event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            context->resize_count++;
            render_context_update_sizes(context);
        }
        if (event->window.windowID == context->window_id && window_needs_redraw(event->window.event)) {
            context->redraw_needed = 1;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
        log_limited(&targets_reset_counter, "Render", LOG_WARN,
                    "The system has reset all of our render targets! :(   Recovering...");
        render_context_recover_render_targets(context);
        context->redraw_needed = 1;
        break;
    case SDL_RENDER_DEVICE_RESET:
        log_limited(&device_reset_counter, "Render", LOG_WARN,
                    "The system has reset the render device! All textures and render targets need to be rebuilt! :( :( :(  Recovering...");
        render_context_recover_textures(context);
        context->redraw_needed = 1;
        break;
    default:
        break;
    }
}

// What the window showed may be gone or no longer fit it.
static int window_needs_redraw(Uint8 window_event)
{
    switch (window_event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        return 1;
    default:
        return 0;
    }
}
