// Polling window-system events on the render thread into batches for the simulation thread.
#pragma once
#include "render/render_context.h"

void event_pump(RenderContext *context); // poll every pending event into one batch and queue it
