// One simulation tick: deliver what happened, run the game's tick, pack the frame's
// scene for the render thread, hand over logs, decide whether to go on.
#pragma once
#include "render/render_context.h"

enum SimulationResult { SIMULATION_CONTINUE, SIMULATION_STOP };

SimulationResult simulation_tick(RenderContext *context);
