/*
 * Looks up a decoded sound by path in the engine's singly linked cache and, on a miss, decodes the
 * file, uploads it into one OpenAL buffer and pushes the new entry at the head of the list.
 * audio_cache_get is the entry point and hands out only entries whose buffer is nonzero. Entries
 * are never removed until audio_cache_free walks the list, deleting each buffer, path copy and
 * entry. Lookup is linear in the number of distinct paths ever played.
 */
#include "audio/audio_cache.h"

#include <SDL.h>

#include "audio/audio_decode.h"
#include "core/log.h"

static AudioCachedBuffer *cache_find(AudioEngine *engine, const char *path);
static AudioCachedBuffer *cache_load(AudioEngine *engine, const char *path);
static ALuint upload(AudioEngine *engine, const char *path, const AudioDecoded *decoded);
static ALenum buffer_format(const AudioEngine *engine, uint32_t bits, uint32_t channels);

AudioCachedBuffer *audio_cache_get(AudioEngine *engine, const char *path)
{
    AudioCachedBuffer *entry = cache_find(engine, path);
    if (!entry) {
        entry = cache_load(engine, path);
    }
    // An entry kept with buffer 0 is found again on later calls, so it is refused here without
    // decoding it again.
    if (!entry || entry->buffer == 0) {
        log_warn("Audio", "%s: get_buffer failed!", path);
        return nullptr;
    }
    return entry;
}

void audio_cache_free(AudioEngine *engine)
{
    while (engine->cache) {
        AudioCachedBuffer *entry = engine->cache;
        engine->cache = entry->next;
        if (entry->buffer) {
            alDeleteBuffers(1, &entry->buffer);
        }
        SDL_free(entry->path);
        SDL_free(entry);
    }
}

static AudioCachedBuffer *cache_find(AudioEngine *engine, const char *path)
{
    for (AudioCachedBuffer *entry = engine->cache; entry; entry = entry->next) {
        if (SDL_strcmp(entry->path, path) == 0) {
            return entry;
        }
    }
    return nullptr;
}

// A file that cannot be read or decoded gets no entry, so it is tried again when the
// game asks for it again (it may have been fixed meanwhile). One whose buffer could
// not be made keeps its entry with buffer 0, so it fails at once from then on.
static AudioCachedBuffer *cache_load(AudioEngine *engine, const char *path)
{
    log_debug("Audio", "Load new audio file: %s", path);
    AudioDecoded decoded;
    switch (audio_decode_file(path, engine->float32, engine->max_decoded_bytes, &decoded)) {
    case AUDIO_DECODED:
        break;
    case AUDIO_DECODE_MISSING:
        log_warn("Audio", "%s: Couldn't read the audio file.", path);
        return nullptr;
    case AUDIO_DECODE_TOO_LARGE:
        log_warn("Audio", "%s: The audio file decodes to more than %llu MB; refused.", path,
                 (unsigned long long)(engine->max_decoded_bytes >> 20));
        return nullptr;
    case AUDIO_DECODE_UNSUPPORTED:
        log_warn("Audio", "%s: Unsupported or corrupted audio file.", path);
        return nullptr;
    }
    AudioCachedBuffer *entry = (AudioCachedBuffer *)SDL_calloc(1, sizeof(AudioCachedBuffer));
    char *copy = SDL_strdup(path);
    // Both allocations are checked together; the decoded samples are freed on this path too, since
    // no entry will own them.
    if (!entry || !copy) {
        log_error("Audio", "%s: Out of memory!", path);
        SDL_free(entry);
        SDL_free(copy);
        SDL_free(decoded.data);
        return nullptr;
    }
    log_debug("Audio", "%s: loaded as %s", path, decoded.decoder);
    *entry = {copy, upload(engine, path, &decoded), decoded.size, decoded.bits, decoded.channels, decoded.frequency,
              engine->cache};
    // The samples now live in the OpenAL buffer, or upload failed, so the decoded copy is freed
    // either way, after upload has used it.
    SDL_free(decoded.data);
    engine->cache = entry;
    return entry;
}

static ALuint upload(AudioEngine *engine, const char *path, const AudioDecoded *decoded)
{
    ALuint buffer = 0;
    // Clears any pending error so the checks below see only the errors of these two calls.
    alGetError();
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        log_error("Audio", "%s: Failed to generate AL buffer!", path);
        return 0;
    }
    alBufferData(buffer, buffer_format(engine, decoded->bits, decoded->channels), decoded->data,
                 (ALsizei)decoded->size, (ALsizei)decoded->frequency);
    if (alGetError() != AL_NO_ERROR) {
        log_error("Audio", "%s: OpenAL refused the decoded sound (%u Hz, %u channels, %u bits).", path,
                  decoded->frequency, decoded->channels, decoded->bits);
        // Deletes the buffer OpenAL refused so that it does not leak; the entry then stores 0.
        alDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

static ALenum buffer_format(const AudioEngine *engine, uint32_t bits, uint32_t channels)
{
    // Any channel count other than 1 is taken as stereo; the decoder only yields 1 or 2.
    const bool mono = channels == 1;
    if (bits == 8) {
        return mono ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
    }
    if (bits == 16) {
        return mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    }
    // Any other depth is 32-bit float, which the decoder produces only when float32 was allowed,
    // so these formats exist.
    return mono ? engine->mono_float32 : engine->stereo_float32;
}
