#include "bindings/audio_sync.h"

#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <cstring>
#include <unordered_set>

#include "bindings/ffi.h"
#include "core/log.h"

// The settings keys, interned once per frame.
struct SettingKeys {
    mrb_value input, x, y, gain, pitch, looping, paused, playtime, length, cptr;
};

// What one frame's sync works with.
struct SyncFrame {
    ScriptHost *ctx;
    AudioEngine *engine;
    mrb_value audio;                   // args.audio
    SettingKeys keys;
    std::unordered_set<AudioSource *> kept; // sources that stay live after this frame
};

enum InputShape { INPUT_INVALID, INPUT_PATH, INPUT_SAMPLES, INPUT_CALLABLE };

static void sync_entry(SyncFrame *frame, mrb_value key);
static void start_entry(SyncFrame *frame, mrb_value key, mrb_value settings);
static void update_entry(SyncFrame *frame, mrb_value settings, AudioSource *source);
static void finish_entry(SyncFrame *frame, mrb_value key, mrb_value settings, AudioSource *source);
static InputShape read_input(mrb_state *mrb, mrb_value input, AudioSource *request, float **samples);
static float *stream_from_script(void *context, void *user, size_t *count);
static void *callable_of(mrb_state *mrb, mrb_value input);
static float *floats_of(mrb_state *mrb, mrb_value array, size_t *count);
static float setting_number(mrb_value value, float when_nil);
static uint32_t setting_count(mrb_value value);
static mrb_value hash_value(mrb_state *mrb, mrb_value hash, mrb_value key);
static int hash_writable(mrb_value hash);
static void remove_key(SyncFrame *frame, mrb_value key);
static void describe_key(mrb_state *mrb, mrb_value key, char *out, size_t size);

void audio_sync_frame(ScriptHost *ctx, AudioEngine *engine)
{
    mrb_state *mrb = ctx->mrb;
    const int ai = mrb_gc_arena_save(mrb);
    SyncFrame frame = {ctx, engine, scripthost_call(mrb, ctx->runtime, "audio", 0, nullptr), {}, {}};
    frame.keys = {mrb_symbol_value(scripthost_intern(mrb, "input")),   mrb_symbol_value(scripthost_intern(mrb, "x")),
                  mrb_symbol_value(scripthost_intern(mrb, "y")),       mrb_symbol_value(scripthost_intern(mrb, "gain")),
                  mrb_symbol_value(scripthost_intern(mrb, "pitch")),   mrb_symbol_value(scripthost_intern(mrb, "looping")),
                  mrb_symbol_value(scripthost_intern(mrb, "paused")),  mrb_symbol_value(scripthost_intern(mrb, "playtime")),
                  mrb_symbol_value(scripthost_intern(mrb, "length")),  mrb_symbol_value(scripthost_intern(mrb, "cptr"))};
    // A frozen table can record nothing (no handles, no removals): every source stops.
    if (mrb_hash_p(frame.audio) && hash_writable(frame.audio)) {
        mrb_value keys = mrb_hash_keys(mrb, frame.audio); // a snapshot: entries may change while sources start
        for (mrb_int i = 0; i < RARRAY_LEN(keys); i++) {
            const int entry_ai = mrb_gc_arena_save(mrb);
            sync_entry(&frame, mrb_ary_entry(keys, i));
            mrb_gc_arena_restore(mrb, entry_ai);
        }
    }
    // Sources of entries the game deleted or replaced, and the finished ones.
    AudioSource *source = engine->playlist;
    while (source) {
        AudioSource *older = source->prev;
        if (!frame.kept.count(source)) {
            audio_stop_source(engine, source);
        }
        source = older;
    }
    mrb_gc_arena_restore(mrb, ai);
}

void audio_sync_read_settings(mrb_state *mrb, mrb_value settings, AudioSource *source)
{
    auto get = [&](const char *name) { return hash_value(mrb, settings, mrb_symbol_value(mrb_intern_cstr(mrb, name))); };
    source->x = setting_number(get("x"), 0.0f);
    source->y = setting_number(get("y"), 0.0f);
    source->playtime_requested = setting_number(get("playtime"), 0.0f);
    source->gain = setting_number(get("gain"), 1.0f);
    source->pitch = setting_number(get("pitch"), 1.0f);
    source->looping = mrb_test(get("looping"));
    source->paused = mrb_test(get("paused"));
}

static void sync_entry(SyncFrame *frame, mrb_value key)
{
    mrb_state *mrb = frame->ctx->mrb;
    mrb_value settings = hash_value(mrb, frame->audio, key);
    if (!mrb_hash_p(settings) || !hash_writable(settings)) {
        remove_key(frame, key);
        return;
    }
    mrb_value cptr = hash_value(mrb, settings, frame->keys.cptr);
    if (mrb_nil_p(cptr)) {
        start_entry(frame, key, settings);
        return;
    }
    // A stale, forged or copied handle names no source; a handle already kept this frame
    // (the same settings copied under a second key) is not updated twice.
    AudioSource *source = (AudioSource *)ffi_cptr_get(mrb, cptr, HANDLE_AUDIO_SOURCE);
    if (!source || frame->kept.count(source)) {
        remove_key(frame, key);
        return;
    }
    update_entry(frame, settings, source);
    finish_entry(frame, key, settings, source);
}

static void start_entry(SyncFrame *frame, mrb_value key, mrb_value settings)
{
    mrb_state *mrb = frame->ctx->mrb;
    AudioSource request = {};
    float *samples = nullptr;
    const InputShape shape = read_input(mrb, hash_value(mrb, settings, frame->keys.input), &request, &samples);
    if (shape == INPUT_INVALID) {
        char name[64];
        describe_key(mrb, key, name, sizeof(name));
        log_warn("Audio", "args.audio[%s]: input must be a file path or [channels, rate, samples or callable]; removed.",
                 name);
        remove_key(frame, key);
        return;
    }
    request.context = frame->ctx;
    audio_sync_read_settings(mrb, settings, &request);
    AudioSource *source = audio_play_source(frame->engine, &request);
    SDL_free(samples);
    if (!source || !hash_writable(settings)) {
        remove_key(frame, key); // a source started for a Hash its callable froze stops at the end of the sync
        return;
    }
    mrb_hash_set(mrb, settings, frame->keys.cptr, ffi_cptr_new(mrb, HANDLE_AUDIO_SOURCE, source));
    mrb_hash_set(mrb, settings, frame->keys.length, mrb_float_value(mrb, source->length));
    finish_entry(frame, key, settings, source);
}

static void update_entry(SyncFrame *frame, mrb_value settings, AudioSource *source)
{
    mrb_state *mrb = frame->ctx->mrb;
    audio_sync_read_settings(mrb, settings, source);
    if (source->kind == AUDIO_STREAM) {
        // The game may swap the callable; anything that is not one ends the stream.
        source->user = callable_of(mrb, hash_value(mrb, settings, frame->keys.input));
    }
    audio_update_source(frame->engine, source);
}

static void finish_entry(SyncFrame *frame, mrb_value key, mrb_value settings, AudioSource *source)
{
    mrb_state *mrb = frame->ctx->mrb;
    if (!hash_writable(settings)) {
        remove_key(frame, key); // frozen by a stream's callable: nothing can be written back, so the source stops
        return;
    }
    mrb_hash_set(mrb, settings, frame->keys.playtime, mrb_float_value(mrb, source->playtime_current));
    if (source->finished) {
        mrb_hash_delete_key(mrb, settings, frame->keys.cptr);
        remove_key(frame, key);
        return;
    }
    frame->kept.insert(source);
}

// The request's kind and input from the entry's `input`; samples is the temporary copy
// of a sample block, freed by the caller after the source has started.
static InputShape read_input(mrb_state *mrb, mrb_value input, AudioSource *request, float **samples)
{
    if (mrb_string_p(input)) {
        const char *path = RSTRING_PTR(input);
        if (memchr(path, '\0', (size_t)RSTRING_LEN(input))) {
            return INPUT_INVALID; // a path with a NUL byte would name another file
        }
        request->kind = AUDIO_FILE;
        request->path = mrb_string_cstr(mrb, input);
        return INPUT_PATH;
    }
    if (!mrb_array_p(input) || RARRAY_LEN(input) < 3) {
        return INPUT_INVALID;
    }
    request->channels = setting_count(mrb_ary_entry(input, 0));
    request->frequency = setting_count(mrb_ary_entry(input, 1));
    mrb_value feed = mrb_ary_entry(input, 2);
    if (mrb_array_p(feed)) {
        size_t count = 0;
        *samples = floats_of(mrb, feed, &count);
        if (!*samples || count > UINT32_MAX) {
            return INPUT_INVALID;
        }
        request->kind = AUDIO_STATIC;
        request->samples = *samples;
        request->sample_count = (uint32_t)count;
        return INPUT_SAMPLES;
    }
    request->user = callable_of(mrb, input);
    if (!request->user) {
        return INPUT_INVALID;
    }
    request->kind = AUDIO_STREAM;
    request->callback = stream_from_script;
    return INPUT_CALLABLE;
}

// The callable of a stream's input ([channels, rate, callable]) as the source's user
// value, or null. It stays reachable through args.audio, which holds it, and it is
// protected until this entry's sync ends, since the callback is called only inside it.
static void *callable_of(mrb_state *mrb, mrb_value input)
{
    if (!mrb_array_p(input) || RARRAY_LEN(input) < 3) {
        return nullptr;
    }
    mrb_value callable = mrb_ary_entry(input, 2);
    if (mrb_immediate_p(callable) || !mrb_respond_to(mrb, callable, mrb_intern_lit(mrb, "call"))) {
        return nullptr;
    }
    mrb_gc_protect(mrb, callable);
    return mrb_ptr(callable);
}

// The procedural callback of a script-fed stream: one call of the callable, whose
// Array result becomes the next block of samples; anything else ends the stream.
static float *stream_from_script(void *context, void *user, size_t *count)
{
    ScriptHost *ctx = (ScriptHost *)context;
    mrb_state *mrb = ctx->mrb;
    if (!user) {
        return nullptr;
    }
    mrb_value callable = mrb_obj_value(user);
    if (!mrb_respond_to(mrb, callable, mrb_intern_lit(mrb, "call"))) {
        return nullptr;
    }
    const int ai = mrb_gc_arena_save(mrb);
    mrb_value result = scripthost_call(mrb, callable, "call", 0, nullptr);
    float *samples = mrb_array_p(result) ? floats_of(mrb, result, count) : nullptr;
    mrb_gc_arena_restore(mrb, ai);
    return samples;
}

// Every element as a 32-bit float: Floats and Integers by value, anything else 0.
static float *floats_of(mrb_state *mrb, mrb_value array, size_t *count)
{
    const size_t len = (size_t)RARRAY_LEN(array);
    float *floats = (float *)SDL_malloc(SDL_max(len, (size_t)1) * sizeof(float));
    if (!floats) {
        log_error("Audio", "Out of memory for %zu samples.", len);
        return nullptr;
    }
    for (size_t i = 0; i < len; i++) {
        floats[i] = setting_number(mrb_ary_entry(array, (mrb_int)i), 0.0f);
    }
    *count = len;
    return floats;
}

// Integer and Float values as single precision; nil as when_nil; true, false and
// anything else as 0.
static float setting_number(mrb_value value, float when_nil)
{
    if (mrb_integer_p(value)) {
        return (float)mrb_integer(value);
    }
    if (mrb_float_p(value)) {
        return (float)mrb_float(value);
    }
    return mrb_nil_p(value) ? when_nil : 0.0f;
}

// A channel count or rate: whole numbers clamped to 0..UINT32_MAX, NaN and others 0.
static uint32_t setting_count(mrb_value value)
{
    double number = 0.0;
    if (mrb_integer_p(value)) {
        number = (double)mrb_integer(value);
    } else if (mrb_float_p(value)) {
        number = mrb_float(value);
    }
    if (!(number > 0.0)) {
        return 0;
    }
    return number >= (double)UINT32_MAX ? UINT32_MAX : (uint32_t)number;
}

// A plain lookup: a default value or default proc of the game's Hash plays no part.
static mrb_value hash_value(mrb_state *mrb, mrb_value hash, mrb_value key)
{
    return mrb_hash_fetch(mrb, hash, key, mrb_nil_value());
}

// Changing a frozen Hash raises, which nothing here could catch.
static int hash_writable(mrb_value hash)
{
    return !mrb_frozen_p(mrb_basic_ptr(hash));
}

static void remove_key(SyncFrame *frame, mrb_value key)
{
    if (hash_writable(frame->audio)) {
        mrb_hash_delete_key(frame->ctx->mrb, frame->audio, key);
    }
}

// The key as a log names it: a Symbol or String as it is, anything else by its class.
static void describe_key(mrb_state *mrb, mrb_value key, char *out, size_t size)
{
    if (mrb_symbol_p(key)) {
        SDL_snprintf(out, size, ":%s", mrb_sym_name(mrb, mrb_symbol(key)));
    } else if (mrb_string_p(key)) {
        SDL_snprintf(out, size, "\"%.*s\"", (int)SDL_min(RSTRING_LEN(key), (mrb_int)48), RSTRING_PTR(key));
    } else {
        SDL_snprintf(out, size, "a %s key", mrb_obj_classname(mrb, key));
    }
}
