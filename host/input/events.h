// Translating queued window-system event batches into calls on the runtime object.
#pragma once
#include "loop/scripthost.h"
#include "render/render_context.h"

void events_deliver(FfiContext *ctx, RenderContext *context); // every queued batch, oldest first
