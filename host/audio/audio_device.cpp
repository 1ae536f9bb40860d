#include "audio/audio_device.h"

#include <dlfcn.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/log.h"

// ALSA's error callback, as its header declares it (the engine does not link ALSA: the
// sound library loads it when it looks for a device).
typedef void (*AlsaErrorHandler)(const char *file, int line, const char *function, int err, const char *fmt, ...);
typedef int (*AlsaSetErrorHandler)(AlsaErrorHandler handler);

static void log_alsa_message(const char *file, int line, const char *function, int err, const char *fmt, ...);
static int open_default_device(AudioDevice *device);
static int open_loopback_device(AudioDevice *device);
static int pace_silent_device(void *data);

void audio_device_quiet_library_logs(void)
{
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    // Kept loaded for good, so the handler stays when the sound library closes its handle.
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!alsa) {
        return; // no ALSA, nothing of it to quieten
    }
    auto set_handler = (AlsaSetErrorHandler)dlsym(alsa, "snd_lib_error_set_handler");
    if (set_handler) {
        set_handler(log_alsa_message);
    }
    dlclose(alsa);
}

int audio_device_open(AudioDevice *device, AudioOutput output)
{
    if (output == AUDIO_OUTPUT_DEVICE) {
        if (open_default_device(device)) {
            return 1;
        }
        log_warn("Audio", "No audio device could be opened; sound plays on a silent device.");
    }
    if (!open_loopback_device(device)) {
        return 0;
    }
    if (output == AUDIO_OUTPUT_LOOPBACK) {
        return 1;
    }
    SDL_AtomicSet(&device->stop_pacer, 0);
    device->pacer = SDL_CreateThread(pace_silent_device, "audio", device);
    if (!device->pacer) {
        audio_device_close(device);
        return 0;
    }
    return 1;
}

void audio_device_close(AudioDevice *device)
{
    if (device->pacer) {
        SDL_AtomicSet(&device->stop_pacer, 1);
        SDL_WaitThread(device->pacer, nullptr);
        device->pacer = nullptr;
    }
    alcMakeContextCurrent(nullptr);
    if (device->context) {
        alcDestroyContext(device->context);
    }
    if (device->device) {
        alcCloseDevice(device->device);
    }
    device->context = nullptr;
    device->device = nullptr;
    device->loopback = 0;
    device->render_samples = nullptr;
}

int audio_device_render(AudioDevice *device, float *frames, int count)
{
    if (!device->loopback || count <= 0) {
        return 0;
    }
    device->render_samples(device->device, frames, count);
    return 1;
}

// Kept for whoever raises log.level to spam while chasing a sound problem.
static void log_alsa_message(const char *file, int line, const char *function, int err, const char *fmt, ...)
{
    char message[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, sizeof(message), fmt, ap);
    va_end(ap);
    log_spam("Audio", "ALSA: %s (%s:%d, %s)", message, file, line, function);
}

static int open_default_device(AudioDevice *device)
{
    device->device = alcOpenDevice(nullptr);
    if (device->device) {
        device->context = alcCreateContext(device->device, nullptr);
    }
    if (!device->context || !alcMakeContextCurrent(device->context)) {
        audio_device_close(device);
        return 0;
    }
    return 1;
}

static int open_loopback_device(AudioDevice *device)
{
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        log_error("Audio", "The OpenAL library offers no loopback device to fall back on.");
        return 0;
    }
    auto open = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
    device->render_samples = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
    device->device = open ? open(nullptr) : nullptr;
    if (!device->device || !device->render_samples) {
        audio_device_close(device);
        return 0;
    }
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, AUDIO_LOOPBACK_FREQUENCY, 0};
    device->context = alcCreateContext(device->device, attributes);
    if (!device->context || !alcMakeContextCurrent(device->context)) {
        audio_device_close(device);
        return 0;
    }
    device->loopback = 1;
    return 1;
}

// Mixes one small chunk at a time, each when its time has come, so sources advance as
// they would on a sound card and a new sound is mixed within one chunk of its start.
// After a stall (a stopped process, an overloaded machine) the schedule is re-based
// instead of mixing the missed time in a burst.
static int pace_silent_device(void *data)
{
    AudioDevice *device = (AudioDevice *)data;
    static float chunk[AUDIO_LOOPBACK_CHUNK_FRAMES * 2];
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 period = frequency * AUDIO_LOOPBACK_CHUNK_FRAMES / AUDIO_LOOPBACK_FREQUENCY;
    Uint64 due = SDL_GetPerformanceCounter();
    while (!SDL_AtomicGet(&device->stop_pacer)) {
        device->render_samples(device->device, chunk, AUDIO_LOOPBACK_CHUNK_FRAMES);
        if (device->monitor) {
            device->monitor(device->monitor_user, chunk, AUDIO_LOOPBACK_CHUNK_FRAMES);
        }
        due += period;
        const Uint64 now = SDL_GetPerformanceCounter();
        if (now > due + frequency / 10) {
            due = now;
        } else if (due > now) {
            SDL_Delay((Uint32)((due - now) * 1000 / frequency));
        }
    }
    return 0;
}
