/*
 * Turns a kind name and a list of numbers into a filled SDL_Event and puts batches of such events
 * on SDL's queue. testevents_build looks the name up in the kinds table, checks that enough
 * numbers came, zeroes the event, lets the row's fill function set the fields and stamps the
 * current tick count. testevents_push then queues an array of built events in one call and, if SDL
 * takes fewer than all of them, hands each one it did not take to eventbatch_release_event.
 */
#include "input/testevents.h"

#include "input/eventbatch.h"

// One row of the table: fill reads only v[0] to v[values - 1], so a kind's values count is the
// least a caller must pass, and text is read only by the text and drop_file kinds.
struct TestEventKind {
    const char *name;
    int values;  // how many numbers it needs
    void (*fill)(SDL_Event *event, const double *v, const char *text);
};

static void fill_key(SDL_Event *event, Uint32 type, const double *v);
static Uint32 mouse_id(double touch_flag);
static int32_t as_int(double value);
static int64_t as_int64(double value);

// One row per kind: its name, the numbers it takes, and how they land in the event.
static const TestEventKind kinds[] = {
    {"key_down", 3, [](SDL_Event *e, const double *v, const char *) { fill_key(e, SDL_KEYDOWN, v); }},       // sym, mod, repeat
    {"key_up", 3, [](SDL_Event *e, const double *v, const char *) { fill_key(e, SDL_KEYUP, v); }},           // sym, mod, repeat
    {"text", 0, [](SDL_Event *e, const double *, const char *text) {
         e->type = SDL_TEXTINPUT;
         // SDL_strlcpy copies at most the buffer size less one and always terminates, so a longer
         // text is cut short; a null text gives an empty one.
         SDL_strlcpy(e->text.text, text ? text : "", sizeof(e->text.text));
     }},
    {"mouse_motion", 5, [](SDL_Event *e, const double *v, const char *) {                                     // x, y, xrel, yrel, from touch
         e->type = SDL_MOUSEMOTION;
         e->motion.x = as_int(v[0]);
         e->motion.y = as_int(v[1]);
         e->motion.xrel = as_int(v[2]);
         e->motion.yrel = as_int(v[3]);
         e->motion.which = mouse_id(v[4]);
     }},
    {"mouse_button_down", 2, [](SDL_Event *e, const double *v, const char *) {                                // button, from touch
         e->type = SDL_MOUSEBUTTONDOWN;
         e->button.button = (Uint8)as_int(v[0]);
         e->button.state = SDL_PRESSED;
         e->button.which = mouse_id(v[1]);
     }},
    {"mouse_button_up", 2, [](SDL_Event *e, const double *v, const char *) {                                  // button, from touch
         e->type = SDL_MOUSEBUTTONUP;
         e->button.button = (Uint8)as_int(v[0]);
         e->button.state = SDL_RELEASED;
         e->button.which = mouse_id(v[1]);
     }},
    {"mouse_wheel", 4, [](SDL_Event *e, const double *v, const char *) {                                      // x, y, flipped, from touch
         e->type = SDL_MOUSEWHEEL;
         e->wheel.x = as_int(v[0]);
         e->wheel.y = as_int(v[1]);
         // The integer fields take the truncated value and the precise fields the exact one, so
         // 1.5 becomes x 1 and preciseX 1.5.
         e->wheel.preciseX = (float)v[0];
         e->wheel.preciseY = (float)v[1];
         e->wheel.direction = v[2] != 0 ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
         e->wheel.which = mouse_id(v[3]);
     }},
    {"finger_down", 4, [](SDL_Event *e, const double *v, const char *) {                                      // touch id, finger id, x, y (0..1)
         e->type = SDL_FINGERDOWN;
         e->tfinger.touchId = (SDL_TouchID)as_int64(v[0]);
         e->tfinger.fingerId = (SDL_FingerID)as_int64(v[1]);
         e->tfinger.x = (float)v[2];
         e->tfinger.y = (float)v[3];
         e->tfinger.pressure = 1.0f;
     }},
    {"finger_up", 4, [](SDL_Event *e, const double *v, const char *) {
         e->type = SDL_FINGERUP;
         e->tfinger.touchId = (SDL_TouchID)as_int64(v[0]);
         e->tfinger.fingerId = (SDL_FingerID)as_int64(v[1]);
         e->tfinger.x = (float)v[2];
         e->tfinger.y = (float)v[3];
     }},
    {"finger_motion", 4, [](SDL_Event *e, const double *v, const char *) {
         e->type = SDL_FINGERMOTION;
         e->tfinger.touchId = (SDL_TouchID)as_int64(v[0]);
         e->tfinger.fingerId = (SDL_FingerID)as_int64(v[1]);
         e->tfinger.x = (float)v[2];
         e->tfinger.y = (float)v[3];
         e->tfinger.pressure = 1.0f;
     }},
    {"window", 2, [](SDL_Event *e, const double *v, const char *) {                                           // SDL_WINDOWEVENT_*, window id
         e->type = SDL_WINDOWEVENT;
         e->window.event = (Uint8)as_int(v[0]);
         e->window.windowID = (Uint32)as_int(v[1]);
     }},
    {"quit", 0, [](SDL_Event *e, const double *, const char *) { e->type = SDL_QUIT; }},
    {"drop_file", 0, [](SDL_Event *e, const double *, const char *text) {
         e->type = SDL_DROPFILE;
         // The event owns this copy of the name; a null text still gets an allocated empty string.
         e->drop.file = SDL_strdup(text ? text : "");
     }},
    {"joy_axis", 3, [](SDL_Event *e, const double *v, const char *) {                                         // instance id, axis, value
         e->type = SDL_JOYAXISMOTION;
         e->jaxis.which = as_int(v[0]);
         e->jaxis.axis = (Uint8)as_int(v[1]);
         e->jaxis.value = (Sint16)as_int(v[2]);
     }},
    {"joy_hat", 3, [](SDL_Event *e, const double *v, const char *) {                                          // instance id, hat, position bits
         e->type = SDL_JOYHATMOTION;
         e->jhat.which = as_int(v[0]);
         e->jhat.hat = (Uint8)as_int(v[1]);
         e->jhat.value = (Uint8)as_int(v[2]);
     }},
    {"joy_button", 3, [](SDL_Event *e, const double *v, const char *) {                                       // instance id, button, pressed
         // One kind serves both directions: a nonzero third value gives a button-down event in the
         // pressed state, zero gives a button-up event in the released state.
         e->type = v[2] != 0 ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
         e->jbutton.which = as_int(v[0]);
         e->jbutton.button = (Uint8)as_int(v[1]);
         e->jbutton.state = v[2] != 0 ? SDL_PRESSED : SDL_RELEASED;
     }},
    {"joy_removed", 1, [](SDL_Event *e, const double *v, const char *) {                                      // instance id
         e->type = SDL_JOYDEVICEREMOVED;
         e->jdevice.which = as_int(v[0]);
     }},
};

int testevents_build(const char *kind, const double *values, int count, const char *text, SDL_Event *event)
{
    for (const TestEventKind &candidate : kinds) {
        if (SDL_strcmp(candidate.name, kind) != 0) {
            continue;
        }
        // Extra values are ignored; too few return 0 before the event is touched, as does a name
        // that matches no row.
        if (count < candidate.values) {
            return 0;
        }
        // Zeroing first leaves every field a kind does not set at 0, and the timestamp is written
        // after fill so no row needs to set it.
        SDL_zerop(event);
        candidate.fill(event, values, text);
        event->common.timestamp = SDL_GetTicks();
        return 1;
    }
    return 0;
}

int testevents_push(SDL_Event *events, int count)
{
    int added = SDL_PeepEvents(events, count, SDL_ADDEVENT, 0, 0);
    if (added == count) {
        return 1;
    }
    // SDL_PeepEvents answers a negative number on error, in which case nothing was queued and
    // every event is released; otherwise only the events from the count it took onward are
    // released, so 5 events with 3 taken releases events 3 and 4.
    for (int i = added < 0 ? 0 : added; i < count; i++) {
        eventbatch_release_event(&events[i]);
    }
    return 0;
}

static void fill_key(SDL_Event *event, Uint32 type, const double *v)
{
    event->type = type;
    event->key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event->key.repeat = (Uint8)(v[2] != 0);
    event->key.keysym.sym = as_int(v[0]);
    event->key.keysym.mod = (Uint16)as_int(v[1]);
    // The scancode is looked up from the key symbol, so a script passes only sym, mod and repeat.
    event->key.keysym.scancode = SDL_GetScancodeFromKey(as_int(v[0]));
}

static Uint32 mouse_id(double touch_flag)
{
    // A nonzero flag gives the event SDL's touch mouse id, the id SDL puts on mouse events it
    // makes from touches; zero leaves the id at 0.
    return touch_flag != 0 ? SDL_TOUCH_MOUSEID : 0;
}

// Test scripts can pass anything; out-of-range numbers are clamped, NaN becomes 0.
static int32_t as_int(double value)
{
    // Only NaN compares unequal to itself. Other in-range values truncate toward zero, so -2.7
    // gives -2, while 3e9 clamps to INT32_MAX.
    if (!(value == value)) {
        return 0;
    }
    return value >= 2147483647.0 ? INT32_MAX : value <= -2147483648.0 ? INT32_MIN : (int32_t)value;
}

static int64_t as_int64(double value)
{
    if (!(value == value)) {
        return 0;
    }
    // The bounds sit just inside the int64 range, so any double from 9.2e18 up becomes INT64_MAX
    // and the cast below only ever sees values that fit.
    return value >= 9.2e18 ? INT64_MAX : value <= -9.2e18 ? INT64_MIN : (int64_t)value;
}
