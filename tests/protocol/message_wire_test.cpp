// Wire bytes of the client's messages and the tolerant parsing that every receiver relies on:
// a receiver uses the message whatever the parse returned, so what a failed parse leaves behind
// matters as much as the result.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network.client-manager.pb.h"
#include "network.client-server.pb.h"
#include "network.manager-client.pb.h"
#include "network.pb.h"
#include "network.server-client.pb.h"
#include "protocol/fixed_bytes.h"
#include "protocol/message_writer.h"

namespace {

namespace gp = google::protobuf;
namespace proto = jx::network::protocol;
using Bytes = std::vector<std::uint8_t>;

// Hands append_message_body an empty vector, so the result is the bare body with no type number or
// length in front. A refusal is recorded without ending the test, and the caller's comparison
// still runs on whatever bytes are there.
Bytes body_of(const gp::MessageLite& message)
{
    Bytes bytes;
    EXPECT_TRUE(append_message_body(message, bytes));
    return bytes;
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Joins the parts in the order given, so a table row can put tag and length bytes in front of text
// without spelling the text out as hex.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(ProtocolWire, MessagesSerialiseToTheServiceBytes)
{
    // Each row builds its message through a function because the rows use different message
    // classes and meet only at the gp::Message base.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<gp::Message>()> build;
        Bytes expected;
    };
    const Case cases[] = {
        {"Unsupported naming CS_INPUT_STREAM_DISCONNECTED",
         [] {
             auto m = std::make_unique<proto::Unsupported>();
             // The tag is (field 1 << 3) | wire type 0 = 0x08. The enumerator's value is 778 = 6 *
             // 128 + 10, and varints go low group first: 10 with the continuation bit is 0x8A,
             // then 0x06.
             m->set_messag_type(proto::CS_INPUT_STREAM_DISCONNECTED);
             return m;
         },
         {0x08, 0x8A, 0x06}},
        {"Token -1 is sign-extended to ten bytes",
         [] {
             auto m = std::make_unique<proto::Token>();
             // A negative int32 is widened to 64 bits before it is encoded. Sixty-four one bits
             // make nine full groups of seven (0xFF each) and one last bit (0x01), so -1 costs ten
             // bytes after the tag, not five.
             m->set_token(-1);
             return m;
         },
         {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"Capabilities with UDP_INPUTS by its enumerator name",
         [] {
             auto m = std::make_unique<proto::Capabilities>();
             // The field holds strings, so the name travels and not the enum number. 0x0A is the
             // tag of field 1 with wire type 2, and the second 0x0A is the length, ten characters.
             m->add_capabilities(proto::CapabilitiesType_Name(proto::UDP_INPUTS));
             return m;
         },
         concat({{0x0A, 0x0A}, bytes_of("UDP_INPUTS")})},
        {"empty Capabilities", [] { return std::make_unique<proto::Capabilities>(); }, {}},
        {"field 16 takes a two-byte tag",
         [] {
             auto m = std::make_unique<proto::VideoSettings>();
             // 16 << 3 is 128, which no longer fits in seven bits, so the tag becomes 0x80 0x01
             // and the value 2 follows. Field 15 (120) is the last one with a one-byte tag.
             m->set_number_of_ref_frames(2);
             return m;
         },
         {0x80, 0x01, 0x02}},
        {"field-less request", [] { return std::make_unique<proto::cs::TcpTestRequest>(); }, {}},
        {"bare M_BYE body", [] { return std::make_unique<proto::Bye>(); }, {}},
        {"ping report entry without a result goes out incomplete",
         [] {
             auto m = std::make_unique<proto::cm::ZoneServerPingsV2>();
             // The entry belongs to m; add_server_pings only lends a pointer to it. The false is
             // written as 0x10 0x00 because it was set: presence decides what goes out, not the
             // value. Field 14 gives the tag 0x70 (14 << 3), and the four bytes together give the
             // entry's length 0x04.
             auto* entry = m->add_server_pings();
             entry->set_have_result(false);
             entry->set_server_id(7);
             return m;
         },
         {0x0A, 0x04, 0x10, 0x00, 0x70, 0x07}},
        {"empty ping report", [] { return std::make_unique<proto::cm::ZoneServerPings>(); }, {}},
        {"set fields go out in field-number order",
         [] {
             auto m = std::make_unique<proto::cm::ValidateVersion>();
             // The setters run in the opposite order to the expected bytes on purpose: software is
             // field 1 and still goes first. 59851 splits into the groups 75, 83 and 3, hence
             // 0xCB, 0xD3, 0x03.
             m->set_version(59851);
             m->set_software("w");
             return m;
         },
         {0x0A, 0x01, 'w', 0x10, 0xCB, 0xD3, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto message = c.build();
        EXPECT_EQ(body_of(*message), c.expected);
    }
}

TEST(ProtocolWire, ParsesAreTolerant)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<gp::Message>()> make;
        Bytes body;
        // False has two causes in this table: bytes the parser cannot follow, or a well-formed
        // body that leaves a required field unset. Several false rows are of the second kind.
        bool parse_succeeds;
        const char* content;  // ShortDebugString: present fields, then kept unknown fields
        // Writing back puts the declared fields first and the unknown ones after them. The device
        // body 08 00 10 07 1A 01 'x' therefore returns as 08 00 1A 01 'x' 10 07, with the refused
        // type moved to the end. Rows whose unknown fields already come last return unchanged.
        std::optional<Bytes> written_back;  // serialising the parsed message; nullopt: the body itself
    };
    const Bytes hi = bytes_of("hi");
    // An enum number the schema lacks does not itself fail the parse. It moves to the unknown
    // fields, and the result turns false only if the field was required: 7 as an ErrorType fails,
    // 7 as the optional language succeeds. In the end-group row, 0x0C is field 1 with wire type 4;
    // the parse stops there, so token stays 5 and the bytes 0x10 0x01 are never taken in.
    const Case cases[] = {
        {"ErrorType outside the enum", [] { return std::make_unique<proto::Error>(); }, {0x08, 0x07}, false,
         "1: 7", std::nullopt},
        {"NotificationType 3 with a text",
         [] { return std::make_unique<proto::Notification>(); }, concat({{0x08, 0x03, 0x12, 0x02}, hi}), false,
         "message: \"hi\" 1: 3", concat({{0x12, 0x02}, hi, {0x08, 0x03}})},
        {"LogLevel 0", [] { return std::make_unique<proto::SetLogLevel>(); }, {0x08, 0x00}, false, "1: 0", std::nullopt},
        {"LogLevel 8", [] { return std::make_unique<proto::SetLogLevel>(); }, {0x08, 0x08}, false, "1: 8", std::nullopt},
        {"verdict mark 3",
         [] { return std::make_unique<proto::sc::QualityVerdict>(); },
         {0x09, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x22, 0x01, 'T', 0x28, 0x03, 0x32, 0x00}, false,
         "bandwidth: 1 text: \"T\" hint: \"\" 5: 3", Bytes{0x09, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x22, 0x01, 'T', 0x32, 0x00, 0x28, 0x03}},
        {"optional language 7",
         [] { return std::make_unique<proto::mc::ValidateVersionResponse>(); },
         {0x08, 0x01, 0x10, 0x01, 0x20, 0x07}, true, "version: 1 is_critical: true 4: 7", std::nullopt},
        {"device type 7", [] { return std::make_unique<proto::cs::Device>(); },
         {0x08, 0x00, 0x10, 0x07, 0x1A, 0x01, 'x'}, false, "id: 0 name: \"x\" 2: 7",
         Bytes{0x08, 0x00, 0x1A, 0x01, 'x', 0x10, 0x07}},
        {"empty body, required fields", [] { return std::make_unique<proto::Notification>(); }, {}, false, "", std::nullopt},
        {"empty body, no fields", [] { return std::make_unique<proto::Capabilities>(); }, {}, true, "", std::nullopt},
        {"field-less class keeps every field in arrival order",
         [] { return std::make_unique<proto::Accept>(); },
         {0x18, 0x01, 0x12, 0x01, 'a', 0x0D, 1, 2, 3, 4}, true, "3: 1 2: \"a\" 1: 0x04030201", std::nullopt},
        {"undeclared field number", [] { return std::make_unique<proto::Token>(); },
         {0x08, 0x05, 0x28, 0x09}, true, "token: 5 5: 9", std::nullopt},
        {"declared field with another wire type", [] { return std::make_unique<proto::Token>(); },
         {0x0A, 0x01, 'A'}, false, "1: \"A\"", std::nullopt},
        {"some InputStats fields",
         [] { return std::make_unique<proto::InputStats>(); },
         {0x08, 0x05, 0x18, 0x01}, false, "count_messages: 5 lost_messages: 1", std::nullopt},
        {"unpacked repeated int32", [] { return std::make_unique<proto::SessionStatistic_DataValue>(); },
         {0x08, 0x01, 0x10, 0x05, 0x10, 0x06}, true, "unix_timestamp: 1 values: 5 values: 6", std::nullopt},
        {"packed repeated int32", [] { return std::make_unique<proto::SessionStatistic_DataValue>(); },
         {0x08, 0x01, 0x12, 0x02, 0x05, 0x06}, true, "unix_timestamp: 1 values: 5 values: 6",
         Bytes{0x08, 0x01, 0x10, 0x05, 0x10, 0x06}},
        {"end-group tag stops the parse", [] { return std::make_unique<proto::Token>(); },
         {0x08, 0x05, 0x0C, 0x10, 0x01}, false, "token: 5", Bytes{0x08, 0x05}},
        {"Reconnect without its manager", [] { return std::make_unique<proto::Reconnect>(); }, {0x08, 0x00}, true,
         "type: MANAGER", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto message = c.make();
        EXPECT_EQ(message->ParseFromArray(c.body.data(), static_cast<int>(c.body.size())), c.parse_succeeds);
        // Content and rewritten bytes are checked for failed parses too, since receivers go on to
        // use those messages.
        EXPECT_EQ(message->ShortDebugString(), c.content);
        EXPECT_EQ(body_of(*message), c.written_back.value_or(c.body));
    }
}

TEST(ProtocolWire, FailedParsesLeaveDefaultsForTheMissingFields)
{
    proto::Error error;
    const std::uint8_t unknown_type[] = {0x08, 0x07};
    EXPECT_FALSE(error.ParseFromArray(unknown_type, sizeof unknown_type));
    EXPECT_FALSE(error.has_error_type());
    // The getter falls back to the enum's first value, so an unknown error number reads like a
    // genuine M_TOKEN_WRONG. Only has_error_type() or the unknown fields tell the two apart.
    EXPECT_EQ(error.error_type(), proto::M_TOKEN_WRONG);
    // Fatal, because field(0) below needs an entry to exist.
    ASSERT_EQ(error.unknown_fields().field_count(), 1);
    EXPECT_EQ(error.unknown_fields().field(0).number(), 1);
    EXPECT_EQ(error.unknown_fields().field(0).varint(), 7u);

    proto::Reconnect reconnect;
    const std::uint8_t manager_only_type[] = {0x08, 0x00};
    EXPECT_TRUE(reconnect.ParseFromArray(manager_only_type, sizeof manager_only_type));
    EXPECT_FALSE(reconnect.has_manager());
    // For an absent sub-message the getter returns a shared default instance, so the chained reads
    // are valid and give empty strings and zeros. The successful parse says nothing about whether
    // a manager came.
    EXPECT_EQ(reconnect.manager().host(), "");
    EXPECT_EQ(reconnect.manager().port(), 0u);
    EXPECT_EQ(reconnect.manager().auth_token(), "");

    proto::InputStats stats;
    const std::uint8_t two_fields[] = {0x08, 0x05, 0x18, 0x01};
    EXPECT_FALSE(stats.ParseFromArray(two_fields, sizeof two_fields));
    EXPECT_TRUE(stats.has_count_messages());
    EXPECT_FALSE(stats.has_count_events());
    EXPECT_TRUE(stats.has_lost_messages());
    // A field that never arrived reads 0, the same as a counter that was sent as 0. The has_ calls
    // above are what separates them.
    EXPECT_EQ(stats.lost_events(), 0u);
}

// Where a body breaks off inside a field, the library may leave that one field filled from its
// zero padding (a string "hi\0\0\0" for a declared length of 5), so only the result and the
// fields before the damage are promised; nothing is read past the end of the body.
TEST(ProtocolWire, DamagedBodiesFailAndKeepTheFieldsBeforeTheDamage)
{
    struct Case {
        const char* what;
        Bytes body;
    };
    // Each body starts with 0x08 0x02, a complete notification type, and the damage comes later.
    // The length FF FF FF FF 07 is 2^31 - 1 = 2147483647 and the ten-byte one is -1. The truncated
    // varint ends in 0x8A, whose continuation bit promises one more byte.
    const Case cases[] = {
        {"truncated varint", {0x08, 0x02, 0x12, 0x01, 'x', 0x08, 0x8A}},
        {"string longer than the body", {0x08, 0x02, 0x12, 0x05, 'h', 'i'}},
        {"string length near 2 GiB", {0x08, 0x02, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'h'}},
        {"negative string length", {0x08, 0x02, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"tag without its value", {0x08, 0x02, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A vector may own more memory than its size, and a read past the end could land in that
        // spare part unnoticed.
        const auto body = std::make_unique<std::uint8_t[]>(c.body.size());  // exact size, for ASan
        std::copy(c.body.begin(), c.body.end(), body.get());
        proto::Notification notification;
        EXPECT_FALSE(notification.ParseFromArray(body.get(), static_cast<int>(c.body.size())));
        EXPECT_TRUE(notification.has_notification_type());
        EXPECT_EQ(notification.notification_type(), proto::NOTIFY_ERROR);
    }
}

TEST(ProtocolWire, ParseClearsWhatTheMessageHeldBefore)
{
    // Both fields are set beforehand and missing from the body. ParseFromArray clears the message
    // before reading, even when it then reports failure, so a reused object shows no values from
    // its previous message.
    proto::sc::Play play;
    play.set_log_token(42);
    play.set_video_port(9000);
    const std::uint8_t only_control_port[] = {0x08, 0x2A};
    EXPECT_FALSE(play.ParseFromArray(only_control_port, sizeof only_control_port));
    EXPECT_EQ(play.control_port(), 42);
    EXPECT_FALSE(play.has_log_token());
    EXPECT_EQ(play.log_token(), 0);
    EXPECT_EQ(play.video_port(), 0);
}

TEST(ProtocolWire, CopiesCarryUnknownFields)
{
    const std::uint8_t body[] = {0x08, 0x01, 0x48, 0x01, 0xF8, 0x01, 0x05};  // port 1, assessment, field 31
    proto::sc::Play received;
    // The result is left unchecked, because the subject here is the copy and not the parse. 0xF8
    // 0x01 is the tag of field 31 (31 << 3 = 248), which the class does not declare.
    received.ParseFromArray(body, sizeof body);
    const proto::sc::Play copy(received);
    EXPECT_EQ(copy.ShortDebugString(), "control_port: 1 need_put_assessment: true 31: 5");
}

TEST(ProtocolWire, WriterRefusesASmallDestinationWithoutWriting)
{
    proto::Unsupported unsupported;
    // 778 needs three bytes with its tag, so a capacity of 2 is one short and 3 is an exact fit.
    unsupported.set_messag_type(778);
    std::uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(write_message_body(unsupported, buffer, 2), std::nullopt);
    EXPECT_EQ(buffer[0], 0xEE);
    // Success returns the number of bytes written. The fourth byte must keep its 0xEE, which shows
    // that nothing is written beyond that count.
    EXPECT_EQ(write_message_body(unsupported, buffer, 3), 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x08, 0x8A, 0x06, 0xEE}));
    // An empty body is a success of length 0, distinct from the nullopt of a refusal, and a null
    // destination is accepted for it.
    EXPECT_EQ(write_message_body(proto::cs::WaitPlay(), nullptr, 0), 0u);

    // Appending keeps what the frame already holds (the type number, say).
    Bytes frame = {0x0A, 0x03, 0x00, 0x00};
    EXPECT_TRUE(append_message_body(unsupported, frame));
    EXPECT_EQ(frame, (Bytes{0x0A, 0x03, 0x00, 0x00, 0x08, 0x8A, 0x06}));
}

TEST(ProtocolWire, FixedFieldsAreExactlySixteenBytes)
{
    struct Case {
        std::string source;
        std::string field;
    };
    const std::string sixteen = "0123456789abcdef";
    // Short sources are filled up with zero bytes and long ones are cut after sixteen. A zero byte
    // inside the source is data: "a\0b" is built with an explicit length of 3, since the plain
    // literal would end at "a".
    const Case cases[] = {
        {"", std::string(16, '\0')},
        {"abc", std::string("abc") + std::string(13, '\0')},
        {sixteen, sixteen},
        {sixteen + "XYZ", sixteen},
        {std::string("a\0b", 3), std::string("a\0b", 3) + std::string(13, '\0')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixed_field_bytes(c.source), c.field) << c.source.size();
    }

    // The form in which cs::Auth carries the manager's values.
    proto::cs::Auth auth;
    auth.set_server_name(fixed_field_bytes("srv"));
    // Thirty-two bytes go in and only the first sixteen remain, with no error to show that the
    // rest was dropped.
    auth.set_token_session(fixed_field_bytes(sixteen + sixteen));
    EXPECT_EQ(auth.server_name().size(), kFixedFieldBytes);
    EXPECT_EQ(auth.token_session(), sixteen);
}

}  // namespace
