/*
 * Keeps a growable array of handle-and-joystick pairs for virtual devices made through SDL's
 * virtual joystick driver. testpads_attach describes the device, attaches and opens it, then
 * appends the pair. The button, axis and hat setters look the handle up and pass the value to SDL,
 * doing nothing for an unknown handle. testpads_detach and testpads_shutdown close and detach
 * devices through unplug.
 */
#include "input/testpads.h"

#include "core/log.h"

static TestPad *find(TestPads *pads, int32_t handle);
static void unplug(TestPad *pad);

int testpads_attach(TestPads *pads, const TestPadDesc *desc)
{
    if (pads->count == pads->capacity) {
        // Capacity grows 0, 4, 8, 16 and so on; growing happens before SDL is asked, so a later
        // failure leaves the larger array and an unchanged count.
        const int wanted = pads->capacity < 4 ? 4 : pads->capacity * 2;
        TestPad *grown = (TestPad *)SDL_realloc(pads->pads, (size_t)wanted * sizeof(TestPad));
        if (!grown) {
            return 0;
        }
        pads->pads = grown;
        pads->capacity = wanted;
    }
    SDL_VirtualJoystickDesc virtual_desc;
    SDL_zero(virtual_desc);
    virtual_desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    virtual_desc.vendor_id = desc->vendor;
    virtual_desc.product_id = desc->product;
    virtual_desc.name = desc->name;
    if (desc->controller) {
        // SDL maps a virtual game controller's buttons and axes in its own enum order.
        virtual_desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        virtual_desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        virtual_desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    } else {
        virtual_desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        virtual_desc.naxes = (Uint16)desc->axes;
        virtual_desc.nhats = (Uint16)desc->hats;
        virtual_desc.nbuttons = (Uint16)desc->buttons;
    }
    // SDL drops joystick events while no window of ours has the keyboard focus; a test
    // drives its pads whatever window the X server happens to focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // An index below zero means the attach failed; a device that attached but did not open is
    // detached again so no device is left behind without a pair.
    const int index = SDL_JoystickAttachVirtualEx(&virtual_desc);
    SDL_Joystick *joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!joystick) {
        log_error("Engine", "Couldn't attach a test controller: %s", SDL_GetError());
        if (index >= 0) {
            SDL_JoystickDetachVirtual(index);
        }
        return 0;
    }
    // Handles are not checked for duplicates; find returns the first pair with a given handle.
    pads->pads[pads->count++] = {desc->handle, joystick};
    return 1;
}

void testpads_button(TestPads *pads, int32_t handle, int button, int pressed)
{
    TestPad *pad = find(pads, handle);
    if (pad) {
        SDL_JoystickSetVirtualButton(pad->joystick, button, pressed ? SDL_PRESSED : SDL_RELEASED);
    }
}

void testpads_axis(TestPads *pads, int32_t handle, int axis, int16_t value)
{
    TestPad *pad = find(pads, handle);
    if (pad) {
        SDL_JoystickSetVirtualAxis(pad->joystick, axis, value);
    }
}

void testpads_hat(TestPads *pads, int32_t handle, int hat, uint8_t value)
{
    TestPad *pad = find(pads, handle);
    if (pad) {
        SDL_JoystickSetVirtualHat(pad->joystick, hat, value);
    }
}

void testpads_detach(TestPads *pads, int32_t handle)
{
    TestPad *pad = find(pads, handle);
    // After unplugging, the last pair is moved into the freed slot, so the array stays packed but
    // its order changes.
    if (pad) {
        unplug(pad);
        *pad = pads->pads[--pads->count];
    }
}

void testpads_shutdown(TestPads *pads)
{
    for (int i = 0; i < pads->count; i++) {
        unplug(&pads->pads[i]);
    }
    SDL_free(pads->pads);
    // Zeroing leaves an empty set with no array, so a later attach grows it again from nothing.
    SDL_zerop(pads);
}

static TestPad *find(TestPads *pads, int32_t handle)
{
    for (int i = 0; i < pads->count; i++) {
        if (pads->pads[i].handle == handle) {
            return &pads->pads[i];
        }
    }
    return nullptr;
}

// The device is detached by its index, which is where its instance id now sits.
static void unplug(TestPad *pad)
{
    // The instance id is read before the close, because this reference may not be used afterwards;
    // the loop then finds the device index now carrying that id, and if none does, nothing is
    // detached.
    const SDL_JoystickID jid = SDL_JoystickInstanceID(pad->joystick);
    SDL_JoystickClose(pad->joystick);
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; index++) {
        if (SDL_JoystickGetDeviceInstanceID(index) == jid) {
            SDL_JoystickDetachVirtual(index);
            return;
        }
    }
}
