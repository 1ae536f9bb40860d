// Garbage collection paced by the simulation loop. The VM collects incrementally: a
// cycle starts once the heap has grown by half since the last one finished, and
// advances a bounded step each time the game has allocated a little more, so what a frame pays
// follows the garbage it made, not the heap it keeps. The loop also hands an under-way
// cycle the frame's spare time, after the scene has gone to the render thread.
// A game's own GC.start still runs a whole collection at once.
#pragma once
#include <mruby.h>

void collector_init(mrb_state *mrb);       // incremental mode for a freshly opened VM
bool collector_cycle_due(mrb_state *mrb);  // a cycle is under way, or the heap has grown enough to start one
bool collector_step(mrb_state *mrb);       // one bounded step of the cycle (starting it if due); true while it goes on
