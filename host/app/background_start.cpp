/*
 * Runs the script library load and the sound-device open on SDL threads of their own, and joins
 * each one where its result is first needed. finish joins the thread, or runs the work on the
 * caller's thread when no thread was created, and then marks that half done. The start-up undo
 * hook set by background_start_library waits for both threads and closes an opened device. It
 * stays set until both halves are done.
 */
#include "app/background_start.h"

#include "core/startup.h"
#include "loop/frameloop.h"

static int open_audio(void *start);
static int load_library(void *start);
static int finish(SDL_Thread **thread, int (*work)(void *), BackgroundStart *start, int *done);
static void abandon(void *start);

void background_start_library(BackgroundStart *start, ScriptHost *host)
{
    *start = {};
    start->host = host;
    // The library's top level runs deep enough to need the simulation thread's stack.
    start->library_thread = SDL_CreateThreadWithStackSize(load_library, "library load", SIMULATION_STACK_SIZE, start);
    startup_set_undo(abandon, start);
}

void background_start_audio(BackgroundStart *start, AudioEngine *audio)
{
    start->audio = audio;
    start->audio_thread = SDL_CreateThread(open_audio, "audio open", start);
}

int background_start_audio_opened(BackgroundStart *start)
{
    return finish(&start->audio_thread, open_audio, start, &start->audio_done);
}

int background_start_library_loaded(BackgroundStart *start)
{
    return finish(&start->library_thread, load_library, start, &start->library_done);
}

static int open_audio(void *start)
{
    return audio_init(((BackgroundStart *)start)->audio, AUDIO_OUTPUT_DEVICE);
}

static int load_library(void *start)
{
    ScriptHost *host = ((BackgroundStart *)start)->host;
    return scripthost_load_library(host->mrb);
}

static int finish(SDL_Thread **thread, int (*work)(void *), BackgroundStart *start, int *done)
{
    int result = 0;
    // When thread creation failed, the handle is null and the work runs here, synchronously.
    if (*thread) {
        SDL_WaitThread(*thread, &result);
        *thread = nullptr;
    } else {
        result = work(start);
    }
    *done = 1;
    // Either half may finish first. The undo hook stays in place until both have finished, because
    // until then abandon still has a thread to wait for.
    if (start->audio_done && start->library_done) {
        startup_set_undo(nullptr, nullptr);
    }
    return result;
}

// Start-up failed meanwhile. Exiting under the threads would tear their libraries down
// while they run, and the sound library's own teardown at exit expects its device closed.
static void abandon(void *data)
{
    BackgroundStart *start = (BackgroundStart *)data;
    if (start->library_thread) {
        SDL_WaitThread(start->library_thread, nullptr);
        start->library_thread = nullptr;
    }
    if (start->audio_thread) {
        int opened = 0;
        SDL_WaitThread(start->audio_thread, &opened);
        start->audio_thread = nullptr;
        // The audio thread returns audio_init's result, so only a device that actually opened is
        // closed.
        if (opened) {
            audio_quit(start->audio);
        }
    }
}
