// The audio engine on an OpenAL Soft loopback device that each test renders itself, so
// what was mixed is read back sample by sample and every OpenAL state is queried for real.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_decode.h"
#include "core/handles.h"
#include "log_capture.h"
#include "logged_vfs_fixture.h"

namespace {

// The fixture directory is found from this source file's own path: two levels up from __FILE__,
// then fixtures/audio.
const std::filesystem::path FIXTURES = std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "audio";
const double PI = 3.14159265358979323846;

// The sample encodings make_wav can write: unsigned 8-bit, signed 16-bit and 32-bit integer PCM,
// and 32-bit float.
enum WavFormat { WAV_U8, WAV_S16, WAV_S32, WAV_F32 };

// A RIFF WAVE file holding `frames` frames of a sine at `hz` on every channel.
std::string make_wav(WavFormat format, int channels, int rate, int frames, double hz = 440.0)
{
    // Bits per sample, and the WAVE format tag: 3 marks IEEE float, 1 integer PCM.
    const int bits = format == WAV_U8 ? 8 : format == WAV_S16 ? 16 : 32;
    const int tag = format == WAV_F32 ? 3 : 1;
    std::string data;
    for (int i = 0; i < frames; i++) {
        // Half amplitude keeps every integer encoding well inside its range.
        const double value = 0.5 * std::sin(2.0 * PI * hz * i / rate);
        for (int c = 0; c < channels; c++) {
            if (format == WAV_U8) {
                // 8-bit WAV is unsigned around 128: a value of 0.5 becomes 191 and -0.5 becomes 64
                // after truncation.
                data.push_back((char)(uint8_t)(128 + value * 127));
            } else if (format == WAV_S16) {
                const int16_t sample = (int16_t)(value * 32767);
                // The sample's bytes are copied as stored in memory, which gives WAV's
                // little-endian layout on a little-endian machine; u32 and u16 below do the same.
                data.append((const char *)&sample, 2);
            } else if (format == WAV_S32) {
                const int32_t sample = (int32_t)(value * 2147483647.0);
                data.append((const char *)&sample, 4);
            } else {
                const float sample = (float)value;
                data.append((const char *)&sample, 4);
            }
        }
    }
    auto u32 = [](uint32_t v) { return std::string((const char *)&v, 4); };
    auto u16 = [](uint16_t v) { return std::string((const char *)&v, 2); };
    // Bytes per frame: for example, 2 channels of 16 bits give 4, so the byte rate at 44100 Hz is
    // 176400.
    const int block = channels * bits / 8;
    // The RIFF size is 36 plus the data: the 4-byte WAVE tag, the 24-byte fmt chunk with its
    // header, and the 8-byte data chunk header. The file is thus a 44-byte header followed by the
    // samples.
    return "RIFF" + u32((uint32_t)(36 + data.size())) + "WAVEfmt " + u32(16) + u16((uint16_t)tag) +
           u16((uint16_t)channels) + u32((uint32_t)rate) + u32((uint32_t)(rate * block)) + u16((uint16_t)block) +
           u16((uint16_t)bits) + "data" + u32((uint32_t)data.size()) + data;
}

// The same file with its data chunk's length (right after the 16-byte format chunk)
// declared as `bytes`, whatever it holds.
std::string with_declared_data(std::string wav, uint32_t bytes)
{
    // Offset 40 is 12 bytes of RIFF header, plus 24 of fmt chunk, plus the 4-byte data tag.
    memcpy(&wav[40], &bytes, 4);
    return wav;
}

// Reads a fixture whole; a file that cannot be opened gives an empty string instead of an error.
std::string fixture(const std::string &name)
{
    std::ifstream in(FIXTURES / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Interleaved half-amplitude sine with the same value on every channel, (int)(rate * seconds)
// frames long: for example, 0.25 s at 44100 Hz is 11025 frames.
std::vector<float> sine(int channels, int rate, double seconds, double hz)
{
    std::vector<float> samples;
    for (int i = 0; i < (int)(rate * seconds); i++) {
        for (int c = 0; c < channels; c++) {
            samples.push_back(0.5f * (float)std::sin(2.0 * PI * hz * i / rate));
        }
    }
    return samples;
}

// The left channel of a stereo mix: how many frames sound, and the tone they hold
// (swings from clearly above zero to clearly below, so that a codec's faint noise
// around the crossings does not count).
struct Heard {
    int sounding_frames;
    double hz;
};

// Reads only the even indices. Sounding frames run from the first to the last sample above 1e-3 in
// magnitude, with any gaps counted. Each change between the bands above 0.02 and below -0.02 is a
// swing, and two swings make a cycle. The time from the first to the last swing gives the
// frequency.
Heard listen(const std::vector<float> &mix)
{
    int first = -1, last = -1, swings = 0, side = 0, first_swing = 0, last_swing = 0;
    for (size_t i = 0; i < mix.size() / 2; i++) {
        const float sample = mix[i * 2];
        if (std::fabs(sample) > 1e-3f) {
            first = first < 0 ? (int)i : first;
            last = (int)i;
        }
        // now is 0 inside the dead band, so a sample only counts as changing side once it gets
        // past 0.02 on the other side.
        const int now = sample > 0.02f ? 1 : sample < -0.02f ? -1 : 0;
        if (now != 0 && now != side) {
            // The first nonzero side sets where timing starts without counting as a swing; each
            // later change of side counts one.
            first_swing = side == 0 ? (int)i : first_swing;
            last_swing = (int)i;
            swings += side != 0;
            side = now;
        }
    }
    // With no sounding sample the length is 0, and with fewer than two swings no tone can be
    // measured, so hz is 0.
    if (first < 0 || swings < 2) {
        return {first < 0 ? 0 : last - first + 1, 0.0};
    }
    // Worked example: 0.5 s of a 440 Hz tone gives about 440 swings over about 0.5 s, and 440 / 2
    // / 0.5 = 440 Hz.
    const double seconds = (last_swing - first_swing) / (double)AUDIO_LOOPBACK_FREQUENCY;
    return {last - first + 1, swings / 2.0 / seconds};
}

// Queries OpenAL directly, so the tests check the real source state rather than the engine's own
// record of it.
ALint source_int(const AudioSource *source, ALenum what)
{
    ALint value = 0;
    alGetSourcei(source->source, what, &value);
    return value;
}

ALint buffer_int(ALuint buffer, ALenum what)
{
    ALint value = 0;
    alGetBufferi(buffer, what, &value);
    return value;
}

// Counts messages that contain part, so a test can demand a line exactly once even when the line
// carries more text around it.
int count_containing(const std::vector<std::string> &messages, const std::string &part)
{
    int count = 0;
    for (const std::string &message : messages) {
        count += message.find(part) != std::string::npos;
    }
    return count;
}

// Drives stream_callback: records the context and user of each call and counts calls.
struct Stream {
    std::vector<void *> contexts, users;
    int calls = 0;
    // The default of 1 << 30 is never reached in a test, so the stream does not end unless a test
    // lowers it.
    int null_from = 1 << 30;    // the call number (1-based) that first returns null
    size_t samples_per_call = 1024;
};

// Each call returns a new SDL_malloc block of samples_per_call samples: a quarter-amplitude 550 Hz
// sine computed for 44100 Hz, its phase restarting at every block. From call null_from on it
// returns null, which the tests below show ends the stream.
float *stream_callback(void *context, void *user, size_t *count)
{
    Stream *stream = (Stream *)context;
    stream->contexts.push_back(context);
    stream->users.push_back(user);
    // calls is incremented before the comparison, so a null_from of 1 ends the stream on the very
    // first call.
    if (++stream->calls >= stream->null_from) {
        return nullptr;
    }
    float *samples = (float *)SDL_malloc(stream->samples_per_call * sizeof(float));
    for (size_t i = 0; i < stream->samples_per_call; i++) {
        samples[i] = 0.25f * (float)std::sin(2.0 * PI * 550.0 * i / 44100.0);
    }
    *count = stream->samples_per_call;
    return samples;
}

} // namespace

// Each test gets a fresh engine on the loopback device, which mixes only when render asks for
// samples, so the play position moves only through render calls.
class AudioTest : public LoggedVfsTest {
protected:
    AudioEngine engine;

    void SetUp() override
    {
        LoggedVfsTest::SetUp();
        ASSERT_EQ(audio_init(&engine, AUDIO_OUTPUT_LOOPBACK), 1);
        ASSERT_EQ(engine.float32, 1);
        // Drops the start-up lines, so each test's log checks see only its own messages.
        take_log_lines();
    }

    void TearDown() override
    {
        audio_quit(&engine);
        LoggedVfsTest::TearDown();
    }

    // Gain and pitch of 1, so the tone and level heard are the file's own.
    AudioSource file_request(const char *path, bool looping = false)
    {
        AudioSource request = {};
        request.kind = AUDIO_FILE;
        request.path = path;
        request.gain = request.pitch = 1.0f;
        request.looping = looping;
        return request;
    }

    // samples points into the caller's vector, which must outlive the play call; sample_count
    // counts samples of all channels, not frames.
    AudioSource static_request(const std::vector<float> &samples, uint32_t channels, uint32_t rate)
    {
        AudioSource request = {};
        request.kind = AUDIO_STATIC;
        request.samples = samples.data();
        request.sample_count = (uint32_t)samples.size();
        request.channels = channels;
        request.frequency = rate;
        request.gain = request.pitch = 1.0f;
        return request;
    }

    // Mono at 44100 Hz matches what stream_callback produces; a test changes channels when it
    // needs blocks that do not split into frames.
    AudioSource stream_request(Stream *stream, void *user = nullptr)
    {
        AudioSource request = {};
        request.kind = AUDIO_STREAM;
        request.callback = stream_callback;
        request.context = stream;
        request.user = user;
        request.channels = 1;
        request.frequency = 44100;
        request.gain = request.pitch = 1.0f;
        return request;
    }

    // Renders seconds of the loopback mix as interleaved stereo floats, two per frame, and fails
    // the test if the device cannot render.
    std::vector<float> render(double seconds)
    {
        std::vector<float> mix((size_t)(seconds * AUDIO_LOOPBACK_FREQUENCY) * 2);
        EXPECT_EQ(audio_device_render(&engine.device, mix.data(), (int)(mix.size() / 2)), 1);
        return mix;
    }
};

// Each row gives the expected bits, channels, rate, size in bytes and length; a size of -1 skips
// the size check for MP3. For example, 44100 frames of 16-bit stereo make 44100 × 4 = 176400
// bytes, the float WAV makes 24000 × 4 = 96000, and the mono Ogg fixture decodes to 22050 16-bit
// frames, or 44100 bytes.
TEST_F(AudioTest, DecodesEachFormatByContentIntoOneBufferOfItsShape)
{
    struct Row {
        const char *path;
        std::string content;
        int bits, channels, frequency, size;
        float length;
    };
    const Row rows[] = {
        {"s16_stereo.wav", make_wav(WAV_S16, 2, 44100, 44100), 16, 2, 44100, 176400, 1.0f},
        {"u8_mono.wav", make_wav(WAV_U8, 1, 22050, 11025), 8, 1, 22050, 11025, 0.5f},
        {"f32_mono.wav", make_wav(WAV_F32, 1, 48000, 24000), 32, 1, 48000, 96000, 0.5f},
        {"tone.ogg", fixture("tone440_mono.ogg"), 16, 1, 44100, 44100, 0.5f},
        {"tone.mp3", fixture("tone880_stereo.mp3"), 32, 2, 44100, -1, 0.5f},
        // The extension plays no part.
        {"wav_named.ogg", make_wav(WAV_S16, 1, 8000, 800), 16, 1, 8000, 1600, 0.1f},
        {"ogg_named.mp3", fixture("tone440_mono.ogg"), 16, 1, 44100, 44100, 0.5f},
        {"mp3_named.wav", fixture("tone880_stereo.mp3"), 32, 2, 44100, -1, 0.5f},
        // Data cut short of what the header declares plays as far as it goes; so does a
        // recorder's length left unknown.
        {"cut_short.wav", with_declared_data(make_wav(WAV_S16, 1, 8000, 800), 1u << 20), 16, 1, 8000, 1600, 0.1f},
        {"unknown_length.wav", with_declared_data(make_wav(WAV_S16, 1, 8000, 800), 0xFFFFFFFFu), 16, 1, 8000, 1600, 0.1f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        write_real(row.path, row.content);
        AudioSource request = file_request(row.path);
        AudioSource *source = audio_play_source(&engine, &request);
        ASSERT_NE(source, nullptr);
        // cached is the engine's decoded-file record; the AL_BUFFER check confirms the OpenAL
        // source really plays that buffer.
        const ALuint buffer = source->cached->buffer;
        EXPECT_EQ(source_int(source, AL_BUFFER), (ALint)buffer);
        EXPECT_EQ(buffer_int(buffer, AL_BITS), row.bits);
        EXPECT_EQ(buffer_int(buffer, AL_CHANNELS), row.channels);
        EXPECT_EQ(buffer_int(buffer, AL_FREQUENCY), row.frequency);
        if (row.size >= 0) {
            EXPECT_EQ(buffer_int(buffer, AL_SIZE), row.size);
        }
        EXPECT_NEAR(source->length, row.length, 0.05f); // MP3 carries its encoder's padding
        EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_PLAYING);
        EXPECT_STREQ(source->path, source->cached->path); // the live record uses the cache's copy
        audio_stop_source(&engine, source);
    }
}

// Each refused file must produce exactly one log line naming its path. missing.wav is never
// written, so it fails at reading instead of at decoding.
TEST_F(AudioTest, RefusesWhatNoDecoderTakesAndNamesTheFile)
{
    const std::string ogg = fixture("tone440_mono.ogg");
    // The first four bytes of the real MP3, one frame header, followed by filler, so no consistent
    // next frame follows.
    std::string mp3_then_garbage = fixture("tone880_stereo.mp3").substr(0, 4) + std::string(2000, '\x11');
    struct Row {
        const char *path;
        std::string content;
        const char *message;
    };
    const Row rows[] = {
        {"text.wav", "this is not a sound at all, just text\n", "Unsupported or corrupted audio file."},
        {"empty.ogg", "", "Unsupported or corrupted audio file."},
        {"image.mp3", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(500, '\0'), "Unsupported or corrupted audio file."},
        {"three_channels.wav", make_wav(WAV_S16, 3, 44100, 100), "Unsupported or corrupted audio file."},
        {"s32.wav", make_wav(WAV_S32, 1, 44100, 100), "Unsupported or corrupted audio file."},
        {"cut_header.wav", make_wav(WAV_S16, 1, 44100, 100).substr(0, 30), "Unsupported or corrupted audio file."},
        {"cut_header.ogg", ogg.substr(0, 100), "Unsupported or corrupted audio file."},
        {"one_frame_header.mp3", mp3_then_garbage, "Unsupported or corrupted audio file."},
        {"missing.wav", "", "Couldn't read the audio file."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        if (std::string(row.path) != "missing.wav") {
            write_real(row.path, row.content);
        }
        AudioSource request = file_request(row.path);
        EXPECT_EQ(audio_play_source(&engine, &request), nullptr);
        const std::vector<std::string> messages = take_log_messages();
        EXPECT_EQ(count_containing(messages, std::string(row.path) + ": " + row.message), 1);
    }
    EXPECT_EQ(engine.cache, nullptr); // nothing is kept of a file that could not be decoded
    EXPECT_EQ(engine.playlist, nullptr);
}

// audio_looks_like_mp3 decides by content alone: a real file passes with or without an ID3v2 tag
// in front, but a lone header, a second frame that disagrees with the first, an offset sync, a
// JPEG start and fewer than four bytes all fail.
TEST_F(AudioTest, OnlyConsistentLayerThreeFramesLookLikeMp3)
{
    const std::string mp3 = fixture("tone880_stereo.mp3");
    // An ID3v2 tag, header plus ten zero bytes, put in front of the real file in the second row.
    std::string id3 = std::string("ID3\x03\x00\x00\x00\x00\x00\x0a", 10) + std::string(10, '\0');
    std::string header_then_zeros = mp3.substr(0, 4) + std::string(4000, '\0');
    std::string mpeg2_after_mpeg1 = mp3;
    const size_t second = 417; // 144000 * 128 kb/s / 44100 Hz, no padding in the first frame
    ASSERT_EQ((uint8_t)mp3[second], 0xFF);
    // Clearing this bit of the second frame's header gives that frame another MPEG version, so the
    // first two frames disagree.
    mpeg2_after_mpeg1[second + 1] = (char)((uint8_t)mp3[second + 1] & ~0x08);
    struct Row {
        const char *what;
        std::string bytes;
        int expected;
    };
    const Row rows[] = {
        {"an MP3 file", mp3, 1},
        {"after an ID3v2 tag", id3 + mp3, 1},
        {"a header followed by silence", header_then_zeros, 0},
        {"a second frame of another version", mpeg2_after_mpeg1, 0},
        {"frame sync one byte in", "\x01" + mp3, 0},
        {"a JPEG start", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(1000, 'x'), 0},
        {"too short", mp3.substr(0, 3), 0},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(audio_looks_like_mp3(row.bytes.data(), row.bytes.size()), row.expected) << row.what;
    }
}

// Two plays of one path must share one decoded buffer and log one load, and stopping one must
// leave the buffer the other still plays.
TEST_F(AudioTest, ThePathIsDecodedOnceAndItsBufferShared)
{
    write_real("shared.wav", make_wav(WAV_S16, 1, 44100, 22050));
    AudioSource request = file_request("shared.wav");
    AudioSource *first = audio_play_source(&engine, &request);
    AudioSource *second = audio_play_source(&engine, &request);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(source_int(first, AL_BUFFER), source_int(second, AL_BUFFER));
    EXPECT_EQ(count_containing(take_log_messages(), "Load new audio file: shared.wav"), 1);

    const ALuint buffer = first->cached->buffer;
    audio_stop_source(&engine, first);
    // 50 ms of rendering after the stop shows the remaining source still playing.
    render(0.05);
    EXPECT_EQ(source_int(second, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_TRUE(alIsBuffer(buffer)); // the shared buffer outlives the sources
}

// Each row plays the one-second file, renders 0.1 s, then sets a requested playtime. Negative or
// NaN requests go to 0, and a looping source given 2.0 or 1.0 goes to 0. A non-looping request at
// or past the 1.0 s end stops the source and marks it finished.
TEST_F(AudioTest, TheRequestedPlaytimeIsClampedWhenItChanges)
{
    write_real("second.wav", make_wav(WAV_S16, 1, 44100, 44100)); // 1.0 s
    struct Row {
        bool looping;
        float requested;
        float expected;
        bool finished;
    };
    const Row rows[] = {
        {false, -5.0f, 0.0f, false}, {false, 0.5f, 0.5f, false}, {false, NAN, 0.0f, false},
        {true, 2.0f, 0.0f, false},   {true, 1.0f, 0.0f, false},  {false, 2.0f, 1.0f, true},
        {false, 1.0f, 1.0f, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "looping " << row.looping << ", requested " << row.requested);
        AudioSource request = file_request("second.wav", row.looping);
        AudioSource *source = audio_play_source(&engine, &request);
        ASSERT_NE(source, nullptr);
        render(0.1);
        // The first update takes in the 0.1 s already rendered; the second applies the newly
        // written request.
        audio_update_source(&engine, source);
        source->playtime_requested = row.requested;
        audio_update_source(&engine, source);
        EXPECT_EQ(source->finished, row.finished);
        if (row.finished) {
            EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_STOPPED);
        } else {
            EXPECT_NEAR(source->playtime_current, row.expected, 0.01f);
            EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_PLAYING);
        }
        audio_stop_source(&engine, source);
    }
}

// Ten frames of 1/60 s, each writing back the playtime just read, must keep advancing, ending near
// 10/60 ≈ 0.167 s: an unchanged value must never seek back.
TEST_F(AudioTest, WritingBackTheSamePlaytimeNeverSeeks)
{
    write_real("second.wav", make_wav(WAV_S16, 1, 44100, 44100));
    AudioSource request = file_request("second.wav");
    AudioSource *source = audio_play_source(&engine, &request);
    ASSERT_NE(source, nullptr);
    float last = 0.0f;
    for (int frame = 0; frame < 10; frame++) {
        render(1.0 / 60);
        source->playtime_requested = source->playtime_current; // what the sync writes back and reads again
        audio_update_source(&engine, source);
        EXPECT_GT(source->playtime_current, last);
        last = source->playtime_current;
    }
    EXPECT_NEAR(last, 10.0f / 60, 0.02f);
}

// A source started paused with playtime 0.5 s stays silent and AL_INITIAL until it is unpaused,
// then starts at 0.5 s. A second of rendering then hears about 22050 frames, half of the file's
// 44100.
TEST_F(AudioTest, APausedSourceWaitsAndThenStartsFromItsPlaytime)
{
    write_real("second.wav", make_wav(WAV_S16, 1, 44100, 44100));
    AudioSource request = file_request("second.wav");
    request.paused = true;
    request.playtime_requested = 0.5f;
    AudioSource *source = audio_play_source(&engine, &request);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(listen(render(0.1)).sounding_frames, 0);
    audio_update_source(&engine, source);
    EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_INITIAL);

    source->paused = false;
    audio_update_source(&engine, source);
    EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_NEAR(source->playtime_current, 0.5f, 0.01f);
    const Heard rest = listen(render(1.0));
    EXPECT_NEAR(rest.sounding_frames, 22050, 600); // the second half only

    source->paused = true; // pausing a finished source marks it finished
    audio_update_source(&engine, source);
    EXPECT_TRUE(source->finished);
}

// Each row renders its length plus 0.2 s of margin. The sounding frames must match the length
// within 5% of a second, the measured tone must match within 3%, and the source must then report
// finished.
TEST_F(AudioTest, EachSourceSoundsAtItsToneForItsLength)
{
    write_real("a440.wav", make_wav(WAV_S16, 1, 22050, 11025, 440.0));
    write_real("tone.ogg", fixture("tone440_mono.ogg"));
    write_real("tone.mp3", fixture("tone880_stereo.mp3"));
    const std::vector<float> samples = sine(2, 44100, 0.25, 550.0);
    struct Row {
        const char *what;
        AudioSource request;
        double hz;
        double seconds;
    };
    const Row rows[] = {
        {"WAV", file_request("a440.wav"), 440.0, 0.5},
        {"Ogg Vorbis", file_request("tone.ogg"), 440.0, 0.5},
        {"MP3", file_request("tone.mp3"), 880.0, 0.5},
        {"static samples", static_request(samples, 2, 44100), 550.0, 0.25},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        AudioSource *source = audio_play_source(&engine, &row.request);
        ASSERT_NE(source, nullptr);
        const Heard heard = listen(render(row.seconds + 0.2));
        EXPECT_NEAR(heard.sounding_frames, row.seconds * AUDIO_LOOPBACK_FREQUENCY, 0.05 * AUDIO_LOOPBACK_FREQUENCY);
        EXPECT_NEAR(heard.hz, row.hz, row.hz * 0.03);
        audio_update_source(&engine, source);
        EXPECT_TRUE(source->finished);
        audio_stop_source(&engine, source);
    }
}

TEST_F(AudioTest, StaticSamplesAreCheckedBeforeTheyReachOpenAL)
{
    const std::vector<float> mono = sine(1, 22050, 2.0, 440.0);
    AudioSource request = static_request(mono, 1, 22050);
    AudioSource *source = audio_play_source(&engine, &request);
    ASSERT_NE(source, nullptr);
    // 2 s is 44100 mono samples at 22050 Hz.
    EXPECT_FLOAT_EQ(source->length, 2.0f);
    EXPECT_EQ(source->samples, nullptr); // the caller's array is not kept
    audio_stop_source(&engine, source);

    const std::vector<float> odd(101, 0.25f);
    struct Row {
        const char *what;
        AudioSource request;
        const char *message;
    };
    // The last two rows are patched after they are built: one gets null samples, the other an
    // unknown kind of 7.
    Row rows[] = {
        {"odd stereo", static_request(odd, 2, 44100), "101 samples are not whole frames of 2 channels"},
        {"three channels", static_request(mono, 3, 44100), "bogus params supplied (3 channels at 44100 Hz)"},
        {"no rate", static_request(mono, 1, 0), "bogus params supplied (1 channels at 0 Hz)"},
        {"no samples", static_request(mono, 1, 44100), "bogus params supplied"},
        {"unknown kind", static_request(mono, 1, 44100), "unknown audio source input type?!"},
    };
    rows[3].request.samples = nullptr;
    rows[4].request.kind = 7;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(audio_play_source(&engine, &row.request), nullptr);
        EXPECT_EQ(count_containing(take_log_messages(), row.message), 1);
    }
    EXPECT_EQ(engine.playlist, nullptr);
}

// With float32 cleared by hand, only the 16-bit WAV plays. The float WAV, the MP3 (decoded to 32
// bits, as the first test shows), static floats and streams are all refused, and the stream
// callback is never called.
TEST_F(AudioTest, WithoutFloat32OnlyIntegerFilesPlay)
{
    write_real("s16.wav", make_wav(WAV_S16, 1, 44100, 100));
    write_real("f32.wav", make_wav(WAV_F32, 1, 44100, 100));
    write_real("tone.mp3", fixture("tone880_stereo.mp3"));
    engine.float32 = 0;
    const std::vector<float> samples(100, 0.0f);
    Stream stream;
    struct Row {
        const char *what;
        AudioSource request;
        bool plays;
    };
    const Row rows[] = {
        {"16-bit WAV", file_request("s16.wav"), true},
        {"float WAV", file_request("f32.wav"), false},
        {"MP3", file_request("tone.mp3"), false},
        {"static samples", static_request(samples, 1, 44100), false},
        {"stream", stream_request(&stream), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        AudioSource *source = audio_play_source(&engine, &row.request);
        EXPECT_EQ(source != nullptr, row.plays);
        // Refused rows pass null here; the playlist test below shows a null stop changes nothing.
        audio_stop_source(&engine, source);
    }
    EXPECT_EQ(stream.calls, 0);
}

// Both queued buffers are filled before audio_play_source returns, with the source's own context
// and user. Each update refills what OpenAL finished playing and passes the user value current at
// that moment. Six frames of 1/60 s are about 100 ms, or about four 23 ms blocks, so at least 2 +
// 4 = 6 calls.
TEST_F(AudioTest, AStreamKeepsTwoBuffersQueuedAndRefillsWhatPlayed)
{
    Stream stream; // 1024 samples a call: 23 ms each
    int marker = 0;
    AudioSource request = stream_request(&stream, &marker);
    AudioSource *source = audio_play_source(&engine, &request);
    ASSERT_NE(source, nullptr);
    // Context and user value are the live source's before its first fill.
    ASSERT_EQ(stream.calls, 2);
    EXPECT_EQ(stream.contexts, (std::vector<void *>{&stream, &stream}));
    EXPECT_EQ(stream.users, (std::vector<void *>{&marker, &marker}));
    EXPECT_EQ(source_int(source, AL_BUFFERS_QUEUED), 2);
    EXPECT_FLOAT_EQ(source->length, 0.0f);

    int other = 0;
    for (int frame = 0; frame < 6; frame++) {
        render(1.0 / 60);
        source->user = &other; // the owner may swap what feeds the stream
        audio_update_source(&engine, source);
        EXPECT_EQ(source_int(source, AL_BUFFERS_QUEUED), 2);
        EXPECT_FALSE(source->finished);
    }
    EXPECT_GE(stream.calls, 6);
    EXPECT_EQ(stream.users.back(), &other);
    // 10 ms holds only about five and a half cycles of 550 Hz, so the tolerance is wide.
    EXPECT_NEAR(listen(render(0.01)).hz, 550.0, 60.0);
}

// Null on the second call leaves one 1024-sample block to play out, about 1024 sounding frames,
// before the update marks the source finished. Null on the first call finishes the source at once,
// and nothing sounds.
TEST_F(AudioTest, AStreamThatEndsPlaysOutWhatItHasThenFinishes)
{
    struct Row {
        const char *what;
        int null_from;
        bool finished_at_start, playing_at_start;
        int sounding_frames;
    };
    const Row rows[] = {
        {"second call ends it", 2, false, true, 1024},
        {"first call ends it", 1, true, false, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Stream stream;
        stream.null_from = row.null_from;
        AudioSource request = stream_request(&stream);
        AudioSource *source = audio_play_source(&engine, &request);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->finished, row.finished_at_start);
        EXPECT_EQ(source_int(source, AL_SOURCE_STATE) == AL_PLAYING, row.playing_at_start);
        EXPECT_NEAR(listen(render(0.1)).sounding_frames, row.sounding_frames, 40);
        audio_update_source(&engine, source);
        EXPECT_TRUE(source->finished);
        EXPECT_EQ(stream.calls, row.null_from);
        audio_stop_source(&engine, source);
    }
}

// Two 256-sample blocks last about 12 ms, so 50 ms of rendering runs the queue dry and OpenAL
// stops the source. The next update refills and restarts it and logs the starvation once, without
// finishing it.
TEST_F(AudioTest, AStarvedStreamIsRestartedOnceItHasData)
{
    Stream stream;
    stream.samples_per_call = 256; // both buffers together last 12 ms, less than a frame
    AudioSource request = stream_request(&stream);
    AudioSource *source = audio_play_source(&engine, &request);
    ASSERT_NE(source, nullptr);
    render(0.05);
    EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_STOPPED);
    audio_update_source(&engine, source);
    EXPECT_FALSE(source->finished);
    EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(count_containing(take_log_messages(), "buffer queue starvation"), 1);
}

// 1023 samples cannot split into stereo frames, so the first fill ends the stream before it plays
// and logs the sample count.
TEST_F(AudioTest, AStreamBlockOfBrokenStereoFramesEndsTheStream)
{
    Stream stream;
    stream.samples_per_call = 1023;
    AudioSource request = stream_request(&stream);
    request.channels = 2;
    AudioSource *source = audio_play_source(&engine, &request);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->finished);
    EXPECT_EQ(count_containing(take_log_messages(), "1023 samples are not whole frames of 2 channels"), 1);
}

// Starts 300 short sources to pass OpenAL's source limit; each is either started with a real
// OpenAL source or refused. The warning count is min(refused, 30), so at most 30 such lines are
// logged. Stopping one source frees a slot for a new start.
TEST_F(AudioTest, SourcesPastOpenALsLimitAreReportedAndNotUsed)
{
    const std::vector<float> samples = sine(1, 44100, 0.01, 440.0);
    std::vector<AudioSource *> started;
    int refused = 0;
    for (int i = 0; i < 300; i++) {
        AudioSource request = static_request(samples, 1, 44100);
        AudioSource *source = audio_play_source(&engine, &request);
        if (source) {
            started.push_back(source);
            EXPECT_TRUE(alIsSource(source->source));
        } else {
            refused++;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(started.size() + refused, 300u);
    EXPECT_EQ(count_containing(take_log_messages(), "too many sounds at once"), SDL_min(refused, 30));
    audio_stop_source(&engine, started.back());
    AudioSource request = static_request(samples, 1, 44100);
    EXPECT_NE(audio_play_source(&engine, &request), nullptr); // a freed source can be had again
}

// The playlist head is the newest source, next links toward newer sources and prev toward older
// ones. Stopping the head makes middle the head with no next, stopping the tail clears middle's
// prev, and a null stop changes nothing. A registered handle looks up null once its source is
// stopped.
TEST_F(AudioTest, StoppingUnlinksTheSourceAndStalesItsHandles)
{
    const std::vector<float> samples = sine(1, 44100, 0.1, 440.0);
    AudioSource request = static_request(samples, 1, 44100);
    AudioSource *oldest = audio_play_source(&engine, &request);
    AudioSource *middle = audio_play_source(&engine, &request);
    AudioSource *newest = audio_play_source(&engine, &request);
    ASSERT_EQ(engine.playlist, newest);
    const HandleId handle = handle_register(HANDLE_AUDIO_SOURCE, newest);
    ASSERT_EQ(handle_lookup(handle, HANDLE_AUDIO_SOURCE), newest);

    audio_stop_source(&engine, newest);
    EXPECT_EQ(engine.playlist, middle);
    EXPECT_EQ(middle->next, nullptr);
    EXPECT_EQ(handle_lookup(handle, HANDLE_AUDIO_SOURCE), nullptr);
    audio_stop_source(&engine, oldest);
    EXPECT_EQ(middle->prev, nullptr);
    audio_stop_source(&engine, nullptr);
    EXPECT_EQ(engine.playlist, middle);
}

TEST_F(AudioTest, FilesThatDecodeTooLargeAreRefused)
{
    write_real("long.wav", make_wav(WAV_S16, 2, 44100, 44100));
    write_real("long.ogg", fixture("tone440_mono.ogg"));
    write_real("long.mp3", fixture("tone880_stereo.mp3"));
    write_real("declared_long.wav", with_declared_data(make_wav(WAV_S16, 1, 8000, 100), 20001)); // refused from its header
    engine.max_decoded_bytes = 20000;
    for (const char *path : {"long.wav", "long.ogg", "long.mp3", "declared_long.wav"}) {
        SCOPED_TRACE(path);
        AudioSource request = file_request(path);
        EXPECT_EQ(audio_play_source(&engine, &request), nullptr);
        EXPECT_EQ(count_containing(take_log_messages(), std::string(path) + ": The audio file decodes to more than"), 1);
    }
}

// The silent device that stands in for a missing sound card: mixed by our own thread in
// real time, so a sound started now is mixed within a few milliseconds.
struct FirstSound {
    // Chunks mixed so far, counted by the mixing thread.
    SDL_atomic_t chunks;
    SDL_atomic_t sounding; // 1 once a chunk held a sample
    // Written just before sounding becomes 1, and only while sounding is 0, so it holds the time
    // of the first chunk that held sound.
    Uint64 heard_at;
};

// Mix callback run on the mixing thread with count interleaved stereo frames, two samples each;
// the scan stops once sounding is set.
static void watch_mix(void *user, const float *frames, int count)
{
    FirstSound *first = (FirstSound *)user;
    SDL_AtomicAdd(&first->chunks, 1);
    for (int i = 0; i < count * 2 && !SDL_AtomicGet(&first->sounding); i++) {
        if (frames[i] != 0.0f) {
            first->heard_at = SDL_GetPerformanceCounter();
            SDL_AtomicSet(&first->sounding, 1);
        }
    }
}

// 300 ms of real time must mix about 0.3 s of chunks, within 0.1 s. Then five starts each wait up
// to 500 ms for a nonzero sample, and the median delay, the third of five sorted, must stay under
// 33 ms, about two ticks at 60 Hz.
TEST(AudioSilentDevice, MixesInRealTimeAndStartsASoundWithinTwoTicks)
{
    FirstSound first = {};
    AudioEngine engine;
    ASSERT_EQ(audio_init(&engine, AUDIO_OUTPUT_SILENT, watch_mix, &first), 1);
    SDL_Delay(300);
    const int chunks = SDL_AtomicGet(&first.chunks);
    // Chunks times frames per chunk, divided by the rate, gives the seconds mixed.
    EXPECT_NEAR(chunks * AUDIO_LOOPBACK_CHUNK_FRAMES / (double)AUDIO_LOOPBACK_FREQUENCY, 0.3, 0.1);

    // The median of a few starts, so that one descheduling of a busy machine does not decide.
    const std::vector<float> samples = sine(1, 44100, 0.05, 440.0);
    std::vector<double> delays;
    for (int run = 0; run < 5; run++) {
        AudioSource request = {};
        request.kind = AUDIO_STATIC;
        request.samples = samples.data();
        request.sample_count = (uint32_t)samples.size();
        request.channels = 1;
        request.frequency = 44100;
        request.gain = request.pitch = 1.0f;
        SDL_AtomicSet(&first.sounding, 0);
        const Uint64 requested = SDL_GetPerformanceCounter();
        AudioSource *source = audio_play_source(&engine, &request);
        ASSERT_NE(source, nullptr);
        // Polls every millisecond, for at most about 500 ms, until the mixing thread sets
        // sounding.
        for (int waited = 0; waited < 500 && !SDL_AtomicGet(&first.sounding); waited++) {
            SDL_Delay(1);
        }
        ASSERT_EQ(SDL_AtomicGet(&first.sounding), 1);
        delays.push_back((double)(first.heard_at - requested) * 1000.0 / (double)SDL_GetPerformanceFrequency());
        audio_stop_source(&engine, source);
        // The 20 ms pause lets chunks still holding the stopped sound be mixed before the next run
        // resets sounding.
        SDL_Delay(20);
    }
    std::sort(delays.begin(), delays.end());
    EXPECT_LT(delays[2], 33.0);
    audio_quit(&engine);
}
