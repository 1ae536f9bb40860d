// Touch fingers as the game sees them. Each finger that comes down gets the next finger
// index; the first finger that touches while no finger is primary stands in for the
// mouse until it lifts. Used by the simulation thread alone.
#pragma once
#include <cstdint>

struct TouchFinger {
    int64_t touch_id;   // the touch device
    int64_t finger_id;  // the finger on that device
    int32_t index;      // the number the game sees
    TouchFinger *prev;
    TouchFinger *next;
};

struct TouchState {
    TouchFinger *head;     // newest first
    TouchFinger *primary;  // the finger that drives the mouse, or null
    int32_t counter;       // index of the newest finger; 0 before the first
};

TouchFinger *touch_finger_down(TouchState *state, int64_t touch_id, int64_t finger_id); // new record at the head with the next index; null when allocation fails
TouchFinger *touch_find(const TouchState *state, int64_t touch_id, int64_t finger_id);  // the live record of that finger, or null
int touch_claim_primary(TouchState *state, TouchFinger *finger);                       // makes it primary when none is; 1 when it became primary
int touch_is_primary(const TouchState *state, const TouchFinger *finger);              // 1 for the primary finger
void touch_finger_up(TouchState *state, TouchFinger *finger);                          // unlinks and frees it (and clears primary if it was)
void touch_clear(TouchState *state);                                                   // frees every record (shutdown); the counter is kept
