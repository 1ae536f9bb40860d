// The audio sync against a bare VM and an OpenAL Soft loopback device: a runtime whose
// `audio` is a plain Hash, reconciled frame by frame, with every effect read back from
// the Hash and from OpenAL itself.
#include <gtest/gtest.h>
#include <mruby.h>
#include <mruby/compile.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "bindings/audio_sync.h"
#include "bindings/ffi.h"
#include "log_capture.h"
#include "logged_vfs_fixture.h"
#include "script/scripthost.h"

namespace {

const char *const kRuntime = R"RUBY(
class FakeRuntime
  attr_accessor :audio
end
$runtime = FakeRuntime.new
$runtime.audio = {}
$calls = Hash.new(0)
def audio; $runtime.audio; end
def tone(count) = Array.new(count) { |i| Math.sin(i * 0.125) * 0.5 }
def counting(name, blocks) = -> { $calls[name] += 1; blocks > 0 ? (blocks -= 1; tone(1024)) : nil }
)RUBY";

// A RIFF WAVE file of `frames` 16-bit mono frames of a quiet tone at 44.1 kHz.
std::string make_wav(int frames)
{
    std::string data;
    // Each sample is 2 bytes, so make_wav(44100) holds one second and make_wav(4410) holds 0.1 s
    // at 44100 Hz.
    for (int i = 0; i < frames; i++) {
        const int16_t sample = (int16_t)(8000 * std::sin(i * 0.0627));
        data.append((const char *)&sample, 2);
    }
    auto u32 = [](uint32_t v) { return std::string((const char *)&v, 4); };
    auto u16 = [](uint16_t v) { return std::string((const char *)&v, 2); };
    // The header fields are: RIFF size 36 plus the data bytes, fmt chunk size 16, format 1 (PCM),
    // 1 channel, 44100 Hz, byte rate 88200 (44100 × 2), block align 2 and 16 bits per sample.
    return "RIFF" + u32((uint32_t)(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(44100) +
           u32(88200) + u16(2) + u16(16) + "data" + u32((uint32_t)data.size()) + data;
}

} // namespace

class AudioSync : public LoggedVfsTest {
protected:
    ScriptHost host{};
    mrb_state *mrb = nullptr;
    AudioEngine engine;

    // The order matters: the library loads before ffi_init, and `$runtime` must exist before
    // host.runtime can point at it.
    void SetUp() override
    {
        LoggedVfsTest::SetUp();
        ASSERT_EQ(audio_init(&engine, AUDIO_OUTPUT_LOOPBACK), 1);
        mrb = host.mrb = scripthost_open(&host);
        ASSERT_NE(mrb, nullptr);
        ASSERT_TRUE(scripthost_load_library(mrb)); // as at start-up: natives attach to the library's classes
        ffi_init(&host);
        run(kRuntime);
        host.runtime = ruby("$runtime");
        write_real("one.wav", make_wav(44100));
        write_real("short.wav", make_wav(4410));
        // Drops the start-up log so each test sees only the lines it caused.
        take_log_lines();
    }

    void TearDown() override
    {
        // Shuts down in the reverse of SetUp's order.
        audio_quit(&engine);
        mrb_close(mrb);
        LoggedVfsTest::TearDown();
    }

    // A Ruby exception is reported and recorded as a test failure, but the test goes on running.
    void run(const std::string &code)
    {
        mrb_load_string(mrb, code.c_str());
        if (mrb->exc) {
            scripthost_report_exception(mrb);
            ADD_FAILURE() << "the test's Ruby raised: " << code;
        }
    }

    mrb_value ruby(const std::string &expression)
    {
        const mrb_value value = mrb_load_string(mrb, expression.c_str());
        if (mrb->exc) {
            scripthost_report_exception(mrb);
            ADD_FAILURE() << "the test's Ruby raised: " << expression;
        }
        return value;
    }

    // The inspect text of an expression, for comparing script state.
    std::string text(const std::string &expression)
    {
        // The parentheses make `inspect` apply to the whole expression, such as
        // `audio.key?(:coin)`. A non-string result becomes "?".
        mrb_value value = ruby("(" + expression + ").inspect");
        return mrb_string_p(value) ? std::string(RSTRING_PTR(value), RSTRING_LEN(value)) : "?";
    }

    void sync() { audio_sync_frame(&host, &engine); }

    void play_for(double seconds)
    {
        // Two floats per frame, so `seconds` of output at the loopback rate advances every playing
        // source. The mixed samples themselves are thrown away.
        std::vector<float> mix((size_t)(seconds * AUDIO_LOOPBACK_FREQUENCY) * 2);
        audio_device_render(&engine.device, mix.data(), (int)(mix.size() / 2));
    }

    AudioSource *source_of(const std::string &key)
    {
        // The `&&` yields nil for an absent key instead of raising on `nil[:cptr]`.
        return (AudioSource *)ffi_cptr_get(mrb, ruby("audio[" + key + "] && audio[" + key + "][:cptr]"), HANDLE_AUDIO_SOURCE);
    }

    int live_sources()
    {
        int count = 0;
        // Counts the sources still on the engine's playlist by following `prev` links from its
        // head.
        for (AudioSource *source = engine.playlist; source; source = source->prev) {
            count++;
        }
        return count;
    }
};

// Defaults are 0 for x, y and playtime and 1 for gain and pitch. nil keeps the default. For gain
// and pitch, false or any non-numeric value gives 0. looping and paused follow Ruby truthiness, so
// 0 and '' count as true. 2**40 converts exactly, and 1e300 overflows the float to infinity.
TEST_F(AudioSync, SettingsFollowTheScriptConversionRules)
{
    struct Row {
        const char *settings;
        float x, y, playtime, gain, pitch;
        bool looping, paused;
    };
    const Row rows[] = {
        {"{}", 0, 0, 0, 1, 1, false, false},
        {"{x: 3, y: -2.5, playtime: 0.25, gain: 0.5, pitch: 2}", 3, -2.5f, 0.25f, 0.5f, 2, false, false},
        {"{x: nil, y: true, playtime: 'a', gain: nil, pitch: nil}", 0, 0, 0, 1, 1, false, false},
        {"{gain: true, pitch: false}", 0, 0, 0, 0, 0, false, false},
        {"{gain: :loud, pitch: [1]}", 0, 0, 0, 0, 0, false, false},
        {"{looping: 0, paused: ''}", 0, 0, 0, 1, 1, true, true},
        {"{looping: false, paused: nil}", 0, 0, 0, 1, 1, false, false},
        {"{x: 2**40, gain: 1e300}", 1099511627776.0f, 0, 0, INFINITY, 1, false, false},
        {"h = Hash.new(5); h[:gain] = 0.75; h", 0, 0, 0, 0.75f, 1, false, false}, // a default value plays no part
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.settings);
        // The struct is zeroed, so the expected gain and pitch of 1 must come from the read
        // itself.
        AudioSource source = {};
        audio_sync_read_settings(mrb, ruby(row.settings), &source);
        EXPECT_FLOAT_EQ(source.x, row.x);
        EXPECT_FLOAT_EQ(source.y, row.y);
        EXPECT_FLOAT_EQ(source.playtime_requested, row.playtime);
        EXPECT_FLOAT_EQ(source.gain, row.gain);
        EXPECT_FLOAT_EQ(source.pitch, row.pitch);
        EXPECT_EQ(source.looping, row.looping);
        EXPECT_EQ(source.paused, row.paused);
    }
}

TEST_F(AudioSync, AFileEntryGainsItsHandleAndVanishesWhenPlayedOut)
{
    run("audio[:coin] = { input: 'one.wav' }");
    sync();
    EXPECT_EQ(text("audio[:coin][:cptr].class"), "FFI::CPtr");
    // 44100 frames at 44100 Hz gives a length of "1.0".
    EXPECT_EQ(text("audio[:coin][:length]"), "1.0");
    EXPECT_EQ(text("audio[:coin][:playtime]"), "0.0");
    AudioSource *source = source_of(":coin");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(engine.playlist, source);

    play_for(0.5);
    sync();
    EXPECT_NEAR(mrb_float(ruby("audio[:coin][:playtime]")), 0.5, 0.01);
    // Together with the earlier 0.5 s this totals 1.1 s, past the 1.0 s length.
    play_for(0.6);
    // Keeps a reference to the same Hash so the check below can see that `:cptr` was removed from
    // it.
    run("$settings = audio[:coin]");
    sync();
    EXPECT_EQ(text("audio.key?(:coin)"), "false");
    EXPECT_EQ(text("$settings.key?(:cptr)"), "false"); // the played-out entry loses its handle too
    EXPECT_EQ(engine.playlist, nullptr);
}

TEST_F(AudioSync, EntriesThatCannotStartVanishInTheSameFrame)
{
    // Each row fails in a different way: not a Hash, no input or a nil one, a missing file or a
    // path with a NUL byte, a Symbol, a sample array that is too short, 3 channels, a rate of 0,
    // 31 samples for 2 channels, non-array samples, a cptr that is not a live handle, and a frozen
    // Hash.
    const char *const rows[] = {
        "5",
        "{}",
        "{ input: nil }",
        "{ input: 'missing.wav' }",
        "{ input: \"one.wav\\0.txt\" }",
        "{ input: :one }",
        "{ input: [1, 44100] }",
        "{ input: [3, 44100, [0.0] * 30] }",
        "{ input: [1, 0, [0.0] * 30] }",
        "{ input: [2, 44100, [0.0] * 31] }",
        "{ input: [1, 44100, 'samples'] }",
        "{ input: 'one.wav', cptr: 5 }",
        "{ input: 'one.wav', cptr: FFI::CPtr.new }",
        "{ input: 'one.wav' }.freeze",
    };
    // The good entry shows that only the bad key is removed and that exactly one source survives
    // each frame.
    run("audio[:keeps] = { input: 'one.wav', looping: true }");
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        run(std::string("audio[:bad] = ") + row);
        sync();
        EXPECT_EQ(text("audio.keys"), "[:keeps]");
        EXPECT_EQ(live_sources(), 1);
    }
}

TEST_F(AudioSync, ALoopingEntryStaysUntilTheGameDeletesIt)
{
    run("audio[:music] = { input: 'short.wav', looping: true }");
    sync();
    const mrb_value handle = ruby("$handle = audio[:music][:cptr]");
    for (int frame = 0; frame < 5; frame++) {
        // Each frame plays the sound's whole length, yet the looping entry keeps the same handle
        // object.
        play_for(0.1); // the sound is 0.1 s long
        sync();
        EXPECT_EQ(text("audio[:music][:cptr].equal?($handle)"), "true");
    }
    run("audio.delete(:music)");
    sync();
    EXPECT_EQ(engine.playlist, nullptr);
    EXPECT_EQ(ffi_cptr_get(mrb, handle, HANDLE_AUDIO_SOURCE), nullptr); // a stale handle names nothing
    // A stale handle counts as a start failure, so the new entry is removed in the same frame.
    run("audio[:again] = { input: 'one.wav', cptr: $handle }");
    sync();
    EXPECT_EQ(text("audio.key?(:again)"), "false");
}

TEST_F(AudioSync, AChangedPlaytimeSeeksAndTheWrittenBackOneDoesNot)
{
    run("audio[:voice] = { input: 'one.wav' }");
    sync();
    play_for(0.1);
    sync();
    play_for(0.1);
    sync();
    // This is the value sync wrote back; leaving it unchanged causes no seek.
    EXPECT_NEAR(mrb_float(ruby("audio[:voice][:playtime]")), 0.2, 0.01);
    run("audio[:voice][:playtime] = 0.75");
    sync();
    EXPECT_NEAR(mrb_float(ruby("audio[:voice][:playtime]")), 0.75, 0.01);
    // 5 s is beyond the 1.0 s length, so the seek finishes the source.
    run("audio[:voice][:playtime] = 5");
    sync();
    EXPECT_EQ(text("audio.key?(:voice)"), "false"); // sought past its end: finished
}

TEST_F(AudioSync, GainAndPitchReachOpenAL)
{
    struct Row {
        const char *settings;
        float gain, pitch;
    };
    // The last two rows read back from OpenAL as 0 gain: `true` follows the settings table, and
    // -3.0 also becomes 0.
    const Row rows[] = {
        {"{ input: 'one.wav' }", 1.0f, 1.0f},
        {"{ input: 'one.wav', gain: nil, pitch: 1.5 }", 1.0f, 1.5f},
        {"{ input: 'one.wav', gain: true, pitch: 2 }", 0.0f, 2.0f},
        {"{ input: 'one.wav', gain: -3.0, pitch: 0.5 }", 0.0f, 0.5f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.settings);
        run(std::string("audio[:s] = ") + row.settings);
        sync();
        AudioSource *source = source_of(":s");
        ASSERT_NE(source, nullptr);
        ALfloat gain = -1, pitch = -1;
        alGetSourcef(source->source, AL_GAIN, &gain);
        alGetSourcef(source->source, AL_PITCH, &pitch);
        EXPECT_FLOAT_EQ(gain, row.gain);
        EXPECT_FLOAT_EQ(pitch, row.pitch);
        // Deleting and syncing between rows makes each row start a fresh source.
        run("audio.delete(:s)");
        sync();
    }
}

TEST_F(AudioSync, SamplesPlayAsOneBlockOfTheirLength)
{
    // 88200 samples over 2 channels is 44100 frames, which is one second at 44100 Hz.
    run("audio[:block] = { input: [2, 44100, [0.25] * 88200] }");
    sync();
    EXPECT_EQ(text("audio[:block][:length]"), "1.0");
    AudioSource *source = source_of(":block");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->kind, (uint32_t)AUDIO_STATIC);
    ALint size = 0;
    alGetBufferi(source->buffers[0], AL_SIZE, &size);
    // One buffer holds all 88200 samples at 4 bytes each.
    EXPECT_EQ(size, 88200 * 4);
}

TEST_F(AudioSync, ACallableIsCalledForEachBufferThatPlayedUntilItEnds)
{
    run("audio[:synth] = { input: [1, 44100, counting(:synth, 3)] }"); // three blocks of 1024, then nil
    sync();
    // Starting the stream fills two buffers, so the callable has been called twice. A stream
    // reports a length of 0.0.
    EXPECT_EQ(text("$calls[:synth]"), "2");
    EXPECT_EQ(text("audio[:synth][:length]"), "0.0");
    // 1024 frames at 44100 Hz last about 0.023 s, so 0.03 s frees exactly one buffer to refill.
    play_for(0.03); // one block has played
    sync();
    EXPECT_EQ(text("$calls[:synth]"), "3");
    play_for(0.03);
    sync();
    EXPECT_EQ(text("$calls[:synth]"), "4"); // the nil: the stream drains
    // After the nil, the entry stays until the queued blocks have played.
    EXPECT_EQ(text("audio.key?(:synth)"), "true");
    play_for(0.05);
    sync();
    EXPECT_EQ(text("audio.key?(:synth)"), "false");
    EXPECT_EQ(text("$calls[:synth]"), "4");
}

TEST_F(AudioSync, TheGameCanSwapOrEndTheCallable)
{
    run("audio[:synth] = { input: [1, 44100, counting(:first, 100)] }");
    sync();
    // The next refill calls whatever callable `input[2]` holds at that moment.
    run("audio[:synth][:input][2] = counting(:second, 100)");
    play_for(0.03);
    sync();
    EXPECT_EQ(text("[$calls[:first], $calls[:second]]"), "[2, 1]");
    // Swapping in a path does not restart the stream from the file. No further calls happen, and
    // the entry ends once its queued blocks play out.
    run("audio[:synth][:input] = 'one.wav'");
    play_for(0.03);
    sync();
    EXPECT_EQ(text("[$calls[:first], $calls[:second]]"), "[2, 1]");
    play_for(0.05);
    sync();
    EXPECT_EQ(text("audio.key?(:synth)"), "false");
}

TEST_F(AudioSync, ACallableThatRaisesIsReportedAndItsStreamEnds)
{
    run("audio[:bad] = { input: [1, 44100, -> { raise 'no samples today' }] }");
    sync();
    bool reported = false;
    for (const std::string &message : take_log_messages()) {
        reported = reported || message.find("no samples today") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    // The error is found in the log by its message text.
    EXPECT_EQ(text("audio.key?(:bad)"), "false"); // the first buffer never filled: finished at once
}

TEST_F(AudioSync, EverySourceStopsWhenTheTableIsNotAHash)
{
    run("audio[:a] = { input: 'one.wav' }; audio[:b] = { input: [1, 44100, counting(:b, 100)] }");
    sync();
    ASSERT_EQ(live_sources(), 2);
    // Any non-Hash table stops both the file source and the streaming source.
    run("$runtime.audio = 5");
    sync();
    EXPECT_EQ(live_sources(), 0);
}

TEST_F(AudioSync, OneHandleInTwoEntriesKeepsOneSource)
{
    run("audio[:a] = { input: 'one.wav' }");
    sync();
    // The copy carries the same `:cptr`; sync keeps `:a` and removes the duplicate.
    run("audio[:copy] = audio[:a].dup");
    sync();
    EXPECT_EQ(text("audio.keys"), "[:a]");
    EXPECT_EQ(live_sources(), 1);
}

TEST_F(AudioSync, ReplacedSettingsStopTheOldSourceAndStartANewOne)
{
    run("audio[:music] = { input: 'one.wav' }");
    sync();
    const mrb_value old_handle = ruby("$old = audio[:music][:cptr]");
    // A new Hash without `:cptr` at the same key stops the old source, whose handle then names
    // nothing.
    run("audio[:music] = { input: 'short.wav' }");
    sync();
    EXPECT_EQ(ffi_cptr_get(mrb, old_handle, HANDLE_AUDIO_SOURCE), nullptr);
    // short.wav is 4410 frames at 44100 Hz, a length of 0.1 s.
    EXPECT_NEAR(mrb_float(ruby("audio[:music][:length]")), 0.1, 1e-6);
    EXPECT_EQ(live_sources(), 1);
}
