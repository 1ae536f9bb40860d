/*
 * Passes input from the render context's event queue to the script runtime on the simulation
 * thread. events_deliver drains one batch at a time: it first loads the batch's view sizes into
 * ctx->view, then dispatches a copy of each SDL event by type to a runtime method, and releases
 * the batch only after all of its events. Touch fingers are tracked in the file-static
 * EventDelivery, and the finger holding primary also drives mouse calls. events_deliver_sizes
 * sends the canvas sizes only when the view version moves, but reports on every call whether a
 * resize happened. events_shutdown drops queued batches and clears the touch state.
 */
#include "bindings/events.h"

#include <mruby/string.h>

#include <initializer_list>

#include "bindings/controllers.h"
#include "core/canvas.h"
#include "core/log.h"
#include "core/metadata.h"
#include "input/eventbatch.h"
#include "input/inputcoords.h"
#include "input/padrecord.h"
#include "input/touch.h"

// What delivery remembers between ticks; only the simulation thread touches it.
struct EventDelivery {
    TouchState touch;             // fingers live from finger-down to finger-up
    uint32_t sizes_delivered;     // version of the sizes the runtime was last told
    uint32_t resizes_seen;        // window size changes the runtime was told of
};

// As a static, delivery starts zeroed. The first events_deliver_sizes call therefore reports a
// resize whenever v.resizes is nonzero.
static EventDelivery delivery;

static void deliver_event(ScriptHost *ctx, RenderContext *context, const SDL_Event *event);
static void deliver_window_event(ScriptHost *ctx, RenderContext *context, const SDL_WindowEvent *event);
static void deliver_mouse_motion(ScriptHost *ctx, const SDL_MouseMotionEvent *event);
static void deliver_finger_down(ScriptHost *ctx, const SDL_TouchFingerEvent *event);
static void deliver_finger_up(ScriptHost *ctx, const SDL_TouchFingerEvent *event);
static void deliver_finger_motion(ScriptHost *ctx, const SDL_TouchFingerEvent *event);
static CanvasMapping canvas_mapping(const ViewSizes *view);
static void call(ScriptHost *ctx, const char *method, std::initializer_list<mrb_value> args);
static mrb_value integer(int64_t value);
static size_t bounded_length(const char *text, size_t capacity);

void events_deliver(ScriptHost *ctx, RenderContext *context)
{
    mrb_state *mrb = ctx->mrb;
    // The loop ends when the queue returns null. Each batch is fully delivered and discarded
    // before the next is fetched.
    while (ThreadStreamPack *batch = threadstreamqueue_getitem(context->event_queue)) {
        eventbatch_sizes(batch, &ctx->view); // positions map through the sizes their batch was polled with
        uint64_t count = 0;
        SDL_Event *events = eventbatch_events(batch, &count);
        for (uint64_t i = 0; i < count; i++) {
            SDL_Event event;
            SDL_memcpy(&event, &events[i], sizeof(event));
            // Saving and restoring the GC arena around each event frees the arena slots taken by
            // that event's argument objects, so a long batch does not grow the arena.
            const int ai = mrb_gc_arena_save(mrb);
            deliver_event(ctx, context, &event);
            mrb_gc_arena_restore(mrb, ai);
        }
        eventbatch_discard(batch); // what the events own is released after delivery, ignored kinds included
    }
}

void events_deliver_sizes(ScriptHost *ctx)
{
    mrb_state *mrb = ctx->mrb;
    const ViewSizes &v = ctx->view;
    // Computed and updated on every call. For example, with resizes at 3 and resizes_seen at 2,
    // this call sends true and the next sends false unless another resize arrives.
    mrb_value resized = mrb_bool_value(v.resizes != delivery.resizes_seen);
    delivery.resizes_seen = v.resizes;
    // Sizes wait until a grid is set and are sent once per version. sizes_delivered is updated
    // before the runtime call.
    if (v.grid_set && v.version != delivery.sizes_delivered) {
        delivery.sizes_delivered = v.version;
        const float s = v.scale;
        // Letterbox offsets are divided by the scale. For example, a letterbox_x of 80 at scale 2
        // gives ox = 40.
        const int ox = (int)(v.letterbox_x / s);
        const int oy = (int)(v.letterbox_y / s);
        // k is 1 only when the grid origin is CANVAS_CENTRE_X, which pulls the first and fourth
        // values back by half the canvas.
        const int k = v.grid_origin_x == CANVAS_CENTRE_X ? 1 : 0;
        int allscreen[8] = {0, CANVAS_WIDTH, CANVAS_HEIGHT, 0, CANVAS_WIDTH, CANVAS_HEIGHT, 0, 0};
        if (cvar_game_metadata_allscreen) {
            // With allscreen metadata, k = 0 and ox = 40, the first value becomes -40 and the
            // second CANVAS_WIDTH + 40.
            const int values[8] = {-CANVAS_CENTRE_X * k - ox, ox + CANVAS_WIDTH, oy + CANVAS_HEIGHT, -CANVAS_CENTRE_Y * k - oy,
                                   (int)(v.logical_width / s), (int)(v.logical_height / s), ox, oy};
            SDL_memcpy(allscreen, values, sizeof(allscreen));
        }
        mrb_value args[14];
        for (int i = 0; i < 8; i++) {
            args[i] = mrb_fixnum_value(allscreen[i]);
        }
        args[8] = mrb_fixnum_value(v.output_width);
        args[9] = mrb_fixnum_value(v.output_height);
        args[10] = mrb_float_value(mrb, s);
        args[11] = mrb_fixnum_value(v.texture_scale);
        args[12] = mrb_fixnum_value(v.window_width);
        args[13] = mrb_fixnum_value(v.window_height);
        scripthost_call_unchecked(mrb, ctx->runtime, "device_and_render_sizes", 14, args);
    }
    // Sent on every call, whether or not the sizes above were sent.
    scripthost_call_unchecked(mrb, ctx->runtime, "set_resize_occurred", 1, &resized);
}

void events_shutdown(RenderContext *context)
{
    // With no context, only the touch state is cleared.
    if (context) {
        eventbatch_discard_queue(context->event_queue);
    }
    touch_clear(&delivery.touch);
}

static void deliver_event(ScriptHost *ctx, RenderContext *context, const SDL_Event *event)
{
    mrb_state *mrb = ctx->mrb;
    switch (event->type) {
    case SDL_QUIT:
        // Quit is recorded in a key slot rather than passed to the runtime as a call.
        ctx->key_states[0][QZV_QUIT_KEY_SLOT] = 1;
        break;
    case SDL_WINDOWEVENT:
        deliver_window_event(ctx, context, &event->window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        call(ctx, event->type == SDL_KEYDOWN ? "key_down_raw" : "key_up_raw",
             {integer(event->key.keysym.sym), integer(event->key.keysym.mod)});
        break;
    case SDL_TEXTINPUT:
        // The text is a fixed-size array, so its length is bounded by sizeof, not by a terminator
        // alone.
        call(ctx, "textinput", {mrb_str_new(mrb, event->text.text, bounded_length(event->text.text, sizeof(event->text.text)))});
        break;
    case SDL_MOUSEMOTION:
        deliver_mouse_motion(ctx, &event->motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Button events SDL makes from touch are dropped, because the finger handlers send the
        // left-button calls for the primary finger themselves.
        if (event->button.which != SDL_TOUCH_MOUSEID) {
            call(ctx, event->type == SDL_MOUSEBUTTONDOWN ? "mouse_button_pressed" : "mouse_button_up",
                 {integer(event->button.button)});
        }
        break;
    case SDL_MOUSEWHEEL:
        if (event->wheel.which != SDL_TOUCH_MOUSEID) {
            call(ctx, "mouse_wheel", {integer(event->wheel.x), integer(event->wheel.y),
                                      mrb_bool_value(event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)});
        }
        break;
    case SDL_JOYAXISMOTION:
        call(ctx, "rawjoystick_axis", {integer(event->jaxis.which), integer(event->jaxis.axis), integer(event->jaxis.value)});
        break;
    case SDL_JOYHATMOTION:
        call(ctx, "rawjoystick_hat", {integer(event->jhat.which), integer(event->jhat.hat), integer(event->jhat.value)});
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        call(ctx, "rawjoystick_button", {integer(event->jbutton.which), integer(event->jbutton.button),
                                         mrb_bool_value(event->jbutton.state == SDL_PRESSED)});
        break;
    case SDL_JOYDEVICEREMOVED:
        log_info("Engine", "Joystick jid %u disconnected.", (unsigned)event->jdevice.which);
        call(ctx, "rawjoystick_disconnected", {integer(event->jdevice.which)});
        break;
    // Pad records are a type defined in padrecord.h and are handed whole to the controller code.
    case PADRECORD_EVENT_TYPE:
        controllers_deliver_record(ctx, event);
        break;
    case SDL_FINGERDOWN:
        // Touch events SDL makes from the mouse are dropped, so mouse input is not reported twice.
        if (event->tfinger.touchId != SDL_MOUSE_TOUCHID) {
            deliver_finger_down(ctx, &event->tfinger);
        }
        break;
    case SDL_FINGERUP:
        if (event->tfinger.touchId != SDL_MOUSE_TOUCHID) {
            deliver_finger_up(ctx, &event->tfinger);
        }
        break;
    case SDL_FINGERMOTION:
        if (event->tfinger.touchId != SDL_MOUSE_TOUCHID) {
            deliver_finger_motion(ctx, &event->tfinger);
        }
        break;
    default:
        break;
    }
}

static void deliver_window_event(ScriptHost *ctx, RenderContext *context, const SDL_WindowEvent *event)
{
    // Events for any other window are ignored.
    if (event->windowID != context->window_id) {
        return;
    }
    switch (event->event) {
    case SDL_WINDOWEVENT_ENTER:
        // The atomic focus flags are set before the runtime call so other threads can read them.
        SDL_AtomicSet(&context->signals->mouse_focus, 1);
        call(ctx, "window_mouse_focus_changed", {mrb_true_value()});
        break;
    case SDL_WINDOWEVENT_LEAVE:
        SDL_AtomicSet(&context->signals->mouse_focus, 0);
        call(ctx, "window_mouse_focus_changed", {mrb_false_value()});
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        SDL_AtomicSet(&context->signals->keyboard_focus, 1);
        call(ctx, "window_keyboard_focus_changed", {mrb_true_value()});
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        SDL_AtomicSet(&context->signals->keyboard_focus, 0);
        call(ctx, "window_keyboard_focus_changed", {mrb_false_value()});
        break;
    default:
        break;
    }
}

// The first touch finger drives the mouse itself; SDL's own mouse events for it are not wanted.
static void deliver_mouse_motion(ScriptHost *ctx, const SDL_MouseMotionEvent *event)
{
    if (event->which == SDL_TOUCH_MOUSEID) {
        return;
    }
    const CanvasMapping mapping = canvas_mapping(&ctx->view);
    int32_t x = 0, y = 0;
    // Only the absolute position is mapped to canvas coordinates. xrel and yrel go to the runtime
    // unmapped.
    inputcoords_from_window(&mapping, event->x, event->y, &x, &y);
    call(ctx, "mouse_move_relative", {integer(x), integer(y), integer(event->xrel), integer(event->yrel)});
}

static void deliver_finger_down(ScriptHost *ctx, const SDL_TouchFingerEvent *event)
{
    // A null result means no finger record was made, and the event is dropped.
    TouchFinger *finger = touch_finger_down(&delivery.touch, event->touchId, event->fingerId);
    if (!finger) {
        return;
    }
    const CanvasMapping mapping = canvas_mapping(&ctx->view);
    int32_t x = 0, y = 0;
    inputcoords_from_touch(&mapping, event->x, event->y, &x, &y);
    call(ctx, "finger_down", {integer(finger->index), integer(x), integer(y)});
    // Only the finger that claims primary also moves the mouse and then presses left, in that
    // order, so the press lands at the touch point.
    if (touch_claim_primary(&delivery.touch, finger)) {
        call(ctx, "mouse_move", {integer(x), integer(y)});
        call(ctx, "mouse_button_pressed", {integer(SDL_BUTTON_LEFT)});
    }
}

static void deliver_finger_up(ScriptHost *ctx, const SDL_TouchFingerEvent *event)
{
    TouchFinger *finger = touch_find(&delivery.touch, event->touchId, event->fingerId);
    if (!finger) {
        return;
    }
    // The primary check and the button release both happen before touch_finger_up, whose effect on
    // the finger record is not relied on.
    if (touch_is_primary(&delivery.touch, finger)) {
        call(ctx, "mouse_button_up", {integer(SDL_BUTTON_LEFT)});
    }
    // The index is read first so finger_up reports it regardless of what touch_finger_up does to
    // the record.
    const int32_t index = finger->index;
    touch_finger_up(&delivery.touch, finger);
    call(ctx, "finger_up", {integer(index)});
}

static void deliver_finger_motion(ScriptHost *ctx, const SDL_TouchFingerEvent *event)
{
    TouchFinger *finger = touch_find(&delivery.touch, event->touchId, event->fingerId);
    if (!finger) {
        return;
    }
    const CanvasMapping mapping = canvas_mapping(&ctx->view);
    int32_t x = 0, y = 0;
    inputcoords_from_touch(&mapping, event->x, event->y, &x, &y);
    // For the primary finger, mouse_move is sent before finger_move.
    if (touch_is_primary(&delivery.touch, finger)) {
        call(ctx, "mouse_move", {integer(x), integer(y)});
    }
    call(ctx, "finger_move", {integer(finger->index), integer(x), integer(y)});
}

static CanvasMapping canvas_mapping(const ViewSizes *view)
{
    // The brace order must follow CanvasMapping's member order.
    return {view->scale, view->letterbox_x, view->letterbox_y, view->output_width, view->output_height};
}

static void call(ScriptHost *ctx, const char *method, std::initializer_list<mrb_value> args)
{
    // The initializer list's storage lives until the end of the full expression, so args.begin()
    // stays valid for the whole call.
    scripthost_call(ctx->mrb, ctx->runtime, method, (int)args.size(), args.begin());
}

static mrb_value integer(int64_t value)
{
    return mrb_fixnum_value((mrb_int)value);
}

// Events pushed by other code are not bound to terminate their text.
static size_t bounded_length(const char *text, size_t capacity)
{
    size_t len = 0;
    // A text that fills all of its capacity with no NUL yields the full capacity, for example 32
    // for a 32-byte array.
    while (len < capacity && text[len]) {
        len++;
    }
    return len;
}
