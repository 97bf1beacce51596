// Type names as the logs print them: every number of a block that the schema names, an empty
// name for every other number.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "network.pb.h"
#include "protocol/message_type_name.h"

namespace {

namespace proto = jx::network::protocol;

// The numbers sit mostly on the edges, where a table lookup goes wrong by one: 24 is named and 25
// is not, 782 is named and 783 is not. Others fall into gaps inside a block, such as 3845 to 3856,
// between the mouse and the keyboard names.
TEST(MessageTypeName, NamesAndGaps)
{
    struct Case {
        std::uint32_t type;
        const char* name;
    };
    const Case cases[] = {
        {0, ""},
        {1, "M_NOTIFICATION"},
        {24, "M_RECONNECT"},
        {25, ""},
        {517, ""},
        {769, "CS_AUTH"},
        {782, "CS_SUBSCRIPTION_CONTINUE"},
        {783, ""},
        {1025, "SC_AUTH_SUCCESS"},
        {1061, "SC_INPUT_REPORT"},
        {1062, ""},
        {1793, "CM_AUTH"},
        {1803, "CM_AUTH_TOKEN_LUMSEL"},
        {1804, ""},
        {2049, "MC_AUTH_SUCCESS"},
        {2061, "MC_SUBSCRIPTION_PART_OF_DAY_EXPIRED"},
        {2062, ""},
        {2305, ""},
        {2308, ""},
        {2309, "PM_REQUEST_CONFIG"},
        {3841, "CS_MOUSE_PRESS"},
        {3844, "CS_MOUSE_SCROLL"},
        {3845, ""},
        {3856, ""},
        {3857, "CS_KEYBOARD_PRESS"},
        {3877, "CS_SEND_CLIPBOARD_DATA"},
        {3890, "SC_CRYPTO_KEY_SUCCESS"},
        {3893, "CS_XORT_ACTUAL_CARRIAGE"},
        {3894, ""},
        {5379, "MU_RESPONSE_DATA"},
        {6666, "INT_INJECT"},
        {0x80000000u, ""},
        {0xFFFFFFFFu, ""},
    };
    // An unnamed number must give an empty text and not a null pointer, because EXPECT_STREQ
    // treats the two as different. The two largest cases do not fit a signed 32-bit number, so a
    // lookup by int sees them as negative.
    for (const Case& c : cases) {
        EXPECT_STREQ(message_type_name(c.type), c.name) << c.type;
    }
    EXPECT_EQ(proto::MessageType_Name(-1), "");
    EXPECT_EQ(proto::MessageType_Name(proto::M_KEEP_ALIVE), "M_KEEP_ALIVE");
}

// Walks through whole blocks instead of picked numbers, so a name lost or added in the middle of a
// block shows up in its count.
TEST(MessageTypeName, BlocksHoldTheirCounts)
{
    struct Block {
        // The lower edge of the block, which need not be named itself: in the block from 2305 the
        // first name comes only at 2309.
        int first;  // 256·k + 1
        int named;
        const char* first_named;
        const char* last_named;
    };
    const Block blocks[] = {
        {1, 24, "M_NOTIFICATION", "M_RECONNECT"},
        {257, 37, "SM_REQUEST_CONFIG", "SM_USER_STATUS_SYNC"},
        {513, 26, "MS_SERVER_REGISTER_DATA", "MS_USER_STATUS_SYNC"},
        {769, 14, "CS_AUTH", "CS_SUBSCRIPTION_CONTINUE"},
        {1025, 37, "SC_AUTH_SUCCESS", "SC_INPUT_REPORT"},
        {1281, 16, "SG_INIT_SESSION", "SG_ACTIVATE_PROMOCODE_RESULT"},
        {1537, 21, "GS_SESSION_INFO", "GS_RESTART_USER_SESSION"},
        {1793, 11, "CM_AUTH", "CM_AUTH_TOKEN_LUMSEL"},
        {2049, 13, "MC_AUTH_SUCCESS", "MC_SUBSCRIPTION_PART_OF_DAY_EXPIRED"},
        {2305, 5, "PM_REQUEST_CONFIG", "PM_CHECK_PROFILES_CONFIRM"},
        {2561, 10, "MP_GET_FREE_SPACE", "MP_RELEASE_LOCK"},
        {2817, 5, "SP_SESSION_INFO", "SP_FILE_SAVE_CANCEL"},
        {3073, 1, "PS_FILE_SAVE_COMPLETED", "PS_FILE_SAVE_COMPLETED"},
        {3329, 3, "HG_REQUEST", "HG_INVALID"},
        {3585, 2, "GH_RESPONSE", "GH_COMMAND"},
        {3841, 20, "CS_MOUSE_PRESS", "CS_XORT_ACTUAL_CARRIAGE"},
        {4097, 3, "UU_REQUEST_LIST_FILES", "UU_REQUEST_FILE"},
        {4353, 10, "SW_REQUEST_ADAPTERS_INFO", "SW_DRIVE_LETTERS"},
        {4609, 6, "WS_RESPONSE_ADAPTERS_INFO", "WS_LOST_DRIVE"},
        {4865, 3, "TT_GAME_CRASH", "TT_GAME_EXIT"},
        {5121, 1, "PP_START_DUPLICATE", "PP_START_DUPLICATE"},
        {5377, 5, "UM_REQUEST_DATA", "UM_COMMIT_UPDATE"},
        {5633, 4, "AS_QUEUE_REQUEST", "AS_PROFILE_INFO_REQUEST"},
        {5889, 4, "SA_QUEUE_RESPONSE", "SA_PROFILE_INFO_RESPONSE"},
        {6657, 1, "INT_INJECT", "INT_INJECT"},
    };
    int total = 0;
    for (const Block& block : blocks) {
        SCOPED_TRACE(block.first);
        int named = 0;
        std::string first_named;
        std::string last_named;
        // Covers the whole block, for example 769 to 1024, and not just the named part, so stray
        // names behind the last expected one are found too.
        for (int type = block.first; type < block.first + 256; ++type) {
            const std::string name = message_type_name(static_cast<std::uint32_t>(type));
            // The name and the schema must agree on each number: empty exactly where protobuf
            // knows no enumerator.
            EXPECT_EQ(name.empty(), !proto::MessageType_IsValid(type)) << type;
            if (!name.empty()) {
                ++named;
                // The numbers rise, so the first name found is kept, while last_named is
                // overwritten until the highest one remains.
                if (first_named.empty()) {
                    first_named = name;
                }
                last_named = name;
            }
        }
        EXPECT_EQ(named, block.named);
        EXPECT_EQ(first_named, block.first_named);
        EXPECT_EQ(last_named, block.last_named);
        total += named;
    }
    // No enumerator lies outside these blocks.
    EXPECT_EQ(total, proto::MessageType_descriptor()->value_count());
}

// The lookups protobuf generates for other enums follow the same rule: a number without an
// enumerator, such as 3 here, gives an empty name.
TEST(MessageTypeName, OtherEnumsLookUpByNumber)
{
    EXPECT_EQ(proto::CapabilitiesType_Name(proto::UDP_INPUTS), "UDP_INPUTS");
    EXPECT_EQ(proto::ComponentType_Name(proto::GAME_SERVER), "GAME_SERVER");
    EXPECT_EQ(proto::ComponentType_Name(3), "");
    proto::CapabilitiesType parsed;
    // Parsing is case-sensitive. parsed has no value yet and a failed parse gives it none to rely
    // on, so it is read only after the ASSERT_TRUE below.
    EXPECT_FALSE(proto::CapabilitiesType_Parse("udp_inputs", &parsed));
    ASSERT_TRUE(proto::CapabilitiesType_Parse("UDP_INPUTS", &parsed));
    EXPECT_EQ(parsed, proto::UDP_INPUTS);
}

}  // namespace
