// The scene writer: the scene the simulation thread is writing this tick, and where
// its records go. The scene format allows primitive records only inside a pass block
// and top-level commands only outside the passes command; the renderer stops at
// anything else. Scripts may draw at any moment of a tick, so writes are routed by
// where the writer stands:
//   - a primitive written outside a pass (a game calling FFI::Draw from `tick`) is kept
//     aside and emitted at the start of the screen pass, in the order it was written;
//   - a command written inside the passes command (from a draw_override, or a native
//     extension uploading pixels) is kept aside and emitted right after the passes command.
// Anything still kept aside when the scene closes had no place to go and is dropped
// with a warning. A failed growth of a side buffer fails the scene like any other.
// Used by the simulation thread alone (and by start-up before that thread exists).
#pragma once
#include <cstdint>

#include "stream/scene_format.h"
#include "stream/threadstream.h"

ThreadStreamPack *renderstream_scene_open(void);       // a new current scene with its header written; null on out of memory
ThreadStreamPack *renderstream_scene_close(void);      // drops what is still kept; the finished scene stamped with its frame time, or null (a failed scene goes back to the pool)
ThreadStreamPack *renderstream_current_scene(void);    // the scene being written, or null
ThreadStreamPack *renderstream_primitive_pack(void);   // pack for a primitive record; null without a current scene
ThreadStreamPack *renderstream_command_pack(void);     // pack for a top-level command; null without a current scene
void renderstream_passes_begin(void);                  // the passes command (tag 8) has been written
void renderstream_pass_begin(ThreadStreamPack *pack, int is_screen); // after a pass header; the screen pass receives the kept primitives
void renderstream_pass_end(void);                      // before the end-of-pass tag
void renderstream_passes_end(ThreadStreamPack *pack);  // after the last pass; emits the kept commands
uint32_t renderstream_tick_offset(void);               // base time of frame stamps, taken at first call (any thread)
