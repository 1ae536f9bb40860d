// The logical canvas games draw on, in landscape orientation (portrait swaps the sides).
#pragma once

enum {
    CANVAS_WIDTH = 1280,
    CANVAS_HEIGHT = 720,
    CANVAS_CENTRE_X = CANVAS_WIDTH / 2,
    CANVAS_CENTRE_Y = CANVAS_HEIGHT / 2,
};
