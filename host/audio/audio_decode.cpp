#include "audio/audio_decode.h"

#include <SDL.h>
#include <mpg123.h>
#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <climits>

#include "core/fileutil.h"
#include "core/physfs_rwops.h"

// Chunks looked at before a WAV file's data chunk; past this, the header is left to SDL.
static const int WAV_MAX_CHUNKS = 256;

// A growing block of decoded frames. It may hold one frame more than the limit allows,
// so that a decoder learns that a file is too large without decoding more of it.
struct FrameBuffer {
    uint8_t *data;
    uint64_t frames, capacity, frame_bytes, max_frames;
};

static uint64_t wav_declared_data_bytes(SDL_RWops *rw);
static AudioDecodeResult decode_wav(const void *data, size_t len, int float32, uint64_t max_bytes, AudioDecoded *out);
static AudioDecodeResult decode_vorbis(const void *data, size_t len, uint64_t max_bytes, AudioDecoded *out);
static AudioDecodeResult decode_mp3(const void *data, size_t len, uint64_t max_bytes, AudioDecoded *out);
static AudioDecodeResult read_vorbis(stb_vorbis *vorbis, uint32_t channels, uint64_t max_bytes, AudioDecoded *out);
static AudioDecodeResult read_mp3(mpg123_handle *mp3, uint64_t max_bytes, AudioDecoded *out);
static int frames_reserve(FrameBuffer *buffer, uint64_t frames);
static AudioDecodeResult frames_finish(FrameBuffer *buffer, AudioDecoded *out);
static size_t id3v2_size(const uint8_t *data, size_t len);
static uint32_t mp3_frame_length(const uint8_t *header);

// A WAV file whose header declares too much is refused before it is read.
AudioDecodeResult audio_decode_file(const char *path, int float32, uint64_t max_bytes, AudioDecoded *out)
{
    *out = {};
    SDL_RWops *header = physfs_rwops_open_read(path);
    if (!header) {
        return AUDIO_DECODE_MISSING;
    }
    const uint64_t declared = wav_declared_data_bytes(header);
    SDL_RWclose(header);
    if (declared > max_bytes) {
        return AUDIO_DECODE_TOO_LARGE;
    }
    size_t len = 0;
    void *data = loadfile(path, &len);
    if (!data) {
        return AUDIO_DECODE_MISSING;
    }
    const AudioDecodeResult result = audio_decode_memory(data, len, float32, max_bytes, out);
    SDL_free(data);
    return result;
}

AudioDecodeResult audio_decode_memory(const void *data, size_t len, int float32, uint64_t max_bytes, AudioDecoded *out)
{
    *out = {};
    AudioDecodeResult result = decode_wav(data, len, float32, max_bytes, out);
    if (result == AUDIO_DECODE_UNSUPPORTED) {
        result = decode_vorbis(data, len, max_bytes, out);
    }
    if (result == AUDIO_DECODE_UNSUPPORTED && float32) {
        result = decode_mp3(data, len, max_bytes, out);
    }
    return result;
}

int audio_looks_like_mp3(const void *data, size_t len)
{
    const uint8_t *bytes = (const uint8_t *)data;
    const size_t first = id3v2_size(bytes, len);
    if (first > len || len - first < 4) {
        return 0;
    }
    const uint32_t first_length = mp3_frame_length(bytes + first);
    if (first_length == 0) {
        return 0;
    }
    const size_t second = first + first_length;
    if (second > len || len - second < 4) {
        return 1; // a file of one frame: nothing more to compare
    }
    // The second frame must agree with the first on version, layer and sample rate.
    return mp3_frame_length(bytes + second) != 0 && bytes[second + 1] == bytes[first + 1] &&
           ((bytes[second + 2] ^ bytes[first + 2]) & 0x0C) == 0;
}

// The length a WAV file's data chunk declares, from the chunk headers alone; 0 when the
// file is no RIFF WAVE or shows no data chunk soon enough. A length of 0xFFFFFFFF, left by
// recorders that never went back to fill it in, stands for the rest of the file.
static uint64_t wav_declared_data_bytes(SDL_RWops *rw)
{
    Uint8 riff[12];
    if (SDL_RWread(rw, riff, 1, sizeof(riff)) != sizeof(riff) || SDL_memcmp(riff, "RIFF", 4) != 0 ||
        SDL_memcmp(riff + 8, "WAVE", 4) != 0) {
        return 0;
    }
    for (int i = 0; i < WAV_MAX_CHUNKS; i++) {
        Uint8 chunk[8];
        if (SDL_RWread(rw, chunk, 1, sizeof(chunk)) != sizeof(chunk)) {
            return 0;
        }
        const uint32_t length = (uint32_t)chunk[4] | (uint32_t)chunk[5] << 8 | (uint32_t)chunk[6] << 16 | (uint32_t)chunk[7] << 24;
        if (SDL_memcmp(chunk, "data", 4) == 0) {
            const Sint64 here = SDL_RWtell(rw), end = SDL_RWsize(rw);
            return length != 0xFFFFFFFFu ? length : end > here ? (uint64_t)(end - here) : 0;
        }
        if (SDL_RWseek(rw, (Sint64)length + (length & 1), RW_SEEK_CUR) < 0) { // chunks are padded to even lengths
            return 0;
        }
    }
    return 0;
}

// SDL's WAV reader; only the sample formats OpenAL takes as they are. Data cut short of
// what the header declares plays as far as it goes.
static AudioDecodeResult decode_wav(const void *data, size_t len, int float32, uint64_t max_bytes, AudioDecoded *out)
{
    if (len > INT_MAX) {
        return AUDIO_DECODE_UNSUPPORTED;
    }
    SDL_RWops *rw = SDL_RWFromConstMem(data, (int)len);
    if (!rw) {
        return AUDIO_DECODE_UNSUPPORTED;
    }
    if (wav_declared_data_bytes(rw) > max_bytes) {
        SDL_RWclose(rw);
        return AUDIO_DECODE_TOO_LARGE;
    }
    SDL_AudioSpec spec;
    Uint8 *samples = nullptr;
    Uint32 size = 0;
    SDL_RWseek(rw, 0, RW_SEEK_SET);
    if (!SDL_LoadWAV_RW(rw, 1, &spec, &samples, &size)) {
        return AUDIO_DECODE_UNSUPPORTED;
    }
    uint32_t bits = 0;
    if (spec.format == AUDIO_S16LSB) {
        bits = 16;
    } else if (spec.format == AUDIO_U8) {
        bits = 8;
    } else if (spec.format == AUDIO_F32LSB && float32) {
        bits = 32;
    }
    const uint64_t frame_bytes = (uint64_t)spec.channels * bits / 8;
    if (bits == 0 || (spec.channels != 1 && spec.channels != 2) || spec.freq <= 0 || size < frame_bytes) {
        SDL_FreeWAV(samples);
        return AUDIO_DECODE_UNSUPPORTED;
    }
    if (size > max_bytes) {
        SDL_FreeWAV(samples);
        return AUDIO_DECODE_TOO_LARGE;
    }
    *out = {samples, size - size % frame_bytes, bits, spec.channels, (uint32_t)spec.freq, "WAV"};
    return AUDIO_DECODED;
}

static AudioDecodeResult decode_vorbis(const void *data, size_t len, uint64_t max_bytes, AudioDecoded *out)
{
    if (len > INT_MAX) {
        return AUDIO_DECODE_UNSUPPORTED;
    }
    int error = 0;
    stb_vorbis *vorbis = stb_vorbis_open_memory((const unsigned char *)data, (int)len, &error, nullptr);
    if (!vorbis) {
        return AUDIO_DECODE_UNSUPPORTED;
    }
    const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
    AudioDecodeResult result = AUDIO_DECODE_UNSUPPORTED;
    if ((info.channels == 1 || info.channels == 2) && info.sample_rate > 0) {
        result = read_vorbis(vorbis, (uint32_t)info.channels, max_bytes, out);
        out->frequency = info.sample_rate;
    }
    stb_vorbis_close(vorbis);
    return result;
}

// Decodes into a buffer sized in 64 bits from the stream's own length (stb's one-call
// decoder sizes its buffer in int, which a long file overflows).
static AudioDecodeResult read_vorbis(stb_vorbis *vorbis, uint32_t channels, uint64_t max_bytes, AudioDecoded *out)
{
    FrameBuffer buffer = {nullptr, 0, 0, (uint64_t)channels * 2, 0};
    buffer.max_frames = max_bytes / buffer.frame_bytes;
    const uint64_t expected = stb_vorbis_stream_length_in_samples(vorbis);
    if (expected > buffer.max_frames) {
        return AUDIO_DECODE_TOO_LARGE;
    }
    for (uint64_t want = expected > 0 ? expected : 4096;; want = buffer.frames + 4096) {
        if (!frames_reserve(&buffer, want)) {
            SDL_free(buffer.data);
            return buffer.frames > buffer.max_frames ? AUDIO_DECODE_TOO_LARGE : AUDIO_DECODE_UNSUPPORTED;
        }
        const uint64_t room = SDL_min((buffer.capacity - buffer.frames) * channels, (uint64_t)INT_MAX);
        short *at = (short *)buffer.data + buffer.frames * channels;
        const int got = stb_vorbis_get_samples_short_interleaved(vorbis, (int)channels, at, (int)room);
        if (got <= 0) {
            break;
        }
        buffer.frames += (uint64_t)got;
    }
    const AudioDecodeResult result = frames_finish(&buffer, out);
    out->bits = 16;
    out->channels = channels;
    out->decoder = "Ogg Vorbis";
    return result;
}

// libmpg123 from memory, to float samples. Only a file that starts like an MP3 is
// handed to it: the decoder skips junk to find a frame, which would otherwise let it
// "decode" other files that happen to hold a few bytes of frame sync.
static AudioDecodeResult decode_mp3(const void *data, size_t len, uint64_t max_bytes, AudioDecoded *out)
{
    if (!audio_looks_like_mp3(data, len)) {
        return AUDIO_DECODE_UNSUPPORTED;
    }
    mpg123_handle *mp3 = mpg123_new(nullptr, nullptr);
    if (!mp3) {
        return AUDIO_DECODE_UNSUPPORTED;
    }
    const long *rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    mpg123_param(mp3, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(mp3, MPG123_RESYNC_LIMIT, 64, 0);
    mpg123_format_none(mp3);
    for (size_t i = 0; i < rate_count; i++) {
        mpg123_format(mp3, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    AudioDecodeResult result = AUDIO_DECODE_UNSUPPORTED;
    if (mpg123_open_feed(mp3) == MPG123_OK && mpg123_feed(mp3, (const unsigned char *)data, len) == MPG123_OK) {
        result = read_mp3(mp3, max_bytes, out);
    }
    mpg123_delete(mp3);
    return result;
}

static AudioDecodeResult read_mp3(mpg123_handle *mp3, uint64_t max_bytes, AudioDecoded *out)
{
    enum { CHUNK_FRAMES = 16384 };
    FrameBuffer buffer = {};
    long rate = 0;
    int channels = 0;
    for (;;) {
        int status = MPG123_OK;
        if (buffer.frame_bytes == 0) {
            size_t done = 0;
            unsigned char probe[1];
            status = mpg123_read(mp3, probe, 0, &done);
        } else {
            if (!frames_reserve(&buffer, buffer.frames + CHUNK_FRAMES)) {
                status = MPG123_ERR;
            } else {
                size_t done = 0;
                const size_t room = (size_t)((buffer.capacity - buffer.frames) * buffer.frame_bytes);
                status = mpg123_read(mp3, buffer.data + buffer.frames * buffer.frame_bytes, room, &done);
                buffer.frames += done / buffer.frame_bytes;
            }
        }
        if (status == MPG123_NEW_FORMAT) {
            long new_rate = 0;
            int new_channels = 0, encoding = 0;
            mpg123_getformat(mp3, &new_rate, &new_channels, &encoding);
            // A stream that changes format midway is not one sound.
            if ((buffer.frame_bytes != 0 && (new_rate != rate || new_channels != channels)) ||
                (new_channels != 1 && new_channels != 2) || encoding != MPG123_ENC_FLOAT_32 || new_rate <= 0) {
                break;
            }
            rate = new_rate;
            channels = new_channels;
            buffer.frame_bytes = (uint64_t)channels * 4;
            buffer.max_frames = max_bytes / buffer.frame_bytes;
        } else if (status == MPG123_NEED_MORE || status == MPG123_DONE) {
            AudioDecodeResult result = frames_finish(&buffer, out);
            *out = {out->data, out->size, 32, (uint32_t)channels, (uint32_t)rate, "MP3"};
            return result;
        } else if (status != MPG123_OK || buffer.frame_bytes == 0) {
            break; // an error, or data before any format
        }
    }
    SDL_free(buffer.data);
    return buffer.frame_bytes != 0 && buffer.frames > buffer.max_frames ? AUDIO_DECODE_TOO_LARGE : AUDIO_DECODE_UNSUPPORTED;
}

// Room for at least `frames` frames, up to one past the limit; 0 when that is not
// possible (past the limit, or out of memory).
static int frames_reserve(FrameBuffer *buffer, uint64_t frames)
{
    if (buffer->frames > buffer->max_frames) {
        return 0;
    }
    if (frames <= buffer->capacity) {
        return 1;
    }
    uint64_t capacity = SDL_max(frames, buffer->capacity * 2);
    capacity = SDL_min(capacity, buffer->max_frames + 1);
    if (capacity <= buffer->frames || capacity > SIZE_MAX / buffer->frame_bytes) {
        return 0;
    }
    void *grown = SDL_realloc(buffer->data, (size_t)(capacity * buffer->frame_bytes));
    if (!grown) {
        return 0;
    }
    buffer->data = (uint8_t *)grown;
    buffer->capacity = capacity;
    return 1;
}

static AudioDecodeResult frames_finish(FrameBuffer *buffer, AudioDecoded *out)
{
    if (buffer->frames == 0 || buffer->frames > buffer->max_frames) {
        SDL_free(buffer->data);
        *out = {};
        return buffer->frames == 0 ? AUDIO_DECODE_UNSUPPORTED : AUDIO_DECODE_TOO_LARGE;
    }
    out->data = buffer->data;
    out->size = buffer->frames * buffer->frame_bytes;
    return AUDIO_DECODED;
}

// Bytes of an ID3v2 tag at the start (header, body and optional footer), 0 when none.
static size_t id3v2_size(const uint8_t *data, size_t len)
{
    if (len < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') {
        return 0;
    }
    if ((data[6] | data[7] | data[8] | data[9]) & 0x80) {
        return 0; // not a valid synchsafe size: not a tag
    }
    const size_t body = ((size_t)data[6] << 21) | ((size_t)data[7] << 14) | ((size_t)data[8] << 7) | data[9];
    return 10 + body + ((data[5] & 0x10) ? 10 : 0);
}

// Length in bytes of the MPEG layer III frame whose 4-byte header is given, 0 when the
// bytes are not such a header (free-format frames are not taken: their length is unknown).
static uint32_t mp3_frame_length(const uint8_t *header)
{
    static const uint16_t mpeg1_kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const uint16_t mpeg2_kbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const uint32_t rates[3][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}};
    static const uint32_t mpeg1_rates[3] = {44100, 48000, 32000};
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0) {
        return 0;
    }
    const int version = (header[1] >> 3) & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = (header[1] >> 1) & 3;   // 1: layer III
    const int bitrate_index = header[2] >> 4;
    const int rate_index = (header[2] >> 2) & 3;
    const uint32_t padding = (header[2] >> 1) & 1;
    if (version == 1 || layer != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) {
        return 0;
    }
    const uint32_t kbps = version == 3 ? mpeg1_kbps[bitrate_index] : mpeg2_kbps[bitrate_index];
    const uint32_t rate = version == 3 ? mpeg1_rates[rate_index] : rates[version][rate_index];
    return (version == 3 ? 144000 : 72000) * kbps / rate + padding;
}
