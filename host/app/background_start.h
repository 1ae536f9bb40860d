// Start-up work that needs neither the window nor each other, done on threads of its
// own while the main thread goes on: loading the script library image (beside making the
// window and renderer) and opening the sound device (once the window's hints are set:
// SDL's hints may not be written while another thread reads them). Each is waited for
// where its result is first needed; a start-up failure meanwhile waits for both (and
// closes the device) before exiting.
#pragma once
#include <SDL.h>

#include "audio/audio.h"
#include "script/scripthost.h"

struct BackgroundStart {
    SDL_Thread *audio_thread;   // null once waited for, or when none could start (then the work runs when waited for)
    AudioEngine *audio;
    SDL_Thread *library_thread; // likewise
    ScriptHost *host;
    int audio_done, library_done;
};

void background_start_library(BackgroundStart *start, ScriptHost *host); // first: starts loading the library
void background_start_audio(BackgroundStart *start, AudioEngine *audio); // then: starts opening the sound device
int background_start_audio_opened(BackgroundStart *start);   // waits; 1 when the device (or a silent one) is open
int background_start_library_loaded(BackgroundStart *start); // waits; 0 when the image raised (exception left pending)
