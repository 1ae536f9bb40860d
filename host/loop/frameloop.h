// The two loops: the render thread (the main thread after start-up) and the 60 Hz
// simulation thread, meeting only through queues and the engine's signals.
#pragma once
#include "render/render_context.h"
#include "script/scripthost.h"

enum { SIMULATION_STACK_SIZE = 8 * 1024 * 1024 };

void frameloop_run(RenderContext *context, ScriptHost *host); // runs both loops until the simulation stops; returns when it has ended
