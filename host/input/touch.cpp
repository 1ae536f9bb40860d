/*
 * Keeps the live fingers in a doubly linked list with the newest at the head, numbers each new
 * finger from a counter in the state and tracks at most one primary finger. touch_finger_up
 * unlinks and frees a finger, clearing primary when it was that finger; touch_clear repeats this
 * from the head until the list is empty.
 */
#include "input/touch.h"

#include <SDL.h>

TouchFinger *touch_finger_down(TouchState *state, int64_t touch_id, int64_t finger_id)
{
    TouchFinger *finger = (TouchFinger *)SDL_calloc(1, sizeof(TouchFinger));
    if (!finger) {
        SDL_OutOfMemory();
        return nullptr;
    }
    // Numbering starts over at 1 instead of running past the largest index.
    state->counter = (state->counter < 0 || state->counter == INT32_MAX) ? 1 : state->counter + 1;
    // From a counter of 0 the first finger gets 1; after INT32_MAX, or from a negative counter,
    // the next finger gets 1 again.
    finger->index = state->counter;
    finger->touch_id = touch_id;
    finger->finger_id = finger_id;
    finger->next = state->head;
    if (state->head) {
        state->head->prev = finger;
    }
    state->head = finger;
    return finger;
}

TouchFinger *touch_find(const TouchState *state, int64_t touch_id, int64_t finger_id)
{
    for (TouchFinger *finger = state->head; finger; finger = finger->next) {
        if (finger->touch_id == touch_id && finger->finger_id == finger_id) {
            return finger;
        }
    }
    return nullptr;
}

int touch_claim_primary(TouchState *state, TouchFinger *finger)
{
    // An existing primary is never replaced here; it stays until touch_finger_up clears it.
    if (state->primary) {
        return 0;
    }
    state->primary = finger;
    return 1;
}

int touch_is_primary(const TouchState *state, const TouchFinger *finger)
{
    return finger && state->primary == finger;
}

void touch_finger_up(TouchState *state, TouchFinger *finger)
{
    if (state->primary == finger) {
        state->primary = nullptr;
    }
    if (finger->prev) {
        finger->prev->next = finger->next;
    } else {
        state->head = finger->next;
    }
    if (finger->next) {
        finger->next->prev = finger->prev;
    }
    SDL_free(finger);
}

void touch_clear(TouchState *state)
{
    while (state->head) {
        touch_finger_up(state, state->head);
    }
}
