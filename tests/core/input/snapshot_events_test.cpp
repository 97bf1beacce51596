// From the input snapshot of a step to events, and the device list the link announces.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "fake_packet_link.h"
#include "input/device_list.h"
#include "input/snapshot_events.h"
#include "log_capture.h"

namespace {

struct Record {
    uint32_t type, device, index;
    int32_t value;
};

// The version 1 records of one flush, key indices unscrambled with the fixed stream.
std::vector<Record> step_records(const kr_input_state& state, const kr_input_devices& devices)
{
    FakePacketLink link;
    InputTransmitterV1 transmitter(link, 0);
    // Events are added between update(true) and update(false), and Flush comes last, so that
    // link.sent then holds the events of this step.
    transmitter.update(true);
    add_snapshot_events(state, devices, 1234, transmitter);
    transmitter.update(false);
    int count = 0, bytes = 0;
    transmitter.Flush(false, count, bytes);
    std::vector<Record> records;
    // Counts the stream bytes used so far, across records and packets: the first key record takes
    // bytes 0 to 3, the second 4 to 7. Records of other types take none.
    unsigned carriage = 0;
    for (const auto& sent : link.sent) {
        // Each record takes 38 bytes: 4 are skipped, then four little-endian words follow at
        // offsets 4, 8, 12 and 16. The bound drops a tail shorter than a record, so no read passes
        // the end of the packet.
        for (size_t at = 0; at + 38 <= sent.size(); at += 38) {
            ByteReader r(sent.data() + at + 4, 34);
            Record record{r.u32le(), r.u32le(), r.u32le(), 0};
            record.value = static_cast<int32_t>(r.u32le());
            // 3857 is a key press and 3858 a key release. The index is fetched again from offset
            // 12 as raw bytes, because the stream is undone byte by byte before the word is
            // assembled.
            if (record.type == 3857 || record.type == 3858) {
                uint8_t key[4];
                std::memcpy(key, sent.data() + at + 12, 4);
                for (uint8_t& b : key)
                    b ^= FakePacketLink::stream_byte(carriage++);
                record.index = ByteReader(key, 4).u32le();
                record.value = 0;
            }
            records.push_back(record);
        }
    }
    return records;
}

std::vector<uint32_t> types(const std::vector<Record>& records)
{
    std::vector<uint32_t> result;
    for (const Record& r : records)
        result.push_back(r.type);
    return result;
}

TEST(SnapshotEvents, TransitionCountersGiveAlternatingEventsEndingInTheCurrentState)
{
    struct Case {
        uint8_t transitions;
        bool down_now;
        std::vector<uint32_t> expected;
    };
    // The first event follows from the count's parity and the final state: 3 changes ending
    // released must have begun with the key held, so they are release, press, release. A held key
    // with a count of 0 gives no event.
    const Case cases[] = {
        {1, true, {3857}},
        {2, false, {3857, 3858}},        // pressed and released within the step
        {3, true, {3857, 3858, 3857}},
        {3, false, {3858, 3857, 3858}},
        {0, true, {}},
    };
    for (const Case& c : cases) {
        kr_input_state state{};
        kr_input_devices devices{};
        state.key_transitions[30] = c.transitions;
        state.key_states[30] = c.down_now ? 1 : 0;
        EXPECT_EQ(types(step_records(state, devices)), c.expected) << int(c.transitions) << " " << c.down_now;
    }
}

TEST(SnapshotEvents, OrderMouseKeysThenPresentGamepadsWithAxesNumberedAmongThoseListed)
{
    kr_input_state state{};
    kr_input_devices devices{};
    state.mouse_dx = 3;
    state.mouse_button_transitions[1] = 1;
    state.mouse_button_states[1] = 1;
    state.key_transitions[5] = 1;
    state.key_states[5] = 1;
    devices.gamepads[2].present = 1;
    // Only axes 1 and 4 exist, so axis 4 is numbered 1, counting from 0. Its record is expected to
    // carry the absolute value -77, not the delta 9.
    devices.gamepads[2].axes[1] = devices.gamepads[2].axes[4] = 1;  // Y and Ry
    state.gamepads[2].axis_deltas[4] = 9;
    state.gamepads[2].axis_values[4] = -77;
    state.gamepads[2].pov_changes = 1;
    state.gamepads[2].pov = 18000;
    state.gamepads[0].button_transitions[0] = 1;  // pad 0 is not present: nothing
    const auto records = step_records(state, devices);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(types(records), (std::vector<uint32_t>{3843, 3841, 3857, 3875, 3876}));
    EXPECT_EQ(records[2].index, 5u);
    EXPECT_EQ(records[3].device, 22u);
    EXPECT_EQ(records[3].index, 1u) << "Ry is the second axis the pad has";
    EXPECT_EQ(records[3].value, -77);
    EXPECT_EQ(records[4].value, 18000);
}

TEST(InputTransmitterV1, VerboseFlushLogShowsPlainAndSentKeyFromLevelThree)
{
    struct Case {
        int verbosity;
        bool logged;
        bool time;
        bool zero_and_max;
    };
    // Each level adds to the one below: 2 logs no line, 3 the key and the device id, 4 also the
    // time, 5 also the zero and maximum fields.
    for (const Case& c : {Case{2, false, false, false}, Case{3, true, false, false}, Case{4, true, true, false},
                          Case{5, true, true, true}}) {
        LogCapture log;
        FakePacketLink link;
        InputTransmitterV1 transmitter(link, c.verbosity);
        transmitter.update(true);
        transmitter.AddKeyboard(InputEvent::key(true, 30, 0, 99));
        transmitter.update(false);
        int count = 0, bytes = 0;
        transmitter.Flush(false, count, bytes);
        log.flush();
        const auto lines = log.matching("IS[1] {");
        ASSERT_EQ(lines.size(), c.logged ? 1u : 0u) << c.verbosity;
        // At level 2 there is no lines[0] to inspect.
        if (!c.logged)
            continue;
        // Key 30 XOR stream bytes 0..3 (0b 30 55 7a) read little-endian.
        EXPECT_NE(lines[0].find("CS_KEYBOARD_PRESS(KEY:30(" + std::to_string(0x7a553015u) + "), ID:10"),
                  std::string::npos)
            << lines[0];
        EXPECT_EQ(lines[0].find("TIME:99") != std::string::npos, c.time) << lines[0];
        EXPECT_EQ(lines[0].find("ZERO:30, MAX:4294967295") != std::string::npos, c.zero_and_max) << lines[0];
        ASSERT_EQ(link.sent.size(), 1u);
        EXPECT_EQ(ByteReader(link.sent[0].data() + 22, 4).u32le(), 0u) << "the plain key never leaves";
    }
}

TEST(DeviceList, MouseAndKeyboardAlwaysThenPresentGamepadsWithTheirHatButtonsAndAxes)
{
    kr_input_devices devices{};
    devices.gamepads[3].present = 1;
    devices.gamepads[3].pov = 1;
    devices.gamepads[3].axes[0] = devices.gamepads[3].axes[5] = 1;
    const auto list = build_device_list(devices);
    ASSERT_EQ(list.device_size(), 3);
    EXPECT_EQ(list.device(0).name(), "mouse");
    EXPECT_EQ(list.device(0).object_size(), 10);
    EXPECT_EQ(list.device(1).id(), 10);
    EXPECT_EQ(list.device(1).object_size(), 0);
    const auto& pad = list.device(2);
    // The id follows the slot, not the place in the list: slot 3 gives 23 although the pad is the
    // third device.
    EXPECT_EQ(pad.id(), 23);
    // One hat, 13 buttons and 2 axes make 16 objects: the hat is 0, the buttons 1 to 13, the axes
    // 14 and 15. Absent axes leave no gap, so axis slot 5 comes right after slot 0.
    ASSERT_EQ(pad.object_size(), 1 + 13 + 2);
    EXPECT_EQ(pad.object(0).name(), "POV");
    EXPECT_EQ(pad.object(13).name(), "Menu");
    EXPECT_EQ(pad.object(14).name(), "X");
    EXPECT_EQ(pad.object(15).name(), "RZ");
    EXPECT_EQ(pad.object(15).type(), jx::network::protocol::cs::RzAxis);
}

}  // namespace
