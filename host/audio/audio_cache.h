// The decoded-file cache: one OpenAL buffer per distinct path, made on first use and
// kept for the rest of the run, shared by every source that plays the path.
#pragma once
#include "audio/audio.h"

AudioCachedBuffer *audio_cache_get(AudioEngine *engine, const char *path); // the path's entry (decoding it on first use), or null when it cannot play (reason logged)
void audio_cache_free(AudioEngine *engine);                                  // deletes every buffer and entry
