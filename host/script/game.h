// The runtime object ($zif, a ZIFRuntime) as the host creates and ticks it.
#pragma once
#include "script/scripthost.h"

void game_pre_init(ScriptHost *ctx, int argc, char **argv);         // interns names, zeroes keys, builds the argv string
void game_init(ScriptHost *ctx, int argc, char **argv, int logical_width, int logical_height, int landscape); // creates $zif and mirrors cvars into $cvars; exits 255 on an exception
void game_tick(ScriptHost *ctx);                                     // $zif.__sdl_tick__(SDL_GetTicks())
void game_define_default_tick(mrb_state *mrb);                       // "def tick args; end;", for games that define none
