// Procedural streams: two OpenAL buffers that take turns, each refilled from the
// source's callback once OpenAL has played it.
#pragma once
#include "audio/audio.h"

int audio_stream_start(AudioEngine *engine, AudioSource *source); // makes both buffers and queues what the callback gives; 0 when no buffers could be made
int audio_stream_refill(AudioEngine *engine, AudioSource *source); // refills every played buffer; 1 when new data was queued
ALenum audio_float_format(const AudioEngine *engine, uint32_t channels); // the float32 format for 1 or 2 channels
int audio_float_samples_fit(const char *what, size_t count, uint32_t channels); // whole frames that one OpenAL buffer can take; logs why not
