// Virtual controllers and joysticks for tests, made with SDL's virtual joystick driver:
// their buttons, axes and hats reach the engine through SDL's own events and polling,
// the same road a real pad takes. Render thread only, like every joystick call; each
// device is known by the handle number its creator chose.
#pragma once
#include <SDL.h>

#include <cstdint>

struct TestPad {
    int32_t handle;
    SDL_Joystick *joystick; // this module's own reference; the device lives until detached
};

struct TestPads {
    TestPad *pads;
    int count, capacity;
};

struct TestPadDesc {
    int32_t handle;
    int controller;         // 1: a game controller SDL maps by itself; 0: a raw joystick
    uint16_t vendor, product;
    const char *name;
    int axes, hats, buttons; // raw joysticks only
};

int testpads_attach(TestPads *pads, const TestPadDesc *desc); // 0 with SDL's error logged
void testpads_button(TestPads *pads, int32_t handle, int button, int pressed);
void testpads_axis(TestPads *pads, int32_t handle, int axis, int16_t value);
void testpads_hat(TestPads *pads, int32_t handle, int hat, uint8_t value);
void testpads_detach(TestPads *pads, int32_t handle);          // the device is unplugged
void testpads_shutdown(TestPads *pads);                        // every device still attached is unplugged
