// The audio engine: any number of sound sources played through OpenAL. A source plays
// a sound file (WAV, Ogg Vorbis or MP3, decoded whole once per path and kept as one
// shared OpenAL buffer), a block of float samples handed over once, or an endless
// stream of float samples that a callback produces, two buffers at a time.
//
// The engine has no thread of its own: audio_init and audio_quit run on the main thread
// while the simulation thread is not running; start, update and stop run on the
// simulation thread only. OpenAL mixes on its own thread and serialises its calls, so
// the engine takes no lock. Knows nothing of the script VM.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>
#include <cstddef>
#include <cstdint>

#include "audio/audio_device.h"

enum AudioKind : uint32_t {
    AUDIO_FILE = 0,   // a sound file of the virtual file system
    AUDIO_STATIC = 1, // float samples handed over once
    AUDIO_STREAM = 2, // float samples produced on demand by a callback
};

// The largest decoded sound the engine takes: OpenAL sizes are 32-bit signed, and a
// 3-minute stereo song is about 32 MB even as floats.
enum : uint64_t { AUDIO_MAX_DECODED_BYTES = 1ull << 30 };

// Produces the next block of a stream: interleaved float samples allocated with
// SDL_malloc (the engine frees them), with *count set to the number of samples of all
// channels together; or null to end the stream. context is fixed for the source's life;
// user is the source's user value at the time of the call.
typedef float *(*AudioStreamCallback)(void *context, void *user, size_t *count);

// One decoded file, kept for the rest of the run so replaying it costs no decoding.
struct AudioCachedBuffer {
    char *path;                 // owned copy, compared byte for byte
    ALuint buffer;              // 0 when no OpenAL buffer could be made: every later start fails at once
    uint64_t size;              // bytes of decoded data
    uint32_t bits, channels, frequency;
    AudioCachedBuffer *next;
};

// A request (filled by the caller, copied whole by audio_play_source) and a live source.
struct AudioSource {
    uint32_t kind;                 // AudioKind; anything else is refused
    const char *path;              // AUDIO_FILE: the file (live: the cache entry's own copy)
    const float *samples;          // AUDIO_STATIC: the caller's samples, read only during audio_play_source
    uint32_t sample_count;         // AUDIO_STATIC: samples of all channels together
    AudioStreamCallback callback;  // AUDIO_STREAM
    void *context;                 // AUDIO_STREAM: handed to every call of the callback
    void *user;                    // AUDIO_STREAM: handed to every call; the owner may change it between updates
    uint32_t channels;             // 1 or 2 (AUDIO_FILE: taken from the file)
    uint32_t frequency;            // samples per second (AUDIO_FILE: taken from the file)
    float length;                  // seconds (0 for a stream)
    float x, y;                    // position; the OpenAL source sits at (x, 0, y)
    float gain, pitch;
    float playtime_requested;      // where the owner wants playback to be, in seconds
    float playtime_current;        // the position last applied or read back
    bool looping;                  // AUDIO_FILE and AUDIO_STATIC
    bool paused;                   // the owner wants the source paused
    bool finished;                 // stopped for good; the owner stops the source to free it
    bool draining;                 // AUDIO_STREAM: the callback ended the stream; queued buffers play out
    // Set by the engine:
    AudioCachedBuffer *cached;     // AUDIO_FILE: the shared buffer
    ALuint source;                 // the OpenAL source
    ALuint buffers[2];             // AUDIO_STATIC: [0]; AUDIO_STREAM: the two that take turns
    AudioSource *next, *prev;      // the live list: next is newer, prev older
};

// The engine's whole state, one per process.
struct AudioEngine {
    AudioDevice device;
    int float32;                          // AL_EXT_FLOAT32 present: MP3, float WAV and procedural audio need it
    ALenum mono_float32, stereo_float32;  // its formats
    AudioCachedBuffer *cache;             // every path ever played, newest first
    AudioSource *playlist;                // the newest live source
    uint64_t max_decoded_bytes;           // files that decode to more are refused (AUDIO_MAX_DECODED_BYTES)
};

int audio_init(AudioEngine *engine, AudioOutput output, AudioMonitor monitor = nullptr, void *monitor_user = nullptr); // device, context, formats; 0 when not even a silent device opens
void audio_quit(AudioEngine *engine);                                          // stops every source, frees the cache, closes the device
AudioSource *audio_play_source(AudioEngine *engine, const AudioSource *request); // a new live source, or null (reason logged)
void audio_update_source(AudioEngine *engine, AudioSource *source);            // applies the settings, refills a stream, reads position and state back
void audio_stop_source(AudioEngine *engine, AudioSource *source);              // stops, releases, unlinks and frees; its script handles go stale; null does nothing
