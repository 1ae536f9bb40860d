// Controller keys as the game receives them: which key numbers a controller's buttons
// and axes press, and the per-key state that turns polls into one down call, a held
// call every tick, and one up call. No devices here: readings come in as values.
#pragma once
#include <SDL.h>

#include <cstdint>

enum {
    PADKEYS_COUNT = 30,                  // key numbers 0 to 29 per player
    PADKEYS_STICK_THRESHOLD = 20001,     // a stick or trigger counts from here, on either side
};

// Key numbers the game's table names (up = 1 ... home = 29); 0 and 5 to 12 are never polled.
enum PadKey {
    PADKEY_UP = 1, PADKEY_DOWN = 2, PADKEY_LEFT = 3, PADKEY_RIGHT = 4,
    PADKEY_START = 13, PADKEY_B = 14, PADKEY_A = 15, PADKEY_X = 16, PADKEY_Y = 17,
    PADKEY_L1 = 18, PADKEY_R1 = 19, PADKEY_L3 = 20, PADKEY_R3 = 21, PADKEY_L2 = 22, PADKEY_R2 = 23,
    PADKEY_DPAD_UP = 24, PADKEY_DPAD_DOWN = 25, PADKEY_DPAD_LEFT = 26, PADKEY_DPAD_RIGHT = 27,
    PADKEY_SELECT = 28, PADKEY_HOME = 29,
};

// Key states: 0 up, 1 pressed since the last delivery, 2 held, 3 released since the last delivery.
enum PadKeyState { PADKEY_STATE_UP = 0, PADKEY_STATE_PRESSED = 1, PADKEY_STATE_HELD = 2, PADKEY_STATE_RELEASED = 3 };
enum PadKeyCall { PADKEY_CALL_NONE, PADKEY_CALL_DOWN, PADKEY_CALL_HELD, PADKEY_CALL_UP };

// One controller as polled: SDL's game-controller buttons and axes.
struct PadReading {
    uint8_t buttons[SDL_CONTROLLER_BUTTON_MAX];
    int16_t axes[SDL_CONTROLLER_AXIS_MAX];
};

uint32_t padkeys_flags(const PadReading *reading);                   // bit k set: key number k is pressed
void padkeys_poll(int32_t states[PADKEYS_COUNT], uint32_t flags);    // a set flag presses (unless held), a clear one releases a held key
PadKeyCall padkeys_deliver(int32_t *state);                          // the call this tick owes the game for one key; advances the state
