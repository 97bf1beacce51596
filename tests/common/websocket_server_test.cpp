#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <libwebsockets.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "log_capture.h"
#include "child_process.h"
#include "websocket/websocket_server.h"

#if defined(__SANITIZE_ADDRESS__)
// Full stacks for the leak report: libwebsockets has no frame pointers, and the suppression
// of its one known leak names a frame inside it (tests/lsan.supp).
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

namespace {

const std::string kSiteOrigin = "https://site.example";

// A loopback socket listening on a free port, which stays taken while it lives.
class TakenPort {
public:
    TakenPort()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(fd_, 1);
    }
    ~TakenPort() { close(fd_); }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

bool finished(ChildProcess& process)
{
    return process.wait(std::chrono::milliseconds(0)) != -1;
}

// Plays the service's page against the server, polling it as the player thread does every
// step until the page process has finished. Returns what the page reported.
std::string serve_page(websocket_server& server, const std::string& origin,
                       const std::string& text = "korvane://?token=abc&host=h", const std::string& mode = "")
{
    std::vector<std::string> argv = {kPeerPython, peers_dir() + "/websocket_launcher.py", std::to_string(server.port()), origin,
                                     text};
    if (!mode.empty())
        argv.push_back(mode);
    ChildProcess page(argv);
    std::string outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && !finished(page)) {
        server.poll();
        if (auto line = page.read_line(std::chrono::milliseconds(1)))
            outcome = *line;
    }
    while (auto line = page.read_line(std::chrono::milliseconds(1)))
        outcome = *line;
    for (int i = 0; i < 20; ++i)
        server.poll();
    return outcome;
}

TEST(WebsocketServer, ReceivesTheLaunchTextFromTheServicePage)
{
    LogCapture log;
    websocket_server server(0, kSiteOrigin);
    EXPECT_EQ(serve_page(server, kSiteOrigin), "sent");
    ASSERT_TRUE(server.is_received());
    EXPECT_EQ(server.received_text(), "korvane://?token=abc&host=h");
    EXPECT_FALSE(server.is_timed_out());
    log.flush();
    EXPECT_EQ(log.matching("token=abc").size(), 0u);  // the text is never logged
    EXPECT_EQ(log.matching("new client connected").size(), 1u);
}

TEST(WebsocketServer, BinaryMessageCountsAndSilentVisitorLeavesNothing)
{
    websocket_server server(0, kSiteOrigin);
    EXPECT_EQ(serve_page(server, kSiteOrigin, "unused", "--silent"), "connected");
    EXPECT_FALSE(server.is_received());
    EXPECT_EQ(serve_page(server, kSiteOrigin, "binary text", "--binary"), "sent");
    EXPECT_TRUE(server.is_received());
    EXPECT_EQ(server.received_text(), "binary text");
}

TEST(WebsocketServer, PagesFromOtherOriginsAreRefusedAndNamed)
{
    LogCapture log;
    {
        websocket_server server(0, kSiteOrigin);
        for (const char* origin : {"https://evil.example", "https://site.example.evil.example", "http://site.example"}) {
            EXPECT_NE(serve_page(server, origin), "sent") << origin;
            EXPECT_FALSE(server.is_received()) << origin;
        }
    }
    log.flush();
    EXPECT_EQ(log.matching("foreign origin refused: \"https://evil.example\"").size(), 1u);
    // Without a configured site no page is trusted.
    websocket_server unconfigured(0, "");
    EXPECT_NE(serve_page(unconfigured, kSiteOrigin), "sent");
    EXPECT_FALSE(unconfigured.is_received());
}

// A launch URL of the longest length the start-up parser keeps.
std::string launch_text_of_length(size_t length)
{
    const std::string start = "korvane://?token=abc&host=h&pad=";
    return start + std::string(length - start.size(), 'x');
}

// The library hands a message over in pieces of at most its receive buffer (about 4 KB), each
// fragment of a fragmented message separately: the listener puts them together.
TEST(WebsocketServer, ALaunchTextIsCollectedFromItsFragmentsUpToTheLaunchUrlBound)
{
    const std::string longest = launch_text_of_length(websocket_server::kMaxMessageLength);
    const struct {
        std::string text;
        const char* mode;
    } cases[] = {
        {longest, "--fragments=3"},
        {longest, "--fragments=2"},
        {longest, ""},  // one frame, longer than the receive buffer
        {"korvane://?token=abc&host=fragmented", "--fragments=4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.text.size()) + " " + c.mode);
        websocket_server server(0, kSiteOrigin);
        EXPECT_EQ(serve_page(server, kSiteOrigin, c.text, c.mode), "sent");
        ASSERT_TRUE(server.is_received());
        EXPECT_EQ(server.received_text(), c.text);
    }
}

TEST(WebsocketServer, AMessageLongerThanTheBoundIsRefusedWithALogLineAndTheWaitGoesOn)
{
    const std::string too_long = launch_text_of_length(websocket_server::kMaxMessageLength + 1);
    for (const char* mode : {"--fragments=3", ""}) {
        SCOPED_TRACE(mode);
        LogCapture log;
        websocket_server server(0, kSiteOrigin);
        EXPECT_EQ(serve_page(server, kSiteOrigin, too_long, mode), "sent");
        EXPECT_FALSE(server.is_received());
        log.flush();
        EXPECT_EQ(log.matching("a message longer than 8190 bytes is refused").size(), 1u);
        // The page may try again with a text that fits.
        EXPECT_EQ(serve_page(server, kSiteOrigin, "korvane://?token=abc&host=h", "--fragments=2"), "sent");
        ASSERT_TRUE(server.is_received());
        EXPECT_EQ(server.received_text(), "korvane://?token=abc&host=h");
    }
}

TEST(WebsocketServer, PollNeverBlocksAndTheDeadlineEndsTheWait)
{
    auto now = std::chrono::steady_clock::now();
    websocket_server server(0, kSiteOrigin, [&now] { return now; });
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        server.poll();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
    now += std::chrono::seconds(59);
    server.poll();
    EXPECT_FALSE(server.is_timed_out());
    now += std::chrono::seconds(1);
    server.poll();
    EXPECT_TRUE(server.is_timed_out());
}

TEST(WebsocketServer, BusyPortFailsConstruction)
{
    TakenPort taken;
    try {
        websocket_server server(taken.port(), kSiteOrigin);
        FAIL() << "constructed on a busy port";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "libwebsocket init failed");
    }
}

// The site setting is written by hand; the browser sends the origin in its normal form.
TEST(WebsocketServer, TheSiteSettingMatchesTheOriginABrowserSends)
{
    websocket_server server(0, "https://Example.COM:443/en/");
    EXPECT_EQ(serve_page(server, "https://example.com"), "sent");
    EXPECT_TRUE(server.is_received());
}

TEST(WebsocketServer, NormalisedOrigins)
{
    const struct {
        const char* address;
        const char* origin;
    } cases[] = {
        {"https://Example.com:443/", "https://example.com"},
        {"HTTPS://EXAMPLE.COM", "https://example.com"},
        {"https://example.com:8443/x", "https://example.com:8443"},
        {"http://example.com:80", "http://example.com"},
        {"http://example.com:443", "http://example.com:443"},
        {"https://example.com:80", "https://example.com:80"},
        {"https://[::1]:443/", "https://[::1]"},
        {"https://[::1]", "https://[::1]"},
        {"https://example.com:", "https://example.com"},
        {"null", "null"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kr_normalised_origin(c.address), c.origin) << c.address;
}

TEST(WebsocketServer, OriginOfASiteAddress)
{
    EXPECT_EQ(kr_origin_of("https://site.example/"), "https://site.example");
    EXPECT_EQ(kr_origin_of("https://site.example:8443/en/"), "https://site.example:8443");
    EXPECT_EQ(kr_origin_of("https://site.example"), "https://site.example");
}

#if defined(__SANITIZE_ADDRESS__)
// Run only as children of the test below, under the project's leak suppressions.
TEST(WebsocketServerLeaks, DISABLED_FailedCreation)
{
    TakenPort taken;
    EXPECT_THROW(websocket_server(taken.port(), kSiteOrigin), std::runtime_error);
}

// Our own code leaking inside a library call: a protocol callback that the library runs while
// it services the context. The context itself is destroyed properly.
int protocol_inits = 0;

int leaking_callback(lws*, lws_callback_reasons reason, void*, void*, size_t)
{
    if (reason == LWS_CALLBACK_PROTOCOL_INIT) {
        char* volatile lost = new char[64];  // volatile: the allocation must really happen
        static_cast<void>(lost);
        ++protocol_inits;
    }
    return 0;
}

TEST(WebsocketServerLeaks, DISABLED_LeakInsideALibraryCallback)
{
    static lws_protocols protocols[] = {{"leak", leaking_callback, 0, 0, 0, nullptr, 0},
                                        {nullptr, nullptr, 0, 0, 0, nullptr, 0}};
    lws_context_creation_info info{};
    info.port = 0;
    info.iface = "127.0.0.1";
    info.protocols = protocols;
    info.gid = -1;
    info.uid = -1;
    lws_context* context = lws_create_context(&info);
    ASSERT_NE(context, nullptr);
    // The library initialises the protocols in its first service pass.
    lws_cancel_service(context);
    lws_service(context, 0);
    lws_context_destroy(context);
    EXPECT_EQ(protocol_inits, 1);
}

// The suppression hides the library's own leak of a failed creation, and nothing of ours: a
// leak of our code made inside a library call is still reported.
TEST(WebsocketServerLeaks, OnlyTheLibrarysOwnLeakIsSuppressed)
{
    constexpr int kLeakExit = 23;
    const std::vector<std::string> environment = {
        "LSAN_OPTIONS=suppressions=" KR_LSAN_SUPPRESSIONS,
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=" + std::to_string(kLeakExit)};
    const auto run_child = [&](const char* test) {
        return run_command({std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                            std::string("--gtest_filter=WebsocketServerLeaks.") + test},
                           std::chrono::seconds(60), environment)
            .exit_status;
    };
    EXPECT_EQ(run_child("DISABLED_FailedCreation"), 0);
    EXPECT_EQ(run_child("DISABLED_LeakInsideALibraryCallback"), kLeakExit);
}
#endif

}  // namespace
