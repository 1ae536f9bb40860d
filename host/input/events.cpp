/*
 * Drains the event queue on the simulation thread, turning each SDL event into a call on the
 * script runtime. Each batch's events are copied out one at a time and delivered inside a saved GC
 * arena, then the batch is discarded, which frees what the events own. Window events update the
 * context's focus flags. Mouse and touch positions map to canvas coordinates through the render
 * thread's scale and letterbox. Touches keep a finger table whose primary finger also drives the
 * mouse. Events SDL synthesizes between mouse and touch are dropped, so nothing arrives twice.
 */
#include "input/events.h"

#include <mruby/string.h>

#include <initializer_list>

#include "core/log.h"
#include "input/eventbatch.h"
#include "input/inputcoords.h"
#include "input/touch.h"

// Fingers live from finger-down to finger-up; only the simulation thread touches them.
static TouchState touch_state;

static void deliver_event(FfiContext *ctx, RenderContext *context, const SDL_Event *event);
static void deliver_window_event(FfiContext *ctx, RenderContext *context, const SDL_WindowEvent *event);
static void deliver_mouse_motion(FfiContext *ctx, RenderContext *context, const SDL_MouseMotionEvent *event);
static void deliver_finger_down(FfiContext *ctx, RenderContext *context, const SDL_TouchFingerEvent *event);
static void deliver_finger_up(FfiContext *ctx, const SDL_TouchFingerEvent *event);
static void deliver_finger_motion(FfiContext *ctx, RenderContext *context, const SDL_TouchFingerEvent *event);
static CanvasMapping canvas_mapping(const RenderContext *context);
static void call(FfiContext *ctx, const char *method, std::initializer_list<mrb_value> args);
static mrb_value integer(int64_t value);
static size_t bounded_length(const char *text, size_t capacity);

void events_deliver(FfiContext *ctx, RenderContext *context)
{
    mrb_state *mrb = ctx->mrb;
    while (ThreadStreamPack *batch = threadstreamqueue_getitem(context->event_queue)) {
        uint64_t count = 0;
        SDL_Event *events = eventbatch_events(batch, &count);
        for (uint64_t i = 0; i < count; i++) {
            SDL_Event event;
            // Delivery works on a local copy, while the entry in the pack keeps the owned pointers
            // that the discard below frees.
            SDL_memcpy(&event, &events[i], sizeof(event));
            // Restoring the arena after each event keeps the Ruby values made for its call from
            // piling up over a long batch.
            const int ai = mrb_gc_arena_save(mrb);
            deliver_event(ctx, context, &event);
            mrb_gc_arena_restore(mrb, ai);
        }
        eventbatch_discard(batch); // what the events own is released after delivery, ignored kinds included
    }
}

void events_shutdown(RenderContext *context)
{
    if (context) {
        eventbatch_discard_queue(context->event_queue);
    }
    // The finger table is cleared too, so no finger held at shutdown stays recorded.
    touch_clear(&touch_state);
}

static void deliver_event(FfiContext *ctx, RenderContext *context, const SDL_Event *event)
{
    mrb_state *mrb = ctx->mrb;
    switch (event->type) {
    case SDL_QUIT:
        // A quit only sets a key slot that the scripts poll, rather than calling into them.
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
        // The text may fill its whole buffer without a terminator, so its length is bounded by the
        // array's size.
        call(ctx, "textinput", {mrb_str_new(mrb, event->text.text, bounded_length(event->text.text, sizeof(event->text.text)))});
        break;
    case SDL_MOUSEMOTION:
        deliver_mouse_motion(ctx, context, &event->motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Presses SDL derives from touches are dropped, because deliver_finger_down reports the
        // primary finger's press itself.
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
    case SDL_FINGERDOWN:
        // Touch events SDL synthesizes from the mouse are dropped, so mouse input is not reported
        // twice.
        if (event->tfinger.touchId != SDL_MOUSE_TOUCHID) {
            deliver_finger_down(ctx, context, &event->tfinger);
        }
        break;
    case SDL_FINGERUP:
        if (event->tfinger.touchId != SDL_MOUSE_TOUCHID) {
            deliver_finger_up(ctx, &event->tfinger);
        }
        break;
    case SDL_FINGERMOTION:
        if (event->tfinger.touchId != SDL_MOUSE_TOUCHID) {
            deliver_finger_motion(ctx, context, &event->tfinger);
        }
        break;
    default:
        break;
    }
}

static void deliver_window_event(FfiContext *ctx, RenderContext *context, const SDL_WindowEvent *event)
{
    // Events for any other window are ignored.
    if (event->windowID != context->window_id) {
        return;
    }
    switch (event->event) {
    case SDL_WINDOWEVENT_ENTER:
        // The atomic flag serves readers outside the scripts, and the call then tells the scripts.
        SDL_AtomicSet(&context->mouse_focus, 1);
        call(ctx, "window_mouse_focus_changed", {mrb_true_value()});
        break;
    case SDL_WINDOWEVENT_LEAVE:
        SDL_AtomicSet(&context->mouse_focus, 0);
        call(ctx, "window_mouse_focus_changed", {mrb_false_value()});
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        SDL_AtomicSet(&context->keyboard_focus, 1);
        call(ctx, "window_keyboard_focus_changed", {mrb_true_value()});
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        SDL_AtomicSet(&context->keyboard_focus, 0);
        call(ctx, "window_keyboard_focus_changed", {mrb_false_value()});
        break;
    default:
        break;
    }
}

// The first touch finger drives the mouse itself; SDL's own mouse events for it are not wanted.
static void deliver_mouse_motion(FfiContext *ctx, RenderContext *context, const SDL_MouseMotionEvent *event)
{
    if (event->which == SDL_TOUCH_MOUSEID) {
        return;
    }
    const CanvasMapping mapping = canvas_mapping(context);
    int32_t x = 0, y = 0;
    inputcoords_from_window(&mapping, event->x, event->y, &x, &y);
    call(ctx, "mouse_move_relative", {integer(x), integer(y), integer(event->xrel), integer(event->yrel)});
}

static void deliver_finger_down(FfiContext *ctx, RenderContext *context, const SDL_TouchFingerEvent *event)
{
    // When touch_finger_down gives no finger, this touch gets no calls here.
    TouchFinger *finger = touch_finger_down(&touch_state, event->touchId, event->fingerId);
    if (!finger) {
        return;
    }
    const CanvasMapping mapping = canvas_mapping(context);
    int32_t x = 0, y = 0;
    inputcoords_from_touch(&mapping, event->x, event->y, &x, &y);
    call(ctx, "finger_down", {integer(finger->index), integer(x), integer(y)});
    // Only the finger that claims primary also moves the mouse and presses the left button, so a
    // one-finger tap reads as a click.
    if (touch_claim_primary(&touch_state, finger)) {
        call(ctx, "mouse_move", {integer(x), integer(y)});
        call(ctx, "mouse_button_pressed", {integer(SDL_BUTTON_LEFT)});
    }
}

static void deliver_finger_up(FfiContext *ctx, const SDL_TouchFingerEvent *event)
{
    TouchFinger *finger = touch_find(&touch_state, event->touchId, event->fingerId);
    if (!finger) {
        return;
    }
    // The button is released while the finger is still in the table and can be checked as primary.
    if (touch_is_primary(&touch_state, finger)) {
        call(ctx, "mouse_button_up", {integer(SDL_BUTTON_LEFT)});
    }
    // Read first, since touch_finger_up hands the finger back to the table.
    const int32_t index = finger->index;
    touch_finger_up(&touch_state, finger);
    call(ctx, "finger_up", {integer(index)});
}

static void deliver_finger_motion(FfiContext *ctx, RenderContext *context, const SDL_TouchFingerEvent *event)
{
    TouchFinger *finger = touch_find(&touch_state, event->touchId, event->fingerId);
    if (!finger) {
        return;
    }
    const CanvasMapping mapping = canvas_mapping(context);
    int32_t x = 0, y = 0;
    inputcoords_from_touch(&mapping, event->x, event->y, &x, &y);
    // Only the primary finger moves the mouse; every tracked finger still gets finger_move.
    if (touch_is_primary(&touch_state, finger)) {
        call(ctx, "mouse_move", {integer(x), integer(y)});
    }
    call(ctx, "finger_move", {integer(finger->index), integer(x), integer(y)});
}

// Plain fields the render thread writes when the window is resized; read without a lock.
static CanvasMapping canvas_mapping(const RenderContext *context)
{
    return {context->scale, context->letterbox_x, context->letterbox_y, context->output_width, context->output_height};
}

static void call(FfiContext *ctx, const char *method, std::initializer_list<mrb_value> args)
{
    // An initializer list's storage is contiguous, so begin() serves as the argument array for the
    // given count.
    scripthost_call(ctx->mrb, ctx->runtime, method, (int)args.size(), args.begin());
}

static mrb_value integer(int64_t value)
{
    // Values are narrowed to mrb_int, the script runtime's integer type.
    return mrb_fixnum_value((mrb_int)value);
}

// Events pushed by other code are not bound to terminate their text.
static size_t bounded_length(const char *text, size_t capacity)
{
    size_t len = 0;
    // Stops at the first NUL or at capacity, whichever comes first: a full buffer with no NUL
    // gives its whole capacity.
    while (len < capacity && text[len]) {
        len++;
    }
    return len;
}
