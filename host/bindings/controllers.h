// The players' controllers as the runtime hears of them (simulation thread): the pad
// records of each event batch, and once per tick the key calls owed from the previous
// poll, the poll itself, and the stick values.
#pragma once
#include <SDL.h>

#include "script/scripthost.h"

void controllers_deliver_keys(ScriptHost *ctx);                         // controller_key_down/held/up for what the previous tick's poll found
void controllers_deliver_record(ScriptHost *ctx, const SDL_Event *event); // a pad record: the newest snapshot kept, connections told
void controllers_poll(ScriptHost *ctx);                                 // the newest snapshot into the key states
void controllers_deliver_sticks(ScriptHost *ctx);                       // the left/right_analog_x/y_player_N calls that would change something
