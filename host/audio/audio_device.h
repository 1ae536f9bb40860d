// The OpenAL output device and context. Without a sound card the engine still runs: it
// falls back to a silent device, an OpenAL Soft loopback device that a thread of ours
// renders at real-time pace and throws away (OpenAL Soft does not follow SDL's audio
// driver variable, so asking for a "dummy" driver would not help). Tests and benchmarks
// use the same loopback device and render its mix themselves.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <SDL.h>

enum AudioOutput {
    AUDIO_OUTPUT_DEVICE,   // the default playback device, else the silent device
    AUDIO_OUTPUT_SILENT,   // the silent device, rendered by our thread at real-time pace
    AUDIO_OUTPUT_LOOPBACK, // a loopback device that the caller renders (audio_device_render)
};

constexpr int AUDIO_LOOPBACK_FREQUENCY = 44100;
constexpr int AUDIO_LOOPBACK_CHUNK_FRAMES = 256; // ~6 ms per chunk

// Sees every chunk the silent device's thread mixes: count stereo float frames.
typedef void (*AudioMonitor)(void *user, const float *frames, int count);

struct AudioDevice {
    ALCdevice *device;
    ALCcontext *context;
    int loopback;                          // rendered by audio_device_render or our thread
    LPALCRENDERSAMPLESSOFT render_samples; // the loopback extension's renderer
    SDL_Thread *pacer;                     // the silent device's thread, or null
    SDL_atomic_t stop_pacer;
    AudioMonitor monitor;                  // the silent device's observer, or null
    void *monitor_user;
};

// Keeps the sound libraries' own error lines off the terminal while they look for a
// device (ALSA's and OpenAL Soft's, some ten of them without a sound card; the engine
// says in one line of its log that it plays on the silent device). ALSA's go to the log
// at spam level; OpenAL Soft's level is set in the environment unless the user set
// ALSOFT_LOGLEVEL. Call before any thread starts and before the first device is opened.
void audio_device_quiet_library_logs(void);
int audio_device_open(AudioDevice *device, AudioOutput output); // opens and makes the context current; 0 on failure
void audio_device_close(AudioDevice *device);                   // stops the thread, releases context and device
int audio_device_render(AudioDevice *device, float *frames, int count); // mixes count stereo float frames of a loopback device; 0 for other devices
