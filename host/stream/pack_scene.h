// Where the records of the scene being written go. The scene format allows primitive
// records only inside a pass block and top-level commands only outside the passes
// command; the renderer stops at anything else. Scripts may draw at any moment of a
// tick, so writes are routed by where the writer stands:
//   - a primitive written outside a pass (a game calling FFI::Draw from `tick`) is kept
//     aside and emitted at the start of the screen pass, in the order it was written;
//   - a command written inside the passes command (from a draw_override, say) is kept
//     aside and emitted right after the passes command.
// Anything still kept aside when the scene ends had no place to go and is dropped with
// a warning. A failed growth of a side buffer fails the scene like any other.
#pragma once
#include "stream/threadstream.h"

ThreadStreamPack *renderstream_primitive_pack(void);   // pack for a primitive record; null without a current scene
ThreadStreamPack *renderstream_command_pack(void);     // pack for a top-level command; null without a current scene
void renderstream_scene_begin(void);                   // a new current scene: nothing open, side buffers empty
void renderstream_passes_begin(void);                  // the passes command (tag 8) has been written
void renderstream_pass_begin(ThreadStreamPack *pack, int is_screen); // after a pass header; the screen pass receives the kept primitives
void renderstream_pass_end(void);                      // before the end-of-pass tag
void renderstream_passes_end(ThreadStreamPack *pack);  // after the last pass; emits the kept commands
void renderstream_scene_end(void);                     // drops what is still kept (logged)
int renderstream_pass_open(void);                      // 1 while primitives go straight into a pass
