// The engine's own records among the events of a batch: what the render thread, which
// owns every controller and joystick, tells the simulation thread about them. A record
// fills one SDL_Event slot, so it travels in order with the events polled around it.
// Nothing from SDL's queue ever carries the record type: the pump turns such an event
// into an ignored one before it enters a batch.
#pragma once
#include <SDL.h>

#include <cstdint>

enum {
    PAD_PLAYERS = 4,
    PAD_STICK_AXES = 4,                  // left x, left y, right x, right y
    PAD_REST_AXES_MAX = 32,              // axes of a raw joystick whose resting value is reported
    PADRECORD_EVENT_TYPE = SDL_LASTEVENT - 1,
};

enum PadRecordKind : uint32_t {
    PADRECORD_SNAPSHOT = 1,              // every player's pressed keys and stick values, as polled
    PADRECORD_CONNECTED,                 // a controller took a player's slot
    PADRECORD_DISCONNECTED,              // a player's controller went away
    PADRECORD_RAW_CONNECTED,             // a joystick opened for the configuration screen
};

// Name and resting axis values of a raw joystick; owned by the record that carries it.
struct PadJoystickInfo {
    char guid[33];
    int32_t axis_count;                  // values in rest, at most PAD_REST_AXES_MAX
    int16_t rest[PAD_REST_AXES_MAX];     // each axis as it read when the joystick was opened: where a press starts from
    char name[1];                        // the joystick's name, allocated to its length
};

struct PadSnapshot {
    uint32_t keys[PAD_PLAYERS];                      // bit k: key number k is pressed (see padkeys.h)
    int16_t sticks[PAD_PLAYERS][PAD_STICK_AXES];     // 0 for a player without a controller
};

struct PadRecord {
    uint32_t type;                       // PADRECORD_EVENT_TYPE
    uint32_t kind;                       // PadRecordKind
    union {
        PadSnapshot snapshot;
        int32_t player;                  // 1 to 4, CONNECTED and DISCONNECTED
        struct {
            int32_t jid;
            PadJoystickInfo *info;
        } raw;
    };
};

static_assert(sizeof(PadRecord) <= sizeof(SDL_Event), "a pad record must fit an event slot");

// A record is copied in and out of an event slot, never read through a cast of it.
inline void padrecord_store(SDL_Event *slot, const PadRecord *record)
{
    SDL_zerop(slot);
    SDL_memcpy(slot, record, sizeof(*record));
}

inline int padrecord_load(const SDL_Event *slot, PadRecord *record)
{
    if (slot->type != PADRECORD_EVENT_TYPE) {
        return 0;
    }
    SDL_memcpy(record, slot, sizeof(*record));
    return 1;
}

// Frees what a record owns, at most once (the slot is left owning nothing).
inline void padrecord_release(SDL_Event *slot)
{
    PadRecord record;
    if (padrecord_load(slot, &record) && record.kind == PADRECORD_RAW_CONNECTED && record.raw.info) {
        SDL_free(record.raw.info);
        record.raw.info = nullptr;
        padrecord_store(slot, &record);
    }
}
