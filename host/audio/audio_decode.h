// Whole-file decoding of sound files into PCM for one OpenAL buffer. The decoder is
// chosen by the content, never by the file name: WAV, then Ogg Vorbis, then MP3 are
// tried in turn, and each passes a file it cannot take on to the next.
#pragma once
#include <cstddef>
#include <cstdint>

enum AudioDecodeResult {
    AUDIO_DECODED,
    AUDIO_DECODE_MISSING,     // the file cannot be read
    AUDIO_DECODE_UNSUPPORTED, // no decoder takes it: corrupt, truncated or of another kind
    AUDIO_DECODE_TOO_LARGE,   // it would decode to more than the limit
};

struct AudioDecoded {
    void *data;          // interleaved samples, SDL_malloc'ed; the caller frees with SDL_free
    uint64_t size;       // bytes, a whole number of frames
    uint32_t bits;       // 8 (unsigned), 16 (signed) or 32 (float)
    uint32_t channels;   // 1 or 2
    uint32_t frequency;  // samples per second
    const char *decoder; // "WAV", "Ogg Vorbis" or "MP3"
};

AudioDecodeResult audio_decode_file(const char *path, int float32, uint64_t max_bytes, AudioDecoded *out); // float32: float output allowed (MP3, float WAV)
AudioDecodeResult audio_decode_memory(const void *data, size_t len, int float32, uint64_t max_bytes, AudioDecoded *out);
int audio_looks_like_mp3(const void *data, size_t len); // an MPEG layer III frame (after any ID3v2 tag), followed by a second consistent one
