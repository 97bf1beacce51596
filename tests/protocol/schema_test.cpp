// The compiled schema against the figures the service's own build gives for these files. The
// serialised descriptor size covers every name, number, label, type and declared default, so a
// field that differs anywhere in a file changes it.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <string>
#include <vector>

#include "network.client-manager.pb.h"
#include "network.client-server.pb.h"
#include "network.manager-client.pb.h"
#include "network.pb.h"
#include "network.server-client.pb.h"
#include "protocol/message_writer.h"

namespace {

namespace gp = google::protobuf;
namespace proto = jx::network::protocol;

// Counts the messages declared inside this one at any depth, but not the message itself. With two
// nested messages, one of which holds another, the result is 2 + 0 + 1 = 3; a message with nothing
// nested ends the recursion with 0.
int nested_message_count(const gp::Descriptor* message)
{
    int count = message->nested_type_count();
    for (int i = 0; i < message->nested_type_count(); ++i) {
        count += nested_message_count(message->nested_type(i));
    }
    return count;
}

// Adds the enums declared directly in this message to those of its nested messages, at any depth.
// Enums at the top of the file are not reached from here and are counted separately.
int nested_enum_count(const gp::Descriptor* message)
{
    int count = message->enum_type_count();
    for (int i = 0; i < message->nested_type_count(); ++i) {
        count += nested_enum_count(message->nested_type(i));
    }
    return count;
}

// Turns the linked-in descriptor back into its message form and measures that body. It goes
// through append_message_body like the other messages, so the rule against the library's
// serialisers holds in the tests too.
std::size_t serialised_descriptor_size(const gp::FileDescriptor* file)
{
    gp::FileDescriptorProto proto;
    file->CopyTo(&proto);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(append_message_body(proto, bytes));
    return bytes.size();
}

TEST(ProtocolSchema, FilesMatchTheServiceSchema)
{
    // The top-level counts come directly from the file descriptor, the nested ones from the
    // recursive helpers. A deliberate schema change has to update its row, including the byte
    // size.
    struct Case {
        const char* file;
        const char* package;
        std::vector<std::string> dependencies;
        int top_level_messages;
        int nested_messages;
        int top_level_enums;
        int nested_enums;
        std::size_t descriptor_bytes;
    };
    const Case cases[] = {
        {"network.proto", "jx.network.protocol", {}, 37, 6, 19, 1, 15943},
        {"network.client-server.proto", "jx.network.protocol.cs", {"network.proto"}, 19, 0, 2, 0, 1275},
        {"network.server-client.proto", "jx.network.protocol.sc", {"network.proto"}, 33, 0, 0, 1, 2947},
        {"network.manager-client.proto", "jx.network.protocol.mc", {"network.proto"}, 14, 0, 0, 0, 1685},
        {"network.client-manager.proto", "jx.network.protocol.cm", {"network.proto"}, 9, 2, 0, 0, 1114},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The pool finds a file by the name it was compiled under, so the names in the table carry
        // no directory.
        const gp::FileDescriptor* file = gp::DescriptorPool::generated_pool()->FindFileByName(c.file);
        // Fatal, since the rest of the loop dereferences file. It ends the whole test, so the rows
        // after a missing file are not checked.
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->package(), c.package);
        // The client depends on proto2 behaviour: required fields, has_ methods for plain values,
        // and unknown enum numbers kept aside during a parse.
        EXPECT_EQ(file->syntax(), gp::FileDescriptor::SYNTAX_PROTO2);
        std::vector<std::string> dependencies;
        for (int i = 0; i < file->dependency_count(); ++i) {
            dependencies.push_back(file->dependency(i)->name());
        }
        // Compares the order as well as the names, so the imports must stand in the file as they
        // do in the table.
        EXPECT_EQ(dependencies, c.dependencies);
        EXPECT_EQ(file->message_type_count(), c.top_level_messages);
        int nested_messages = 0;
        int nested_enums = 0;
        // The loop visits only top-level messages, because the helpers go down from there.
        // Visiting nested ones here as well would count them twice.
        for (int i = 0; i < file->message_type_count(); ++i) {
            nested_messages += nested_message_count(file->message_type(i));
            nested_enums += nested_enum_count(file->message_type(i));
        }
        EXPECT_EQ(nested_messages, c.nested_messages);
        EXPECT_EQ(file->enum_type_count(), c.top_level_enums);
        EXPECT_EQ(nested_enums, c.nested_enums);
        EXPECT_EQ(file->service_count(), 0);
        EXPECT_EQ(file->extension_count(), 0);
        EXPECT_EQ(serialised_descriptor_size(file), c.descriptor_bytes);
    }
}

TEST(ProtocolSchema, EnumsHoldTheirValues)
{
    struct Case {
        const gp::EnumDescriptor* descriptor;
        int values;
    };
    // The 23 rows agree with the enum counts of the file test: 19 + 1 nested for network.proto, 2
    // for the client-server file and 1 nested for the server-client file. A new enum therefore
    // needs a row here and a new count there.
    const Case cases[] = {
        {proto::MessageType_descriptor(), 282},
        {proto::ErrorType_descriptor(), 96},
        {proto::LogLevel_descriptor(), 7},
        {proto::NotificationType_descriptor(), 2},
        {proto::Language_descriptor(), 3},
        {proto::BuySubscriptionState_descriptor(), 3},
        {proto::ActivatePromocodeState_descriptor(), 2},
        {proto::CapabilitiesType_descriptor(), 4},
        {proto::Consts_descriptor(), 2},
        {proto::EncoderPreset_descriptor(), 4},
        {proto::EncoderProfile_descriptor(), 4},
        {proto::RateControl_descriptor(), 3},
        {proto::DeblockingMode_descriptor(), 4},
        {proto::EntropyEncodingMode_descriptor(), 3},
        {proto::StageLogType_descriptor(), 29},
        {proto::GameSubscriptionType_descriptor(), 7},
        {proto::BuySubscriptionType_descriptor(), 4},
        {proto::UserStatus_descriptor(), 3},
        {proto::ComponentType_descriptor(), 3},
        {proto::Identification_TypeServer_descriptor(), 5},
        {proto::cs::DeviceType_descriptor(), 3},
        {proto::cs::ObjectType_descriptor(), 11},
        {proto::sc::QualityVerdict_Mark_descriptor(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor->full_name());
        // Counts the declared names only; which number each name has is not visible here.
        EXPECT_EQ(c.descriptor->value_count(), c.values);
    }
    // The one negative enumerator of the schema.
    EXPECT_EQ(proto::VEL_NOT_AVAILABLE, -1);
    // The index is the position within the file, so MessageType has to stay the first enum
    // declared in it.
    EXPECT_EQ(proto::MessageType_descriptor()->index(), 0);
}

TEST(ProtocolSchema, ValidityTestsAcceptExactlyTheListedNumbers)
{
    // The numbers come in separate groups with gaps between them, so validity is membership and
    // not a range test. Many of the refused numbers sit directly above an accepted one: 6 passes
    // and 7 does not, 273 passes and 274 does not.
    for (int number : {6, 273, 521, 1038, 1281, 1284, 1537, 1538, 2075, 2305, 2314, 3074, 4100, 4353}) {
        EXPECT_TRUE(proto::ErrorType_IsValid(number)) << number;
    }
    for (int number : {0, 7, 256, 274, 522, 1039, 1285, 1539, 2076, 2315, 3075, 4101, 4354, 5121}) {
        EXPECT_FALSE(proto::ErrorType_IsValid(number)) << number;
    }
    // These four are the whole enum, which has four values according to the count test. The
    // numbers 1 to 3 lie between accepted ones and are still refused.
    for (int number : {0, 66, 77, 100}) {
        EXPECT_TRUE(proto::EncoderProfile_IsValid(number)) << number;
    }
    for (int number : {1, 2, 3}) {
        EXPECT_FALSE(proto::EncoderProfile_IsValid(number)) << number;
    }
    // Language has three values and the first number past them is 3. A number refused here is one
    // that a parse sets aside as unknown, leaving the field unset.
    EXPECT_FALSE(proto::Language_IsValid(3));
    EXPECT_FALSE(proto::Language_IsValid(-1));
}

TEST(ProtocolSchema, UnsetFieldsReadTheirDefaults)
{
    const proto::VideoSettings video;
    EXPECT_EQ(video.preset(), proto::ENCODERPRESET_DEFAULT);
    EXPECT_EQ(video.profile(), proto::ENCODERPROFILE_DEFAULT);
    EXPECT_EQ(video.rate_control(), proto::RATECONTROL_DEFAULT);
    EXPECT_EQ(video.deblocking_mode(), proto::DEBLOCKINGMODE_DEFAULT);
    EXPECT_EQ(video.entropy_encoding_mode(), proto::ENTROPYENCODINGMODE_DEFAULT);
    // Reading a default does not make the field present, so none of the getters above adds
    // anything to what would be sent.
    EXPECT_FALSE(video.has_preset());

    // An enum field without a declared default reads its enum's first value.
    EXPECT_EQ(proto::Error().error_type(), proto::M_TOKEN_WRONG);
    EXPECT_EQ(proto::Notification().notification_type(), proto::NOTIFY_INFORMATION);
    // The fallback is the first value listed, not the number 0. LogLevel has no value 0 at all, as
    // the wire tests show, and an unset level reads as LOG_LEVEL_FATAL.
    EXPECT_EQ(proto::SetLogLevel().level(), proto::LOG_LEVEL_FATAL);
    EXPECT_EQ(proto::ErrorInfo().component_type(), proto::MANAGER);
    EXPECT_EQ(proto::StageLogData().stagelogtype(), proto::ConnectClient);
    EXPECT_EQ(proto::cs::Device().type(), proto::cs::Keyboard);
    EXPECT_EQ(proto::cs::DeviceObject().type(), proto::cs::Unknown);
    EXPECT_EQ(proto::sc::QualityVerdict().mark(), proto::sc::QualityVerdict_Mark_Bad);

    EXPECT_EQ(proto::cs::SpeedTest().language(), proto::CUR_LANGUAGE);
    // This is also what a receiver sees after a response with an unlisted language such as 7: that
    // parse succeeds, the field stays unset and the getter gives CUR_LANGUAGE.
    EXPECT_EQ(proto::mc::ValidateVersionResponse().language(), proto::CUR_LANGUAGE);
}

TEST(ProtocolSchema, NestedClassesJoinOuterAndInnerNames)
{
    // The generated class lives at namespace level under the joined name, and the name inside the
    // outer class is an alias for it. Equal descriptor pointers show that both spellings mean one
    // type.
    EXPECT_EQ(proto::SystemInfo_SystemParam::descriptor(), proto::SystemInfo::SystemParam::descriptor());
    // The underscore belongs to C++ only. Schema names use dots, so lookups and logs by full name
    // need the dotted form.
    EXPECT_EQ(proto::cm::ZoneServerPings_ServerPing::descriptor()->full_name(),
              "jx.network.protocol.cm.ZoneServerPings.ServerPing");
    EXPECT_EQ(proto::sc::QualityVerdict::Good, proto::sc::QualityVerdict_Mark_Good);
    EXPECT_EQ(proto::InputStats().GetTypeName(), "jx.network.protocol.InputStats");
    EXPECT_EQ(proto::sc::ClipboardData().GetTypeName(), "jx.network.protocol.sc.ClipboardData");
}

}  // namespace
