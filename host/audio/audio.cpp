/*
 * Plays sounds through OpenAL from three kinds of input: a cached file buffer, a caller's float
 * sample array, or a stream fed by a callback. audio_play_source validates a request and copies it
 * into an SDL_malloc'd AudioSource. It then creates the OpenAL objects and appends the source to
 * the engine's playlist. The owner edits fields and calls audio_update_source to push position,
 * gain, pitch, looping, seeks and pause state, and to read the play offset back. audio_stop_source
 * unlinks and frees a source, and audio_quit stops every listed one before closing the device.
 */
#include "audio/audio.h"

#include <SDL.h>
#include <climits>
#include <cmath>

#include "audio/audio_cache.h"
#include "audio/audio_stream.h"
#include "core/handles.h"
#include "core/log.h"

static int validate_request(AudioEngine *engine, const AudioSource *request, AudioCachedBuffer **cached);
static int start_by_kind(AudioEngine *engine, AudioSource *source);
static void apply_settings(AudioSource *source);
static void apply_seek(AudioSource *source);
static float finite_or_zero(float value);
static void release(AudioSource *source);

int audio_init(AudioEngine *engine, AudioOutput output, AudioMonitor monitor, void *monitor_user)
{
    *engine = {};
    engine->max_decoded_bytes = AUDIO_MAX_DECODED_BYTES;
    engine->device.monitor = monitor;
    engine->device.monitor_user = monitor_user;
    if (!audio_device_open(&engine->device, output)) {
        return 0;
    }
    // Without this extension float32 stays 0, and validate_request rejects every static and stream
    // request.
    if (alIsExtensionPresent("AL_EXT_FLOAT32")) {
        engine->float32 = 1;
        engine->mono_float32 = alGetEnumValue("AL_FORMAT_MONO_FLOAT32");
        engine->stereo_float32 = alGetEnumValue("AL_FORMAT_STEREO_FLOAT32");
    } else {
        log_warn("Audio", "OpenAL has no float32 support: MP3, float WAV and procedural audio are unavailable.");
    }
    return 1;
}

void audio_quit(AudioEngine *engine)
{
    // No device context means nothing was opened, so there is nothing to stop or close.
    if (!engine->device.context) {
        return;
    }
    alListenerf(AL_GAIN, 0.0f); // nothing cut off mid-wave is heard while sources stop one by one
    // Each stop moves engine->playlist to the previous source, so the loop ends when the list is
    // empty.
    while (engine->playlist) {
        audio_stop_source(engine, engine->playlist);
    }
    audio_cache_free(engine);
    audio_device_close(&engine->device);
    engine->float32 = 0;
    engine->mono_float32 = engine->stereo_float32 = 0;
}

AudioSource *audio_play_source(AudioEngine *engine, const AudioSource *request)
{
    AudioCachedBuffer *cached = nullptr;
    if (!validate_request(engine, request, &cached)) {
        return nullptr;
    }
    AudioSource *source = (AudioSource *)SDL_malloc(sizeof(AudioSource));
    if (!source) {
        log_error("Audio", "Out of memory!");
        return nullptr;
    }
    *source = *request;
    source->cached = cached;
    source->finished = false;
    source->draining = false;
    source->buffers[0] = source->buffers[1] = 0;
    source->next = source->prev = nullptr;
    // Any pending error is cleared first, so the check below reports only alGenSources.
    alGetError();
    alGenSources(1, &source->source);
    if (alGetError() != AL_NO_ERROR) {
        static uint32_t reported = 0;
        log_limited(&reported, "Audio", LOG_WARN, "Couldn't create a sound source: too many sounds at once; this one is not played.");
        SDL_free(source);
        return nullptr;
    }
    if (!start_by_kind(engine, source)) {
        release(source);
        return nullptr;
    }
    apply_settings(source);
    apply_seek(source);
    // A request that starts paused, or a seek that already finished the source, is linked into the
    // list but not played.
    if (!source->paused && !source->finished) {
        alSourcePlay(source->source);
    }
    // engine->playlist is the newest source. prev points to older sources and next to newer ones.
    source->prev = engine->playlist;
    if (engine->playlist) {
        engine->playlist->next = source;
    }
    engine->playlist = source;
    return source;
}

void audio_update_source(AudioEngine *engine, AudioSource *source)
{
    // A stream never has AL_LOOPING set on its OpenAL source.
    if (source->kind != AUDIO_STREAM) {
        alSourcei(source->source, AL_LOOPING, source->looping ? AL_TRUE : AL_FALSE);
    }
    apply_seek(source);
    apply_settings(source);
    ALint state = AL_STOPPED;
    alGetSourcei(source->source, AL_SOURCE_STATE, &state);
    if (source->paused) {
        if (state == AL_PLAYING) {
            alSourcePause(source->source);
        } else if (state == AL_STOPPED) {
            // A paused source that has already stopped is marked finished rather than kept.
            source->finished = true;
        }
    } else {
        // If a refill reported data while the source had already stopped, the queue ran dry. The
        // source is replayed instead of being treated as ended.
        if (source->kind == AUDIO_STREAM && !source->draining && audio_stream_refill(engine, source) &&
            state == AL_STOPPED) {
            log_debug("Audio", "Streaming source appears to have suffered buffer queue starvation.");
            state = AL_PAUSED; // restarted below instead of finishing
        }
        if (state == AL_INITIAL || state == AL_PAUSED) {
            alSourcePlay(source->source);
        } else if (state == AL_STOPPED) {
            source->finished = true;
        }
    }
    ALfloat offset = 0.0f;
    alGetSourcef(source->source, AL_SEC_OFFSET, &offset);
    // Writing the offset into both fields keeps apply_seek idle until the owner changes
    // playtime_requested.
    source->playtime_requested = source->playtime_current = offset;
}

void audio_stop_source(AudioEngine *engine, AudioSource *source)
{
    if (!source) {
        return;
    }
    // The source is unlinked from both neighbours. When it is the newest, the list head moves back
    // to its prev.
    if (source->next) {
        source->next->prev = source->prev;
    } else if (engine->playlist == source) {
        engine->playlist = source->prev;
    }
    if (source->prev) {
        source->prev->next = source->next;
    }
    release(source);
}

static int validate_request(AudioEngine *engine, const AudioSource *request, AudioCachedBuffer **cached)
{
    switch (request->kind) {
    case AUDIO_FILE:
        if (!request->path) {
            log_warn("Audio", "get_buffer failed! (no path)");
            return 0;
        }
        *cached = audio_cache_get(engine, request->path);
        return *cached != nullptr;
    case AUDIO_STATIC:
    case AUDIO_STREAM: {
        // A static source needs samples and a stream needs a callback.
        const bool has_input = request->kind == AUDIO_STATIC ? request->samples != nullptr : request->callback != nullptr;
        if (!engine->float32 || !has_input || (request->channels != 1 && request->channels != 2) ||
            request->frequency == 0 || request->frequency > INT_MAX) {
            log_warn("Audio", "Procedural audio: bogus params supplied (%u channels at %u Hz).", request->channels,
                     request->frequency);
            return 0;
        }
        // A stream has no sample array yet, so only static sources get the size check.
        return request->kind == AUDIO_STREAM ||
               audio_float_samples_fit("Procedural audio", request->sample_count, request->channels);
    }
    default:
        log_warn("Audio", "unknown audio source input type?! (%u)", request->kind);
        return 0;
    }
}

static int start_by_kind(AudioEngine *engine, AudioSource *source)
{
    if (source->kind == AUDIO_STREAM) {
        source->length = 0.0f;
        return audio_stream_start(engine, source);
    }
    if (source->kind == AUDIO_STATIC) {
        alGetError();
        alGenBuffers(1, source->buffers);
        // The byte size is sample_count × 4. For example, 88200 samples give 352800 bytes.
        alBufferData(source->buffers[0], audio_float_format(engine, source->channels), source->samples,
                     (ALsizei)(source->sample_count * sizeof(float)), (ALsizei)source->frequency);
        if (alGetError() != AL_NO_ERROR) {
            log_warn("Audio", "Procedural audio: OpenAL refused %u samples at %u Hz.", source->sample_count,
                     source->frequency);
            return 0;
        }
        source->samples = nullptr; // the caller's array is theirs again once this call returns
        alSourcei(source->source, AL_BUFFER, (ALint)source->buffers[0]);
        // For example, 88200 stereo samples at 44100 Hz give 44100 frames, which is 1.0 s.
        source->length = (float)(source->sample_count / source->channels) / (float)source->frequency;
    } else {
        const AudioCachedBuffer *cached = source->cached;
        source->path = cached->path;
        source->channels = cached->channels;
        source->frequency = cached->frequency;
        alSourcei(source->source, AL_BUFFER, (ALint)cached->buffer);
        // For example, 176400 bytes of 16-bit stereo is 176400 / 4 = 44100 frames, which at 44100
        // Hz is 1.0 s.
        source->length = (float)(cached->size / (cached->channels * (cached->bits / 8))) / (float)cached->frequency;
    }
    alSourcei(source->source, AL_LOOPING, source->looping ? AL_TRUE : AL_FALSE);
    return 1;
}

// OpenAL refuses (and ignores) positions that are not finite and negative or
// non-finite gains and pitches; such values are silence here instead.
static void apply_settings(AudioSource *source)
{
    alSource3f(source->source, AL_POSITION, finite_or_zero(source->x), 0.0f, finite_or_zero(source->y));
    alSourcef(source->source, AL_GAIN, SDL_max(finite_or_zero(source->gain), 0.0f));
    alSourcef(source->source, AL_PITCH, SDL_max(finite_or_zero(source->pitch), 0.0f));
}

// A seek happens only when the owner changed the position it was given, so writing
// back the same value every frame never seeks. A stream has no length to seek in.
// Seeking a non-looping sound to or past its end finishes it (OpenAL refuses that
// offset, and the sound would otherwise go on from where it was).
static void apply_seek(AudioSource *source)
{
    if (source->playtime_requested == source->playtime_current) {
        return;
    }
    float playtime = source->playtime_requested;
    if (source->kind == AUDIO_STREAM) {
        source->playtime_requested = source->playtime_current;
        return;
    }
    if (!(playtime >= 0.0f)) {
        playtime = 0.0f; // negative or NaN
    }
    // For example, with a length of 2.0 s, a request of 3.0 finishes a non-looping source at 2.0
    // and restarts a looping one at 0.
    if (playtime >= source->length) {
        if (!source->looping) {
            source->playtime_requested = source->playtime_current = source->length;
            alSourceStop(source->source);
            source->finished = true;
            return;
        }
        playtime = 0.0f;
    }
    source->playtime_requested = source->playtime_current = playtime;
    alSourcef(source->source, AL_SEC_OFFSET, playtime);
}

static float finite_or_zero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// Frees the OpenAL objects and the record; a file's shared buffer stays in the cache.
static void release(AudioSource *source)
{
    handle_invalidate(source);
    if (source->source) {
        alSourceStop(source->source);
        // The buffer is detached before the source is deleted, so a cached file buffer no longer
        // has this source attached.
        alSourcei(source->source, AL_BUFFER, 0);
        alDeleteSources(1, &source->source);
    }
    // Zero entries are skipped. A file source's entries are zero, because its buffer belongs to
    // the cache.
    for (ALuint &buffer : source->buffers) {
        if (buffer) {
            alDeleteBuffers(1, &buffer);
        }
    }
    SDL_free(source);
}
