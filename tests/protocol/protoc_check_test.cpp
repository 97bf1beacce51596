// An outside opinion on our bytes: the protobuf compiler decodes what the C++ classes wrote and
// encodes text that the C++ classes then parse, both against the schema files in the source tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "network.client-manager.pb.h"
#include "network.manager-client.pb.h"
#include "protocol/fixed_bytes.h"
#include "protocol/message_writer.h"

// POSIX defines this variable but leaves its declaration to the program. It is passed on so that
// protoc runs with the test's own environment.
extern char** environ;

namespace {

namespace proto = jx::network::protocol;

// gtest builds a new fixture for each test, so each one works in its own directory. Within a test
// run_protoc reuses the same three file names, and a second call overwrites the files of the
// first.
class ProtocCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer. Only
        // afterwards does pattern hold the real directory name.
        std::string pattern = ::testing::TempDir() + "protoc_check_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the files have to go first.
        for (const char* name : {"/in", "/out", "/err"}) {
            std::remove((dir_ + name).c_str());
        }
        rmdir(dir_.c_str());
    }

    // Runs protoc with `mode` ("--decode=<type>" or "--encode=<type>") on `input`; returns its
    // standard output, or fails the test when protoc does not exit with 0.
    std::string run_protoc(const std::string& mode, const std::string& schema, const std::string& input)
    {
        const std::string in = dir_ + "/in", out = dir_ + "/out", err = dir_ + "/err";
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // whole input is on disk before protoc opens it. Binary mode keeps encoded bytes
        // unchanged.
        std::ofstream(in, std::ios::binary) << input;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions are only recorded here and take effect in the child, as its descriptors 0,
        // 1 and 2. Errors get a file of their own so that they cannot mix with the decoded text or
        // encoded bytes the caller compares.
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The schema is named relative to this directory, as are the imports inside it, so callers
        // pass a bare file name such as "network.manager-client.proto".
        const std::string import_path = std::string("-I") + KR_PROTOCOL_SCHEMA_DIR;
        std::vector<std::string> args = {KR_PROTOC, mode, import_path, schema};
        // These pointers lead into the strings of args, so args must neither change nor go out of
        // scope before posix_spawn has returned.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        // posix_spawn takes no argument count; the null pointer marks the end of the list.
        argv.push_back(nullptr);
        pid_t pid = 0;
        // The error comes back as the return value, not through errno, and pid is meaningful only
        // when that value is 0.
        const int spawned = posix_spawn(&pid, KR_PROTOC, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        // Waiting comes before any reading, as the output file is complete only once protoc has
        // exited. If the spawn failed there is no child to wait for; status stays 0, which counts
        // as a normal exit, and the expectation above is the one that reports the failure.
        if (spawned == 0) {
            waitpid(pid, &status, 0);
        }
        // A child killed by a signal fails this as well as a non-zero exit code. The test
        // continues, and the caller still receives whatever was written.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read(err);
        return read(out);
    }

private:
    // A file that cannot be opened gives an empty string.
    static std::string read(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string dir_;
};

TEST_F(ProtocCheck, DecodesAnIncompletePingReport)
{
    proto::cm::ZoneServerPingsV2 report;
    // This entry has only its outcome and server id, with the measurements left unset, next to a
    // fully measured one. protoc decodes both from the same body.
    auto* failed = report.add_server_pings();
    failed->set_have_result(false);
    failed->set_server_id(7);
    auto* measured = report.add_server_pings();
    measured->set_have_result(true);
    measured->set_received_bye_from_server_flag(false);
    measured->set_received_first_ping_packet(true);
    measured->set_count_send_ping_packets(10);
    measured->set_count_come_to_server_ping_packets(0);
    measured->set_count_come_back_ping_packets(9);
    measured->set_ping_first_ms(25400);
    measured->set_ping_min_ms(20000);
    measured->set_ping_max_ms(31000);
    measured->set_ping_avg_ms(25000);
    measured->set_ping_jitter_ms(1200);
    measured->set_ping_median_ms(24800);
    // A negative id is worth sending through a second decoder because it takes the ten-byte varint
    // form.
    measured->set_server_id(-2);
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(append_message_body(report, body));

    const std::string text = run_protoc("--decode=jx.network.protocol.cm.ZoneServerPingsV2",
                                        "network.client-manager.proto", std::string(body.begin(), body.end()));
    // Fields that were set to false or 0 are printed, while unset ones leave no line. That makes
    // the first entry two lines long and keeps "count_come_to_server_ping_packets: 0" in the
    // second.
    EXPECT_EQ(text,
              "server_pings {\n"
              "  have_result: false\n"
              "  server_id: 7\n"
              "}\n"
              "server_pings {\n"
              "  have_result: true\n"
              "  received_bye_from_server_flag: false\n"
              "  received_first_ping_packet: true\n"
              "  count_send_ping_packets: 10\n"
              "  count_come_to_server_ping_packets: 0\n"
              "  count_come_back_ping_packets: 9\n"
              "  ping_first_ms: 25400\n"
              "  ping_min_ms: 20000\n"
              "  ping_max_ms: 31000\n"
              "  ping_avg_ms: 25000\n"
              "  ping_jitter_ms: 1200\n"
              "  ping_median_ms: 24800\n"
              "  server_id: -2\n"
              "}\n");
}

TEST_F(ProtocCheck, EncodedDirectionParsesIntoTheClassAndFeedsAuth)
{
    const std::string bytes = run_protoc("--encode=jx.network.protocol.mc.DirectionPlay", "network.manager-client.proto",
                                         "user_id: 12345\n"
                                         "token_session: \"0123456789abcdefEXTRA\"\n"
                                         "port: 70001\n"
                                         "name: \"short\"\n"
                                         "ip: \"192.0.2.7\"\n"
                                         "session_id: 99\n"
                                         "kohorts: \"a\" kohorts: \"b\"\n");
    proto::mc::DirectionPlay direction;
    // Fatal, because the checks that follow only mean something for a completely parsed message.
    ASSERT_TRUE(direction.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
    EXPECT_EQ(direction.user_id(), 12345);
    // 70001 is above 65535, so the check would fail if the port were squeezed into 16 bits on the
    // way.
    EXPECT_EQ(direction.port(), 70001);
    EXPECT_EQ(direction.ip(), "192.0.2.7");
    EXPECT_EQ(direction.session_id(), 99);
    EXPECT_FALSE(direction.has_connect_id());
    // Fatal, because kohorts(1) needs a second element.
    ASSERT_EQ(direction.kohorts_size(), 2);
    EXPECT_EQ(direction.kohorts(1), "b");

    // The token in the text has 21 characters, and the five of "EXTRA" are cut. The name has 5 and
    // gains eleven zero bytes, 5 + 11 = 16.
    EXPECT_EQ(fixed_field_bytes(direction.token_session()), "0123456789abcdef");
    EXPECT_EQ(fixed_field_bytes(direction.name()), std::string("short") + std::string(11, '\0'));
}

}  // namespace
