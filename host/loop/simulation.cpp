/*
 * Runs one step of the 60 Hz simulation. It opens a scene pack, loads queued script reloads, and
 * feeds input, events and server messages into the Ruby runtime. It then calls the game's tick,
 * packs every render pass and its draw collections into the scene, and queues the scene for the
 * render thread. After that it syncs audio, ticks HTTP, forwards collected log entries to the
 * runtime and passes them to a janitor job for publishing, then spends spare time stepping an
 * under-way collection. Runtime calls go through scripthost_call, so a raising Ruby method is
 * logged and yields nil instead of ending the tick.
 */
#include "loop/simulation.h"

#include <mruby.h>
#include <mruby/array.h>
#include <mruby/string.h>

#include <initializer_list>

#include "bindings/audio_sync.h"
#include "bindings/controllers.h"
#include "bindings/events.h"
#include "bindings/http_natives.h"
#include "bindings/server_natives.h"
#include "bindings/pack_ruby.h"
#include "bindings/pack_values.h"
#include "core/janitor.h"
#include "core/log.h"
#include "loop/pacing.h"
#include "script/collector.h"
#include "script/game.h"
#include "stream/renderstream.h"
#include "stream/scenedebug.h"

static void report_frame_rates(SimulationState *sim, uint32_t *sim_fps, uint32_t *render_fps);
static int load_reload_list(ScriptHost *ctx);
static void report_failed_load(ScriptHost *ctx, mrb_value path, ScriptLoadResult result);
static void deliver_vr_positions(ScriptHost *ctx);
static void pack_passes(ScriptHost *ctx, ThreadStreamPack *pack, mrb_value *take_screenshot);
static void pack_pass(ScriptHost *ctx, ThreadStreamPack *pack, mrb_value pass);
static void pack_pass_collections(ScriptHost *ctx, mrb_value pass);
static void finish_scene(RenderContext *context);
static void hand_over_logs(ScriptHost *ctx);
static void publish_logs_job(void *entries);
static mrb_value call_runtime(ScriptHost *ctx, const char *method, int argc = 0, const mrb_value *argv = nullptr);
static double collect_in_spare_time(mrb_state *mrb);

// An under-way collection gets up to this much of the frame's spare time once the scene
// is handed over (at least one step, so a heavy game's cycles still end).
static const int64_t COLLECT_SPARE_NS = 1500 * 1000;

SimulationResult simulation_tick(SimulationState *sim)
{
    RenderContext *context = sim->render;
    // While the sleep_occurred signal is set, the tick skips all its work but keeps the simulation
    // running.
    if (SDL_AtomicGet(&context->signals->sleep_occurred)) {
        return SIMULATION_CONTINUE;
    }
    // Thread CPU time is read only when frame timing is on; otherwise the value stays 0 and is
    // never used.
    const double tick_cpu_started = scenedebug_frame_timing() ? scenedebug_thread_cpu_ms() : 0.0;
    ScriptHost *ctx = sim->host;
    mrb_state *mrb = ctx->mrb;
    ThreadStreamPack *pack = renderstream_scene_open();
    // Without a scene pack the frame has nowhere to go, so the simulation stops.
    if (!pack) {
        return SIMULATION_STOP;
    }

    uint32_t sim_fps = 0, render_fps = 0;
    report_frame_rates(sim, &sim_fps, &render_fps);
    // One arena mark spans the whole tick and is restored before collecting, so every temporary
    // value made this frame becomes collectable at once.
    const int ai = mrb_gc_arena_save(mrb);

    // Reloads run before input delivery and the game's tick, so the tick runs the new code. The
    // returned count decides below whether reload_complete is sent.
    const int reloaded = load_reload_list(ctx);
    mrb_value rates[2] = {mrb_fixnum_value(sim_fps), mrb_fixnum_value(render_fps)};
    call_runtime(ctx, "current_fps", 2, rates);
    // Input reaches the runtime in a fixed order before the tick: keys, events, polled controllers
    // and their sticks, VR positions, sizes, then server messages.
    controllers_deliver_keys(ctx);
    events_deliver(ctx, context);
    controllers_poll(ctx);
    controllers_deliver_sticks(ctx);
    deliver_vr_positions(ctx);
    events_deliver_sizes(ctx);
    server_natives_deliver(ctx);

    const double game_started = scenedebug_timing() ? scenedebug_thread_cpu_ms() : 0.0;
    game_tick(ctx);
    // Only the game's tick is timed, in thread CPU milliseconds, and only while scene timing is
    // on.
    const double game_ms = scenedebug_timing() ? scenedebug_thread_cpu_ms() - game_started : 0.0;
    scripthost_report_exception(mrb); // the runtime rescues the game's errors itself; anything else is logged here
    // reload_complete follows the first tick that ran with the reloaded code, and is sent only
    // when the list had entries.
    if (reloaded > 0) {
        call_runtime(ctx, "reload_complete");
    }
    call_runtime(ctx, "pixel_arrays");
    mrb_value take_screenshot = mrb_nil_value();
    const double pack_started = scenedebug_timing() ? scenedebug_thread_cpu_ms() : 0.0;
    // take_screenshot is filled in while packing, so the draw_screenshots call below follows the
    // same answer that was written into the scene.
    pack_passes(ctx, pack, &take_screenshot);
    if (scenedebug_timing()) {
        scenedebug_log_tick_costs(game_ms, scenedebug_thread_cpu_ms() - pack_started);
    }
    if (mrb_test(take_screenshot)) {
        call_runtime(ctx, "draw_screenshots");
    }
    // The scene is queued before audio, HTTP and logs are handled, so the render thread can start
    // on it while the rest of the tick runs.
    finish_scene(context);

    audio_sync_frame(ctx, ctx->audio);
    http_natives_tick(ctx);
    // quit_requested? is asked after the scene has been queued, so a quitting frame is still
    // handed over.
    const bool quit_requested = mrb_test(call_runtime(ctx, "quit_requested?"));
    hand_over_logs(ctx);
    mrb_gc_arena_restore(mrb, ai);
    const double collect_ms = collect_in_spare_time(mrb);
    if (scenedebug_frame_timing()) {
        log_info("Engine", "Simulation tick CPU: %.3f ms, collecting in spare time %.3f ms",
                 scenedebug_thread_cpu_ms() - tick_cpu_started, collect_ms);
    }

    // A nonzero key_states[0][QZV_QUIT_KEY_SLOT] stops the simulation just as the runtime's quit
    // request does.
    if (ctx->key_states[0][QZV_QUIT_KEY_SLOT] != 0 || quit_requested) {
        return SIMULATION_STOP;
    }
    return SIMULATION_CONTINUE;
}

static mrb_value call_runtime(ScriptHost *ctx, const char *method, int argc, const mrb_value *argv)
{
    // Exceptions are logged and turned into nil, so callers test results with mrb_test or
    // mrb_array_p instead of checking mrb->exc.
    return scripthost_call(ctx->mrb, ctx->runtime, method, argc, argv);
}

// Wall milliseconds spent.
static double collect_in_spare_time(mrb_state *mrb)
{
    // Returns 0 without timing anything when no collection cycle is due.
    if (!collector_cycle_due(mrb)) {
        return 0.0;
    }
    const int64_t started = pacing_now_ns();
    const int64_t until = started + COLLECT_SPARE_NS;
    bool under_way;
    int64_t now;
    // The do-while always takes at least one step, even with the budget already spent. For
    // example, with 0.4 ms steps, four run (0.4, 0.8, 1.2, 1.6 ms) before 1.6 ms passes the 1.5 ms
    // limit.
    do {
        under_way = collector_step(mrb);
        now = pacing_now_ns();
    } while (under_way && now < until);
    // Nanoseconds to milliseconds.
    return (double)(now - started) / 1e6;
}

static void report_frame_rates(SimulationState *sim, uint32_t *sim_fps, uint32_t *render_fps)
{
    *sim_fps = fps_iteration(&sim->fps);
    *render_fps = (uint32_t)SDL_AtomicGet(&sim->render->signals->render_fps);
    const uint32_t now = SDL_GetTicks();
    // The signed difference keeps the comparison correct across the wraparound of the 32-bit SDL
    // tick count.
    if ((int32_t)(now - sim->next_fps_report) >= 0) {
        // Advancing by exactly 1000 keeps reports on a fixed one-second grid. After a long stall,
        // several ticks in a row report until the grid catches up.
        sim->next_fps_report += 1000;
        log_spam("Engine", "Simulation fps: %u", *sim_fps);
        log_spam("Render", "Render fps: %u", *render_fps);
    }
}

// Loads every file the runtime queued for (re)loading, emptying its list in place.
static int load_reload_list(ScriptHost *ctx)
{
    mrb_state *mrb = ctx->mrb;
    mrb_value list = call_runtime(ctx, "get_ruby_reload_list");
    if (!mrb_array_p(list)) {
        return 0;
    }
    // The count is taken before the loop, which empties the runtime's own array in place.
    const int count = (int)RARRAY_LEN(list);
    while (RARRAY_LEN(list) > 0) {
        // A mark for each file keeps a long list's path strings and load temporaries from piling
        // up in the arena.
        const int ai = mrb_gc_arena_save(mrb);
        mrb_value path = mrb_obj_as_string(mrb, mrb_ary_shift(mrb, list));
        const ScriptLoadResult result = scripthost_load_file(mrb, mrb_string_cstr(mrb, path));
        // SCRIPT_UNREADABLE is not reported; only loads that raised or failed to parse go to the
        // runtime.
        if (result == SCRIPT_RAISED || result == SCRIPT_SYNTAX_ERROR) {
            report_failed_load(ctx, path, result);
        }
        mrb_gc_arena_restore(mrb, ai);
    }
    return count;
}

// The exception (or the fact of a syntax error, already reported with its line) is
// handed to the runtime, which reports it with where it was raised and decides what a
// failed load means for the game.
static void report_failed_load(ScriptHost *ctx, mrb_value path, ScriptLoadResult result)
{
    mrb_state *mrb = ctx->mrb;
    mrb_value error = mrb_str_new_lit(mrb, "syntax error");
    if (result == SCRIPT_RAISED) {
        error = mrb_obj_value(mrb->exc);
        // The exception is protected so it stays alive after being cleared from mrb->exc while
        // reload_failed runs.
        mrb_gc_protect(mrb, error);
        mrb->exc = nullptr;
    }
    mrb_value args[2] = {path, error};
    call_runtime(ctx, "reload_failed", 2, args);
}

static void deliver_vr_positions(ScriptHost *ctx)
{
    mrb_state *mrb = ctx->mrb;
    // Each of the three position methods receives the same six 0.0 values.
    mrb_value zeros[6];
    for (mrb_value &zero : zeros) {
        zero = mrb_float_value(mrb, 0.0);
    }
    for (const char *method : {"left_controller_position", "right_controller_position", "headset_position"}) {
        scripthost_call_unchecked(mrb, ctx->runtime, method, 6, zeros);
    }
}

static void pack_passes(ScriptHost *ctx, ThreadStreamPack *pack, mrb_value *take_screenshot)
{
    // Layout of the pass section: tag, pass count, screenshot flag, then each pass. The reader
    // must take the fields in this order.
    threadstream_pack_int(pack, SCENE_TAG_RENDER_PASSES);
    renderstream_passes_begin();
    mrb_value passes = call_runtime(ctx, "passes");
    // A non-array answer packs zero passes, and a longer array is capped at INT32_MAX so the count
    // fits the packed int32.
    const mrb_int count = mrb_array_p(passes) ? SDL_min(RARRAY_LEN(passes), (mrb_int)INT32_MAX) : 0;
    threadstream_pack_int(pack, (int32_t)count);
    *take_screenshot = call_runtime(ctx, "take_screenshot");
    threadstream_pack_int(pack, mrb_test(*take_screenshot) ? 1 : 0);
    for (mrb_int i = 0; i < count; i++) {
        pack_pass(ctx, pack, mrb_ary_entry(passes, i));
    }
    renderstream_passes_end(pack);
}

static void pack_pass(ScriptHost *ctx, ThreadStreamPack *pack, mrb_value pass)
{
    mrb_state *mrb = ctx->mrb;
    mrb_value target = call_runtime(ctx, "target", 1, &pass);
    mrb_value transient = call_runtime(ctx, "render_transient", 1, &pass);
    mrb_value width = call_runtime(ctx, "render_width", 1, &pass);
    mrb_value height = call_runtime(ctx, "render_height", 1, &pass);
    mrb_value background = scripthost_call(mrb, pass, "background_color", 0, nullptr);
    mrb_value clear = scripthost_call(mrb, pass, "clear_before_render", 0, nullptr);

    // Four background channels are always packed; a non-array background packs four nils through
    // threadstream_pack_ruby_int.
    for (int i = 0; i < 4; i++) {
        mrb_value channel = mrb_array_p(background) ? mrb_ary_entry(background, i) : mrb_nil_value();
        threadstream_pack_ruby_int(pack, channel);
    }
    // A nil target is packed as -1 in place of a name, and the same nil test is passed to
    // renderstream_pass_begin.
    if (mrb_nil_p(target)) {
        threadstream_pack_int(pack, -1);
    } else {
        // The runtime answers a String; anything else is named by its to_s.
        mrb_value name = mrb_string_p(target) ? target : mrb_obj_as_string(mrb, target);
        // to_s can raise, and its exception is logged here rather than left pending.
        scripthost_report_exception(mrb);
        threadstream_pack_text(pack, RSTRING_PTR(name), RSTRING_LEN(name));
    }
    threadstream_pack_ruby_int(pack, width);
    threadstream_pack_ruby_int(pack, height);
    threadstream_pack_int(pack, mrb_test(transient) ? 1 : 0);
    threadstream_pack_int(pack, mrb_test(clear) ? 1 : 0);
    renderstream_pass_begin(pack, mrb_nil_p(target));
    // When the runtime's class answers primitives, the runtime is handed the pass. Otherwise each
    // collection is fetched and packed here.
    if (mrb_obj_respond_to(mrb, mrb_obj_class(mrb, ctx->runtime), scripthost_intern(mrb, "primitives"))) {
        call_runtime(ctx, "primitives", 1, &pass);
    } else {
        pack_pass_collections(ctx, pass);
    }
    renderstream_pass_end();
    threadstream_pack_int(pack, SCENE_TAG_END_OF_PASS);
}

// Every output collection of a pass in drawing order, each element packed by its kind.
static void pack_pass_collections(ScriptHost *ctx, mrb_value pass)
{
    struct Collection {
        const char *name;
        PackCollectionKind kind;
    };
    // Table order is drawing order, and each collection is followed by its static_ twin.
    static const Collection collections[] = {
        {"solids", PACK_SOLIDS}, {"static_solids", PACK_SOLIDS}, {"sprites", PACK_SPRITES},
        {"static_sprites", PACK_SPRITES}, {"primitives", PACK_PRIMITIVES}, {"static_primitives", PACK_PRIMITIVES},
        {"labels", PACK_LABELS}, {"static_labels", PACK_LABELS}, {"lines", PACK_LINES},
        {"static_lines", PACK_LINES}, {"borders", PACK_BORDERS}, {"static_borders", PACK_BORDERS}};
    static const Collection debug_collections[] = {{"debug", PACK_PRIMITIVES}, {"static_debug", PACK_PRIMITIVES}};
    static const Collection reserved_collections[] = {{"reserved", PACK_PRIMITIVES}, {"static_reserved", PACK_PRIMITIVES}};
    mrb_state *mrb = ctx->mrb;
    auto pack_collection = [&](const Collection &collection) {
        // A mark for each collection keeps one large pass from filling the arena with every
        // element's temporaries.
        const int ai = mrb_gc_arena_save(mrb);
        threadstream_pack_collection(ctx, scripthost_call(mrb, pass, collection.name, 0, nullptr), collection.kind);
        mrb_gc_arena_restore(mrb, ai);
    };
    for (const Collection &collection : collections) {
        pack_collection(collection);
    }
    // Debug collections are packed only outside production, between the main and reserved ones, so
    // the reserved collections are always drawn last.
    if (!ctx->production) {
        for (const Collection &collection : debug_collections) {
            pack_collection(collection);
        }
    }
    for (const Collection &collection : reserved_collections) {
        pack_collection(collection);
    }
}

static void finish_scene(RenderContext *context)
{
    ThreadStreamPack *scene = renderstream_scene_close();
    // When closing gives no scene, nothing is queued and the render thread gets no new frame this
    // tick.
    if (scene) {
        scenedebug_dump(scene);
        threadstreamqueue_putitem(context->scene_queue, scene);
    }
}

static void hand_over_logs(ScriptHost *ctx)
{
    // Failure counter for log_limited, kept across ticks.
    static uint32_t publish_failures = 0;
    mrb_state *mrb = ctx->mrb;
    LogEntry *entries = log_get_entries();
    if (!entries) {
        return;
    }
    // The entries form a linked list, and each goes to the runtime before the list itself is
    // published.
    for (LogEntry *entry = entries; entry; entry = entry->next) {
        const int ai = mrb_gc_arena_save(mrb);
        mrb_value args[4] = {mrb_fixnum_value(entry->level), mrb_fixnum_value(entry->ticks),
                             mrb_str_new_cstr(mrb, entry->subsystem), mrb_str_new_cstr(mrb, entry->message)};
        call_runtime(ctx, "new_log_entry", 4, args);
        mrb_gc_arena_restore(mrb, ai);
    }
    // Publishing and freeing move to the last janitor worker. If that job cannot be queued it runs
    // inline, so the entries are published and freed exactly once either way.
    if (!janitor_queue_job(publish_logs_job, entries, JANITOR_LAST_WORKER, 0)) {
        log_limited(&publish_failures, "Engine", LOG_ERROR,
                    "Failed to start janitor job to publish logs, have to do it immediately on the simulation thread...");
        publish_logs_job(entries);
    }
}

static void publish_logs_job(void *entries)
{
    // Takes ownership: the entries are freed right after publishing, so nothing may touch them
    // afterwards.
    log_publish((LogEntry *)entries);
    log_free_entries((LogEntry *)entries);
}
