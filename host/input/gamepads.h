// Game controllers and raw joysticks, owned by the render thread: every SDL joystick
// call happens on the thread that pumps SDL's events. Device events polled there are
// acted on at once (controllers assigned to the four player slots first-free, unknown
// joysticks opened for the configuration screen) and turned into pad records; the
// players' buttons and sticks are polled after each pump into a snapshot record. The
// simulation thread only ever sees these records (padrecord.h), and asks for the
// configuration screen's operations through main-thread jobs.
#pragma once
#include <SDL.h>

#include "input/padrecord.h"

extern int32_t cvar_controller_config_ui; // -1 no joystick takes the raw path, 0 unknown ones, 1 every one

struct Gamepads {
    SDL_GameController *slots[PAD_PLAYERS]; // players one to four; null when free
    SDL_Joystick **raw;                     // raw joysticks this module opened; only it closes them
    int raw_count, raw_capacity;
    PadRecord *notices;                     // records made between pumps (a conversion), sent with the next batch
    int notice_count, notice_capacity;
    PadSnapshot sent;                       // the snapshot the last queued batch carried
    int sent_valid;                         // 0 until one went out, and after a batch was lost
    char *user_mappings_dir;                // where "user_controller_mappings.txt" is saved
};

int gamepads_register_cvars(void);                                 // controller.config_ui; 0 on failure
void gamepads_init(Gamepads *pads, const char *user_mappings_dir); // empty slots; the mapping files are read before (padmappings.h)
void gamepads_react(Gamepads *pads, SDL_Event *event);            // a polled event: device arrivals and removals handled, the slot rewritten as a pad record where the game must hear of it
int gamepads_take_notice(Gamepads *pads, SDL_Event *slot);        // the oldest waiting record into the slot; 0 when none waits
int gamepads_take_snapshot(Gamepads *pads, SDL_Event *slot);      // the players' state as a record, when it changed since the last one sent; 0 otherwise
void gamepads_batch_lost(Gamepads *pads);                         // the batch with the last snapshot never left: send the next one whatever it holds
void gamepads_close_raw_joystick(Gamepads *pads, SDL_JoystickID jid); // a raw joystick this module opened; any other id is left alone
void gamepads_convert_raw_joystick(Gamepads *pads, SDL_JoystickID jid); // closed as a raw joystick, opened as a controller when SDL now knows its mapping
void gamepads_add_mapping(Gamepads *pads, const char *mapping);  // into SDL's database and, once SDL took it, the user's mapping file
void gamepads_shutdown(Gamepads *pads);                           // controllers of players one to four, then the raw joysticks, closed
