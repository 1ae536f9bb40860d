// Instruments for looking at finished scenes from outside (tests, benchmarks).
#pragma once
#include "stream/threadstream.h"

// renderer.scene_dump (string, default ""): when set, every finished scene is written,
// whole and atomically, to this path in the write directory (the last one wins).
// renderer.log_pack_time (bool, default false): log, once per tick, the CPU time the
// simulation thread spent in the game's tick and in packing the render passes. Thread
// CPU time, so that other work on a shared machine does not inflate either figure.
int scenedebug_register_cvars(void);                        // 0 on failure
void scenedebug_dump(const ThreadStreamPack *pack);          // writes the scene when renderer.scene_dump is set
int scenedebug_timing(void);                                 // 1 when renderer.log_pack_time is on
double scenedebug_thread_cpu_ms(void);                       // the calling thread's CPU time so far, in milliseconds
void scenedebug_log_tick_costs(double game_ms, double pack_ms); // "Tick costs: game %.3f ms, packing %.3f ms"
int scenedebug_frame_timing(void);                           // 1 when renderer.log_frame_time is on
double scenedebug_wall_ms(void);                             // the monotonic clock the simulation is paced by, in milliseconds
void scenedebug_log_render_frame(double busy_ms, double end_ms); // "Render frame: %.3f ms busy, ended at %.3f ms"
void scenedebug_log_simulation_tick(double busy_ms, double end_ms, double late_ms); // "Simulation tick: %.3f ms busy, ended at %.3f ms, started %.3f ms late"
