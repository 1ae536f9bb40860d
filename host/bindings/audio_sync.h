// The audio sync: once per frame, after the frame's outputs are packed, the game's
// `args.audio` Hash is reconciled with the audio engine's live sources. A new entry
// starts a source, a started one (its `cptr` handle) is updated, an entry the game
// removed or replaced stops its source, and a source that has played out removes its
// own entry. Also the script callback that feeds procedural streams. Simulation thread.
#pragma once
#include <mruby.h>

#include "audio/audio.h"
#include "script/scripthost.h"

void audio_sync_frame(ScriptHost *ctx, AudioEngine *engine);                       // reconciles $zif.audio with the live sources
void audio_sync_read_settings(mrb_state *mrb, mrb_value settings, AudioSource *source); // x, y, playtime, gain, pitch, looping, paused by the script conversion rules
