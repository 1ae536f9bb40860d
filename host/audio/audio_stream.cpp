#include "audio/audio_stream.h"

#include <SDL.h>
#include <climits>

#include "core/log.h"

static int fill_buffer(AudioEngine *engine, AudioSource *source, ALuint buffer);

int audio_stream_start(AudioEngine *engine, AudioSource *source)
{
    alGetError();
    alGenBuffers(2, source->buffers);
    if (alGetError() != AL_NO_ERROR) {
        source->buffers[0] = source->buffers[1] = 0;
        log_error("Audio", "Couldn't create the buffers of a procedural stream.");
        return 0;
    }
    if (!fill_buffer(engine, source, source->buffers[0])) {
        log_debug("Audio", "Failed to fill first procedural buffer!");
        source->paused = true; // the source never plays; its owner removes it at its next look
        source->finished = true;
        return 1;
    }
    if (!fill_buffer(engine, source, source->buffers[1])) {
        log_debug("Audio", "Failed to fill second procedural buffer!");
        source->draining = true;
    }
    return 1;
}

int audio_stream_refill(AudioEngine *engine, AudioSource *source)
{
    int queued = 0;
    ALint processed = 0;
    alGetSourcei(source->source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !source->draining; processed--) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source->source, 1, &buffer);
        if (fill_buffer(engine, source, buffer)) {
            queued = 1;
        } else {
            log_debug("Audio", "Procedural buffer says stop. Marking source as draining so we don't queue more.");
            source->draining = true;
        }
    }
    return queued;
}

ALenum audio_float_format(const AudioEngine *engine, uint32_t channels)
{
    return channels == 1 ? engine->mono_float32 : engine->stereo_float32;
}

// OpenAL takes only whole frames (a stereo block of an odd sample count is an error
// that would leave the buffer empty) and sizes in a signed 32-bit int.
int audio_float_samples_fit(const char *what, size_t count, uint32_t channels)
{
    if (count % channels != 0) {
        log_warn("Audio", "%s: %zu samples are not whole frames of %u channels; refused.", what, count, channels);
        return 0;
    }
    if (count > (size_t)INT_MAX / sizeof(float)) {
        log_warn("Audio", "%s: %zu samples are more than one sound buffer takes; refused.", what, count);
        return 0;
    }
    return 1;
}

// One callback call: its samples go into the buffer, which is queued on the source.
static int fill_buffer(AudioEngine *engine, AudioSource *source, ALuint buffer)
{
    size_t count = 0;
    float *samples = source->callback(source->context, source->user, &count);
    if (!samples) {
        log_debug("Audio", "Procedural callback returned NULL, we're done.");
        return 0;
    }
    int filled = audio_float_samples_fit("Procedural audio", count, source->channels);
    if (filled) {
        alGetError();
        alBufferData(buffer, audio_float_format(engine, source->channels), samples, (ALsizei)(count * sizeof(float)),
                     (ALsizei)source->frequency);
        alSourceQueueBuffers(source->source, 1, &buffer);
        filled = alGetError() == AL_NO_ERROR;
    }
    SDL_free(samples);
    return filled;
}
