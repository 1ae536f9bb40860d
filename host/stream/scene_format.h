// The scene format: what one frame's drawing looks like as bytes in a thread stream pack.
//
// A scene starts with an 8-byte header (int32 frame time in ms since the stream's base
// time, stamped when the scene is finished; int32 SCENE_VERSION) followed by top-level
// commands, each an int32 tag and its fields. The render-passes command (tag 8) holds
// its passes; each pass holds primitive records (tags 1-5) and ends with tag 9. Fields
// are int32, float32 or buffers (int32 length, bytes, a zero byte, padded to 4 bytes;
// length -1 for a null buffer), so every record is a whole number of 4-byte words.
#pragma once

enum SceneTag {
    SCENE_TAG_NOTHING = 0,
    SCENE_TAG_SOLID = 1,
    SCENE_TAG_SPRITE = 2,
    SCENE_TAG_LABEL = 3,
    SCENE_TAG_LINE = 4,
    SCENE_TAG_BORDER = 5,
    SCENE_TAG_SCREENSHOT = 6,
    SCENE_TAG_SET_GRID = 7,
    SCENE_TAG_RENDER_PASSES = 8,
    SCENE_TAG_END_OF_PASS = 9,
    SCENE_TAG_UNLOAD_SPRITE = 10,
    SCENE_TAG_SHOW_CURSOR = 11,
    SCENE_TAG_FULLSCREEN = 12,
    SCENE_TAG_WINDOW_SCALE = 13,
    SCENE_TAG_PIXEL_ARRAY = 14,
    SCENE_TAG_OPEN_URL = 15,
    SCENE_TAG_SET_CURSOR = 16,
    SCENE_TAG_SYSTEM_CURSOR = 17,
    SCENE_TAG_TRIANGLE = 18,
    SCENE_TAG_MOUSE_GRAB = 19,
};

enum { SCENE_VERSION = 1, SCENE_HEADER_BYTES = 8 };
