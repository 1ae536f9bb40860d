// Controller keys: which key numbers a controller's readings press (with the stick and
// trigger threshold), and the per-key states that turn polls into down/held/up calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/padkeys.h"

namespace {

uint32_t bit(int key)
{
    return 1u << key;
}

std::vector<int> keys_of(uint32_t flags)
{
    std::vector<int> keys;
    for (int key = 0; key < PADKEYS_COUNT; key++) {
        if (flags & bit(key)) {
            keys.push_back(key);
        }
    }
    return keys;
}

TEST(PadKeys, EveryButtonPressesItsKeyNumber)
{
    const struct {
        SDL_GameControllerButton button;
        std::vector<int> keys;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_A, {PADKEY_A}},
        {SDL_CONTROLLER_BUTTON_B, {PADKEY_B}},
        {SDL_CONTROLLER_BUTTON_X, {PADKEY_X}},
        {SDL_CONTROLLER_BUTTON_Y, {PADKEY_Y}},
        {SDL_CONTROLLER_BUTTON_START, {13}},
        {SDL_CONTROLLER_BUTTON_BACK, {28}},
        {SDL_CONTROLLER_BUTTON_GUIDE, {29}},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {18}},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, {19}},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, {20}},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, {21}},
        // The D-pad presses a direction and its D-pad-only key.
        {SDL_CONTROLLER_BUTTON_DPAD_UP, {1, 24}},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, {2, 25}},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, {3, 26}},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {4, 27}},
        {SDL_CONTROLLER_BUTTON_MISC1, {}},
    };
    for (const auto &c : cases) {
        PadReading reading = {};
        reading.buttons[c.button] = 1;
        EXPECT_EQ(keys_of(padkeys_flags(&reading)), c.keys) << "button " << c.button;
    }
}

TEST(PadKeys, SticksAndTriggersCountFrom20001OnEitherSide)
{
    const struct {
        SDL_GameControllerAxis axis;
        int16_t value;
        std::vector<int> keys;
    } cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 20000, {}},
        {SDL_CONTROLLER_AXIS_LEFTX, 20001, {PADKEY_RIGHT}},
        {SDL_CONTROLLER_AXIS_LEFTX, -20000, {}},
        {SDL_CONTROLLER_AXIS_LEFTX, -20001, {PADKEY_LEFT}},
        {SDL_CONTROLLER_AXIS_LEFTY, 20001, {PADKEY_DOWN}},
        {SDL_CONTROLLER_AXIS_LEFTY, -32768, {PADKEY_UP}}, // a stick up presses up only, never the D-pad key
        {SDL_CONTROLLER_AXIS_RIGHTX, 32767, {PADKEY_RIGHT}},
        {SDL_CONTROLLER_AXIS_RIGHTX, -20001, {PADKEY_LEFT}},
        {SDL_CONTROLLER_AXIS_RIGHTY, -20001, {PADKEY_UP}},
        {SDL_CONTROLLER_AXIS_RIGHTY, 20000, {}},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000, {}},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20001, {PADKEY_L2}},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, -20001, {PADKEY_L2}},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, {PADKEY_R2}},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -20000, {}},
    };
    for (const auto &c : cases) {
        PadReading reading = {};
        reading.axes[c.axis] = c.value;
        EXPECT_EQ(keys_of(padkeys_flags(&reading)), c.keys) << "axis " << c.axis << " at " << c.value;
    }
}

// Polls of "pressed or not" and the calls the following ticks deliver, tick by tick:
// a tick delivers what the previous tick's poll left, then polls.
std::string calls_for(const std::vector<int> &pressed_per_tick)
{
    static const char *const names[] = {"-", "D", "H", "U"};
    int32_t states[PADKEYS_COUNT] = {};
    std::string calls;
    for (int pressed : pressed_per_tick) {
        calls += names[padkeys_deliver(&states[PADKEY_A])];
        padkeys_poll(states, pressed ? bit(PADKEY_A) : 0);
    }
    return calls;
}

TEST(PadKeys, APressIsOneDownThenHeldEveryTickThenOneUp)
{
    const struct {
        std::vector<int> polls;
        std::string calls;
    } cases[] = {
        {{0, 1, 1, 1, 0, 0, 0}, "--DHHU-"}, // seen by three polls: the down call comes one tick after the first
        {{0, 1, 0, 0, 0}, "--DU-"},         // seen by one poll only: still a down and an up
        {{1, 0, 1, 0, 0, 0}, "-DUDU-"},     // pressed again right after the release: nothing lost
        {{0, 0, 0}, "---"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(calls_for(c.polls), c.calls);
    }
}

TEST(PadKeys, PollingLeavesOtherKeysAlone)
{
    int32_t states[PADKEYS_COUNT] = {};
    states[5] = PADKEY_STATE_PRESSED; // a window-system quit is kept in player one's slot 5
    padkeys_poll(states, bit(PADKEY_B));
    EXPECT_EQ(states[5], PADKEY_STATE_PRESSED);
    EXPECT_EQ(states[PADKEY_B], PADKEY_STATE_PRESSED);
    EXPECT_EQ(states[PADKEY_A], PADKEY_STATE_UP);
}

} // namespace
