// Controllers and raw joysticks as the render thread owns them, driven by virtual
// devices (SDL's virtual joystick driver, no hardware or window needed): player slots,
// the records the simulation thread receives, the raw path and its configuration
// operations, and which joysticks the engine closes.
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "input/eventbatch.h"
#include "input/gamepads.h"
#include "input/padkeys.h"
#include "input/padmappings.h"
#include "input/testpads.h"
#include "log_capture.h"
#include "vfs_fixture.h"

namespace {

// Each test gets a fresh Gamepads and a set of virtual devices on top of the file-system fixture;
// the gamecontroller subsystem is started and quit around every test.
class Gamepad : public VfsTest {
protected:
    Gamepads pads = {};
    TestPads test = {};
    // Handles start at 1 and only grow, so a detached device's handle is never handed out again
    // within a test.
    int32_t next_handle = 0;

    void SetUp() override
    {
        VfsTest::SetUp();
        ASSERT_EQ(log_init(), 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // The setting is global and one test changes it, so every test resets it to 0 here:
        // controllers take player slots and unknown joysticks open raw.
        cvar_controller_config_ui = 0;
        // The root is given with a trailing slash; the user mapping file saved by
        // gamepads_add_mapping appears directly under it.
        gamepads_init(&pads, (root.string() + "/").c_str());
        // Devices present at start are drained first; the log is then emptied so each test checks
        // only its own messages.
        pump();
        take_log_lines();
    }

    void TearDown() override
    {
        // The engine lets go of its controllers and joysticks before the virtual devices are
        // removed, and the pump drains what that produces before the subsystem quits.
        gamepads_shutdown(&pads);
        testpads_shutdown(&test);
        pump();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        log_quit();
        VfsTest::TearDown();
    }

    // A controller argument of 1 makes SDL see a game controller and 0 a plain joystick; each call
    // takes the next handle, which is what later detach, button and axis calls name.
    int32_t plug(int controller, uint16_t vendor = 0x1234, uint16_t product = 0x5678, const char *name = "Test Pad")
    {
        const TestPadDesc desc = {++next_handle, controller, vendor, product, name, 4, 1, 12};
        EXPECT_EQ(testpads_attach(&test, &desc), 1);
        return next_handle;
    }

    // One render frame's worth: waiting records, polled events, then the snapshot.
    std::vector<SDL_Event> pump()
    {
        // Records queued by earlier reactions come first, then each polled SDL event is fed to
        // gamepads_react, then at most one snapshot; every event is returned so callers can both
        // inspect and release it.
        std::vector<SDL_Event> events;
        SDL_Event slot;
        while (gamepads_take_notice(&pads, &slot)) {
            events.push_back(slot);
        }
        while (SDL_PollEvent(&slot)) {
            gamepads_react(&pads, &slot);
            events.push_back(slot);
        }
        if (gamepads_take_snapshot(&pads, &slot)) {
            events.push_back(slot);
        }
        return events;
    }

    // The records of a pump, with what a raw joystick's record owned copied out and released.
    struct Seen {
        PadRecord record;
        std::string name, guid;
        std::vector<int16_t> rest;
    };

    // Lets records(pump(), kind) take the temporary vector; inside, the named parameter is an
    // lvalue and picks the other overload.
    static std::vector<Seen> records(std::vector<SDL_Event> &&events, uint32_t kind)
    {
        return records(events, kind);
    }

    static std::vector<Seen> records(std::vector<SDL_Event> &events, uint32_t kind)
    {
        std::vector<Seen> found;
        for (SDL_Event &event : events) {
            PadRecord record;
            if (padrecord_load(&event, &record) && record.kind == kind) {
                Seen seen = {record, "", "", {}};
                // Only raw-connected records carry joystick info; name, guid and resting axes are
                // copied before the release below frees what the record owned.
                if (kind == PADRECORD_RAW_CONNECTED && record.raw.info) {
                    const PadJoystickInfo *info = record.raw.info;
                    seen = {record, info->name, info->guid, {info->rest, info->rest + info->axis_count}};
                }
                found.push_back(seen);
            }
            // Every event is released, matched or not, so no payload outlives the pump.
            eventbatch_release_event(&event);
        }
        return found;
    }

    static std::vector<int32_t> players(const std::vector<Seen> &found)
    {
        std::vector<int32_t> out;
        for (const Seen &seen : found) {
            out.push_back(seen.record.player);
        }
        return out;
    }

    static bool logged(const std::vector<std::string> &messages, const std::string &text)
    {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }

};

TEST_F(Gamepad, ControllersTakeTheFirstFreeSlotAndAFifthIsTurnedAway)
{
    plug(1);
    plug(1);
    const int32_t second = plug(1);
    // Three controllers fill players 1 to 3 in plug order.
    EXPECT_EQ(players(records(pump(), PADRECORD_CONNECTED)), (std::vector<int32_t>{1, 2, 3}));
    take_log_lines();

    // The third controller plugged leaves, freeing slot 3; its disconnect record and the log both
    // name player three.
    testpads_detach(&test, second);
    EXPECT_EQ(players(records(pump(), PADRECORD_DISCONNECTED)), (std::vector<int32_t>{3}));
    EXPECT_TRUE(logged(take_log_messages(), "This was player three's controller."));

    plug(1);
    plug(1);
    plug(1);
    // Slot 3 is reused before slot 4 and the third new controller finds no slot; only the two
    // admitted produce connect records.
    EXPECT_EQ(players(records(pump(), PADRECORD_CONNECTED)), (std::vector<int32_t>{3, 4}));
    const std::vector<std::string> messages = take_log_messages();
    EXPECT_TRUE(logged(messages, "No available controller slots, ignoring."));
    EXPECT_TRUE(logged(messages, "  Assigned to: player 4"));
    EXPECT_TRUE(logged(messages, "  USB Vendor: 0x1234"));
}

TEST_F(Gamepad, SnapshotsCarryButtonsAndSticksOnlyWhenTheyChange)
{
    plug(1);
    const int32_t pad = plug(1);
    pump();
    testpads_button(&test, pad, SDL_CONTROLLER_BUTTON_A, 1);
    testpads_axis(&test, pad, SDL_CONTROLLER_AXIS_LEFTX, 20000);
    testpads_axis(&test, pad, SDL_CONTROLLER_AXIS_RIGHTY, -12345);
    std::vector<Seen> snapshots = records(pump(), PADRECORD_SNAPSHOT);
    ASSERT_EQ(snapshots.size(), 1u);
    // keys[0] belongs to player 1, untouched; keys[1] is the second pad's, and the sticks index is
    // player first, then axis.
    EXPECT_EQ(snapshots[0].record.snapshot.keys[0], 0u);
    EXPECT_EQ(snapshots[0].record.snapshot.keys[1], 1u << PADKEY_A) << "20000 is not yet a push to the right";
    EXPECT_EQ(snapshots[0].record.snapshot.sticks[1][0], 20000);
    EXPECT_EQ(snapshots[0].record.snapshot.sticks[1][3], -12345);

    // A pump with no change sends no snapshot; gamepads_batch_lost makes the next pump resend the
    // last state.
    EXPECT_TRUE(records(pump(), PADRECORD_SNAPSHOT).empty()) << "an unchanged state was sent again";
    gamepads_batch_lost(&pads);
    EXPECT_EQ(records(pump(), PADRECORD_SNAPSHOT).size(), 1u) << "a lost snapshot was not sent again";

    // One step past 20000 turns the left stick's x into a held right key alongside A.
    testpads_axis(&test, pad, SDL_CONTROLLER_AXIS_LEFTX, 20001);
    snapshots = records(pump(), PADRECORD_SNAPSHOT);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].record.snapshot.keys[1], (1u << PADKEY_A) | (1u << PADKEY_RIGHT));
}

TEST_F(Gamepad, UnknownJoysticksAreOpenedRawWithNameGuidAndRestingAxes)
{
    const int32_t stick = plug(0, 0x1111, 0x2222, "Odd, Stick");
    // The axis is set before the first pump, so the connect record reports -32768 as that axis's
    // rest value while the others rest at 0.
    testpads_axis(&test, stick, 2, -32768); // a trigger resting at one end
    std::vector<Seen> raw = records(pump(), PADRECORD_RAW_CONNECTED);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].name, "Odd, Stick");
    EXPECT_EQ(raw[0].guid.size(), 32u);
    EXPECT_EQ(raw[0].rest, (std::vector<int16_t>{0, 0, -32768, 0}));
    EXPECT_EQ(pads.raw_count, 1);
    EXPECT_TRUE(logged(take_log_messages(), "New non-controller joystick connected! idx=0 name='Odd, Stick' "
                                            "vendor=0x1111, product=0x2222, ignore=false"));
}

// With setting 0 controllers are assigned players; 1 opens even controllers raw; -1 ignores
// non-controller joysticks; and the listed vendor and product pair is logged with ignore=true and
// not opened.
TEST_F(Gamepad, TheConfigurationSettingChoosesWhichJoysticksGoRaw)
{
    const struct {
        int32_t config_ui;
        int controller;
        uint16_t vendor, product;
        size_t raw, connected;
        const char *logged;
    } cases[] = {
        {0, 1, 0x1234, 0x5678, 0, 1, "  Assigned to: player 1"},
        {1, 1, 0x1234, 0x5678, 1, 0, "Game controller connect: idx=0 (Test Pad)"},
        {-1, 0, 0x1234, 0x5678, 0, 0,
         "New non-controller joystick connected, but cvar_controller_config_ui is set to not configure them. Ignoring."},
        {0, 0, 0x046D, 0xC626, 0, 0,
         "New non-controller joystick connected! idx=0 name='Test Pad' vendor=0x46D, product=0xC626, ignore=true"},
    };
    for (const auto &c : cases) {
        cvar_controller_config_ui = c.config_ui;
        const int32_t handle = plug(c.controller, c.vendor, c.product);
        std::vector<SDL_Event> events = pump();
        EXPECT_EQ(records(events, PADRECORD_RAW_CONNECTED).size(), c.raw) << "config_ui " << c.config_ui;
        EXPECT_EQ(records(events, PADRECORD_CONNECTED).size(), c.connected) << "config_ui " << c.config_ui;
        EXPECT_EQ(pads.raw_count, (int)c.raw);
        EXPECT_TRUE(logged(take_log_messages(), c.logged)) << c.logged;
        // The engine state and the device are torn down after each case so the next case starts
        // with no slots taken and index 0.
        gamepads_shutdown(&pads);
        gamepads_init(&pads, root.c_str());
        testpads_detach(&test, handle);
        pump();
    }
}

TEST_F(Gamepad, ASavedMappingTurnsARawJoystickIntoAController)
{
    plug(0, 0x1111, 0x2222, "Odd Stick");
    std::vector<Seen> raw = records(pump(), PADRECORD_RAW_CONNECTED);
    ASSERT_EQ(raw.size(), 1u);
    const std::string guid = raw[0].guid;
    const SDL_JoystickID jid = raw[0].record.raw.jid;

    // SDL cannot use this mapping, so nothing is saved; converting still closes the raw joystick
    // but yields no controller.
    gamepads_add_mapping(&pads, (guid + ",Odd Stick,platform:Linux,a:q1").c_str());
    EXPECT_FALSE(std::filesystem::exists(root / PADMAPPINGS_USER_FILE)) << "a mapping SDL cannot use was saved";
    gamepads_convert_raw_joystick(&pads, jid);
    EXPECT_TRUE(records(pump(), PADRECORD_CONNECTED).empty()) << "converted without a mapping";
    EXPECT_EQ(pads.raw_count, 0) << "the raw joystick stayed open";

    const std::string mapping = guid + ",Odd Stick,platform:Linux,a:b0,leftx:a0";
    // A usable mapping is saved as one line ending in a newline, and the same jid then converts
    // into player 1's controller on the same joystick.
    gamepads_add_mapping(&pads, mapping.c_str());
    EXPECT_EQ(read_real(root / PADMAPPINGS_USER_FILE), mapping + "\n");
    gamepads_convert_raw_joystick(&pads, jid);
    EXPECT_EQ(players(records(pump(), PADRECORD_CONNECTED)), (std::vector<int32_t>{1}));
    ASSERT_NE(pads.slots[0], nullptr);
    EXPECT_EQ(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads.slots[0])), jid);
}

TEST_F(Gamepad, OnlyTheEnginesOwnRawJoysticksAreClosedAndOnlyOnce)
{
    plug(1);
    plug(0);
    std::vector<Seen> raw = records(pump(), PADRECORD_RAW_CONNECTED);
    ASSERT_EQ(raw.size(), 1u);
    ASSERT_NE(pads.slots[0], nullptr);
    const SDL_JoystickID controller_jid = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads.slots[0]));

    // A jid belonging to a player's controller is left alone; closing the raw one twice drops
    // raw_count to 0 without a second close.
    gamepads_close_raw_joystick(&pads, controller_jid); // a player's controller is not a raw joystick
    EXPECT_TRUE(SDL_GameControllerGetAttached(pads.slots[0]));
    gamepads_close_raw_joystick(&pads, raw[0].record.raw.jid);
    gamepads_close_raw_joystick(&pads, raw[0].record.raw.jid);
    EXPECT_EQ(pads.raw_count, 0);
    // The test device still holds its own reference: closing once more would have freed it under it.
    SDL_Joystick *still_open = SDL_JoystickFromInstanceID(raw[0].record.raw.jid);
    ASSERT_NE(still_open, nullptr);
    EXPECT_TRUE(SDL_JoystickGetAttached(still_open));
}

TEST_F(Gamepad, AnEventPushedWithTheRecordTypeNeverPassesForARecord)
{
    SDL_Event forged;
    SDL_zero(forged);
    // A zeroed event with the record type and a raw-connected code is pushed; none of what the
    // pump returns may load as a non-snapshot record, since a snapshot may legitimately appear.
    forged.type = PADRECORD_EVENT_TYPE;
    forged.user.code = PADRECORD_RAW_CONNECTED;
    ASSERT_EQ(SDL_PushEvent(&forged), 1) << SDL_GetError();
    std::vector<SDL_Event> events = pump();
    for (const SDL_Event &event : events) {
        PadRecord record;
        EXPECT_FALSE(padrecord_load(&event, &record) && record.kind != PADRECORD_SNAPSHOT);
    }
}

} // namespace
