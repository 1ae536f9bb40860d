// One simulation tick: deliver what happened, run the game's tick, pack the frame's
// scene for the render thread, reconcile the game's audio with the live sources, hand
// over logs, decide whether to go on.
#pragma once
#include "core/fps.h"
#include "render/render_context.h"
#include "script/scripthost.h"

enum SimulationResult { SIMULATION_CONTINUE, SIMULATION_STOP };

// The simulation thread's own state, and what it works with.
struct SimulationState {
    ScriptHost *host;
    RenderContext *render;            // its queues and signals; its other fields belong to the render thread
    FpsCounter fps;                   // ticks per second
    uint32_t next_fps_report;         // SDL ticks of the next spam-level rate report
};

SimulationResult simulation_tick(SimulationState *sim);
