/*
 * Maps one polled controller reading to a bit mask of game key numbers and keeps a small state per
 * key so the game sees one down call, held calls, then one up call. Each poll, padkeys_flags
 * builds the mask, padkeys_poll folds it into the player's key states, and at each delivery
 * padkeys_deliver answers the call owed for one key and advances its state.
 */
#include "input/padkeys.h"

static uint32_t bit(int key);
static int pushed_negative(int16_t value);
static int pushed_positive(int16_t value);

uint32_t padkeys_flags(const PadReading *reading)
{
    struct ButtonKey {
        SDL_GameControllerButton button;
        PadKey key;
    };
    // Buttons map one-to-one to keys; the direction keys and the L2/R2 trigger keys come from the
    // checks below, not from this table.
    static const ButtonKey buttons[] = {
        {SDL_CONTROLLER_BUTTON_START, PADKEY_START}, {SDL_CONTROLLER_BUTTON_B, PADKEY_B},
        {SDL_CONTROLLER_BUTTON_A, PADKEY_A}, {SDL_CONTROLLER_BUTTON_X, PADKEY_X},
        {SDL_CONTROLLER_BUTTON_Y, PADKEY_Y}, {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PADKEY_L1},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PADKEY_R1}, {SDL_CONTROLLER_BUTTON_LEFTSTICK, PADKEY_L3},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PADKEY_R3}, {SDL_CONTROLLER_BUTTON_DPAD_UP, PADKEY_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PADKEY_DPAD_DOWN}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PADKEY_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PADKEY_DPAD_RIGHT}, {SDL_CONTROLLER_BUTTON_BACK, PADKEY_SELECT},
        {SDL_CONTROLLER_BUTTON_GUIDE, PADKEY_HOME},
    };
    uint32_t flags = 0;
    for (const ButtonKey &entry : buttons) {
        if (reading->buttons[entry.button]) {
            flags |= bit(entry.key);
        }
    }
    const int16_t *axes = reading->axes;
    // The directions answer to the D-pad and to either stick.
    if (flags & bit(PADKEY_DPAD_UP) || pushed_negative(axes[SDL_CONTROLLER_AXIS_LEFTY]) ||
        pushed_negative(axes[SDL_CONTROLLER_AXIS_RIGHTY])) {
        flags |= bit(PADKEY_UP);
    }
    if (flags & bit(PADKEY_DPAD_DOWN) || pushed_positive(axes[SDL_CONTROLLER_AXIS_LEFTY]) ||
        pushed_positive(axes[SDL_CONTROLLER_AXIS_RIGHTY])) {
        flags |= bit(PADKEY_DOWN);
    }
    if (flags & bit(PADKEY_DPAD_LEFT) || pushed_negative(axes[SDL_CONTROLLER_AXIS_LEFTX]) ||
        pushed_negative(axes[SDL_CONTROLLER_AXIS_RIGHTX])) {
        flags |= bit(PADKEY_LEFT);
    }
    if (flags & bit(PADKEY_DPAD_RIGHT) || pushed_positive(axes[SDL_CONTROLLER_AXIS_LEFTX]) ||
        pushed_positive(axes[SDL_CONTROLLER_AXIS_RIGHTX])) {
        flags |= bit(PADKEY_RIGHT);
    }
    // Both directions are tested for the triggers too, so a trigger reading at or beyond the
    // threshold on either side presses L2 or R2.
    const int16_t left_trigger = axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT];
    const int16_t right_trigger = axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT];
    if (pushed_negative(left_trigger) || pushed_positive(left_trigger)) {
        flags |= bit(PADKEY_L2);
    }
    if (pushed_negative(right_trigger) || pushed_positive(right_trigger)) {
        flags |= bit(PADKEY_R2);
    }
    return flags;
}

// A pressed key whose flag clears before delivery stays pressed: for a tap, poll one sets pressed,
// poll two leaves it, delivery answers down and makes it held, the next poll makes it released,
// and the next delivery answers up.
void padkeys_poll(int32_t states[PADKEYS_COUNT], uint32_t flags)
{
    for (int key = 0; key < PADKEYS_COUNT; key++) {
        if (flags & bit(key)) {
            // A released key pressed again before delivery goes straight back to pressed, so that
            // release produces no up call.
            if (states[key] != PADKEY_STATE_HELD) {
                states[key] = PADKEY_STATE_PRESSED;
            }
        } else if (states[key] == PADKEY_STATE_HELD) {
            states[key] = PADKEY_STATE_RELEASED;
        }
    }
}

PadKeyCall padkeys_deliver(int32_t *state)
{
    switch (*state) {
    case PADKEY_STATE_PRESSED:
        *state = PADKEY_STATE_HELD;
        return PADKEY_CALL_DOWN;
    case PADKEY_STATE_HELD:
        return PADKEY_CALL_HELD;
    case PADKEY_STATE_RELEASED:
        *state = PADKEY_STATE_UP;
        return PADKEY_CALL_UP;
    default:
        return PADKEY_CALL_NONE;
    }
}

static uint32_t bit(int key)
{
    // Key numbers are below PADKEYS_COUNT (30), so the shift stays within 32 bits.
    return 1u << key;
}

static int pushed_negative(int16_t value)
{
    // With the threshold 20001, a reading of -20001 counts and -20000 does not; pushed_positive
    // mirrors this.
    return value <= -PADKEYS_STICK_THRESHOLD;
}

static int pushed_positive(int16_t value)
{
    return value >= PADKEYS_STICK_THRESHOLD;
}
