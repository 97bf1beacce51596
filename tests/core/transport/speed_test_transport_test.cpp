// The speed-test transport on loopback: against the Python echo peer (encrypted and plain),
// and against a scripted socket peer for exact bytes, bounds, time-outs and the stop flag.

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <atomic>
#include <future>
#include <thread>

#include "bounded_call.h"
#include "framing_fixtures.h"
#include "loopback_peers.h"
#include "network.pb.h"
#include "poll_until.h"
#include "transport/connections_service.h"
#include "transport/crypto_key_aes.h"
#include "transport/tcp_network_transport.h"
#include "transport/transport_message.h"

namespace protocol = jx::network::protocol;
using namespace std::chrono_literals;

namespace {

std::string word_text(uint32_t value)
{
    const Bytes bytes = word(value);
    return std::string(bytes.begin(), bytes.end());
}

std::string text_of(const ByteArray& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.count()); }

std::string what_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// A transport connected to a scripted peer that has accepted it.
struct ScriptedConnection {
    explicit ScriptedConnection(ConnectionsService& service = ConnectionsService::processInstance()) : transport(service)
    {
        transport.SetTimeouts(5000ms, 2000ms);
        transport.Connect("127.0.0.1", peer.port(), true);
        accepted = peer.accept();
    }
    TcpPeer peer;
    TCPNetworkTransport transport;
    bool accepted = false;
};

// Received bytes waiting in the transport's socket, unread.
int waiting_bytes(TCPNetworkTransport& transport)
{
    int count = -1;
    ioctl(static_cast<int>(transport.GetNativeHandle()), FIONREAD, &count);
    return count;
}

}  // namespace

TEST(SpeedTestTransport, EncryptedExchangeWithThePythonPeer)
{
    const TestRsaKey key = generate_test_rsa_key();
    ASSERT_FALSE(key.modulus_base64.empty());
    PythonEchoPeer peer("encrypted", key.private_key_path);
    ASSERT_NE(peer.port(), 0);

    TCPNetworkTransport transport;
    transport.Connect("127.0.0.1", peer.port(), true);
    EXPECT_TRUE(transport.IsConnected());
    transport.EnableEncryption(key.modulus_base64);
    EXPECT_TRUE(transport.IsEncrypted());

    protocol::Notification note;
    note.set_notification_type(protocol::NOTIFY_INFORMATION);
    note.set_message("speed");
    transport.Send(protocol::M_NOTIFICATION, &note, false, nullptr);
    const ByteArray reply = transport.Receive();
    const TransportMessage message(reply.data(), reply.count());
    EXPECT_EQ(message.GetType(), static_cast<uint32_t>(protocol::M_NOTIFICATION));
    protocol::Notification echoed;
    ASSERT_TRUE(echoed.ParseFromArray(message.GetData(), static_cast<int>(message.GetSize())));
    EXPECT_EQ(echoed.message(), "echo: speed");

    std::atomic<int> callbacks{0};
    boost::system::error_code result = boost::asio::error::fault;
    transport.Send(protocol::M_BYE, nullptr, true, [&](const boost::system::error_code& ec) {
        result = ec;
        ++callbacks;
    });
    const ByteArray bye = transport.Receive();
    EXPECT_EQ(text_of(bye), word_text(protocol::M_BYE));
    ASSERT_TRUE(kr_test::poll_until([&] { return callbacks.load() == 1; }));
    EXPECT_FALSE(result);
    EXPECT_FALSE(transport.HasError());
    EXPECT_FALSE(transport.IsInStateOne());
    transport.Disconnect();
    EXPECT_FALSE(transport.IsConnected());
    EXPECT_EQ(peer.wait(), 0);
}

TEST(SpeedTestTransport, PlainExchangeWithThePythonPeer)
{
    PythonEchoPeer peer("plain");
    ASSERT_NE(peer.port(), 0);
    TCPNetworkTransport transport;
    transport.Connect("localhost", peer.port(), true);
    transport.Send(protocol::M_KEEP_ALIVE, nullptr, false, nullptr);
    EXPECT_EQ(text_of(transport.Receive()), word_text(protocol::M_KEEP_ALIVE));
    transport.Send(protocol::M_BYE, nullptr, false, nullptr);
    EXPECT_EQ(text_of(transport.Receive()), word_text(protocol::M_BYE));
    EXPECT_EQ(peer.wait(), 0);
}

TEST(SpeedTestTransport, FrameSizesOnTheWire)
{
    ScriptedConnection link;
    ASSERT_TRUE(link.accepted);
    link.transport.Send(protocol::M_KEEP_ALIVE, nullptr, false, nullptr);
    EXPECT_EQ(link.peer.receive(8), word_text(4) + word_text(protocol::M_KEEP_ALIVE));

    // EnableEncryption with a fresh key sends two 128-byte RSA blocks each time.
    const TestRsaKey key = generate_test_rsa_key();
    ASSERT_FALSE(key.modulus_base64.empty());
    link.transport.EnableEncryption(key.modulus_base64);
    const std::string first_key = link.peer.receive(2 * 132);
    EXPECT_EQ(first_key.substr(0, 4), word_text(128));
    EXPECT_EQ(first_key.substr(132, 4), word_text(128));
    const auto* old_key = link.transport.GetCryptoKey();
    const std::string old_material(reinterpret_cast<const char*>(old_key->GetKey()), 32);
    link.transport.EnableEncryption(key.modulus_base64);
    EXPECT_EQ(link.peer.receive(2 * 132).size(), 264u);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(link.transport.GetCryptoKey()->GetKey()), 32), old_material);

    link.transport.Send(protocol::M_KEEP_ALIVE, nullptr, false, nullptr);
    EXPECT_EQ(link.peer.receive(4 + 16).substr(0, 4), word_text(16));
    protocol::Notification eight;  // 8 protobuf bytes: a full extra block of padding
    eight.set_notification_type(protocol::NOTIFY_INFORMATION);
    eight.set_message("abcd");
    link.transport.Send(protocol::M_NOTIFICATION, &eight, false, nullptr);
    EXPECT_EQ(link.peer.receive(4 + 32).substr(0, 4), word_text(32));
    link.transport.SendWithClearHeader(protocol::M_NOTIFICATION, &eight, false, nullptr);
    const std::string clear_header = link.peer.receive(4 + 8 + 16);
    EXPECT_EQ(clear_header.substr(0, 12), word_text(24) + word_text(protocol::M_NOTIFICATION) + word_text(8));
    EXPECT_EQ(what_of([&] { link.transport.SendWithClearHeader(1, nullptr, false, nullptr); }), "SerializeToArray failed!");
}

TEST(SpeedTestTransport, ReceivedLengthsAreBoundedAndSplitHeadersAreRead)
{
    ScriptedConnection link;
    ASSERT_TRUE(link.accepted);
    link.peer.send(word_text(0));
    EXPECT_EQ(link.transport.Receive().count(), 0u);

    // A length word split by the network is read to its end.
    const std::string frame = word_text(3) + "abc";
    link.peer.send(frame.substr(0, 2));
    std::thread rest([&] {
        std::this_thread::sleep_for(50ms);
        link.peer.send(frame.substr(2));
    });
    EXPECT_EQ(text_of(link.transport.Receive()), "abc");
    rest.join();

    // HasMessage waits for a whole length word: three bytes have arrived, and that is not one.
    link.peer.send(word_text(5).substr(0, 3));
    ASSERT_TRUE(kr_test::poll_until([&] { return waiting_bytes(link.transport) == 3; }));
    EXPECT_FALSE(link.transport.HasMessage());
    link.peer.send(word_text(5).substr(3) + "hello");
    ASSERT_TRUE(kr_test::poll_until([&] { return link.transport.HasMessage(); }));
    EXPECT_EQ(text_of(link.transport.Receive()), "hello");

    // A length above the limit fails before anything is allocated or read.
    link.peer.send(word_text(2000000));
    EXPECT_EQ(what_of([&] { link.transport.Receive(); }), "Frame of 2000000 bytes exceeds the limit of 1048576 bytes");
}

TEST(SpeedTestTransport, EncryptedFramesAreCheckedBeforeUse)
{
    ScriptedConnection link;
    ASSERT_TRUE(link.accepted);
    const TestRsaKey key = generate_test_rsa_key();
    ASSERT_FALSE(key.modulus_base64.empty());
    link.transport.EnableEncryption(key.modulus_base64);
    link.peer.receive(264);
    const auto& session = *link.transport.GetCryptoKey();
    const auto encrypted = [&](const std::string& plain) {
        std::string out(static_cast<size_t>(session.GetEncryptedSize(static_cast<int>(plain.size()))), '\0');
        session.Encrypt(reinterpret_cast<const uint8_t*>(plain.data()), reinterpret_cast<uint8_t*>(out.data()),
                        static_cast<int>(plain.size()));
        return word_text(static_cast<uint32_t>(out.size())) + out;
    };
    const struct {
        std::string frame;
        std::string error;
    } cases[] = {
        {word_text(20) + std::string(20, 'x'), "Encrypted frame of 20 bytes is not a whole number of AES blocks"},
        {word_text(0), "Encrypted frame of 0 bytes is not a whole number of AES blocks"},
        {encrypted(word_text(100) + word_text(1)), "Decrypted message length 100 exceeds the 12 bytes of its frame"},
    };
    for (const auto& c : cases) {
        link.peer.send(c.frame);
        EXPECT_EQ(what_of([&] { link.transport.Receive(); }), c.error);
    }
    link.peer.send(encrypted(word_text(6) + word_text(7) + "ok"));
    EXPECT_EQ(text_of(link.transport.Receive()), word_text(7) + "ok");
}

TEST(SpeedTestTransport, StalledServerTimesOutAndTheStopFlagEndsAWait)
{
    ScriptedConnection link;
    ASSERT_TRUE(link.accepted);
    link.transport.SetTimeouts(5000ms, 300ms);
    link.peer.send(word_text(10) + "abc");  // the rest never comes
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(what_of([&] { link.transport.Receive(); }), "Speed-test receive timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

    std::atomic<bool> stop{false};
    link.transport.SetTimeouts(5000ms, 60000ms);
    link.transport.SetStopFlag(&stop);
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop = true;
    });
    const auto stop_started = std::chrono::steady_clock::now();
    EXPECT_EQ(what_of([&] { link.transport.Receive(); }), "Speed-test transport stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - stop_started, 3s);
    stopper.join();
}

TEST(SpeedTestTransport, EndOfStreamInsideTheLengthWordCannotReceiveHeader)
{
    ScriptedConnection link;
    ASSERT_TRUE(link.accepted);
    link.peer.send(word_text(9).substr(0, 2));
    link.peer.close();
    EXPECT_EQ(what_of([&] { link.transport.Receive(); }), "Cannot receive header");
}

TEST(SpeedTestTransport, ConnectFailuresAndClosedTransport)
{
    TCPNetworkTransport transport;
    transport.SetTimeouts(5000ms, 1000ms);
    EXPECT_EQ(what_of([&] { transport.Receive(); }), "transporter wasn't connected!");
    EXPECT_EQ(what_of([&] { transport.Send(4, nullptr, false, nullptr); }), "transporter wasn't connected!");
    EXPECT_EQ(what_of([&] { transport.Send(4, nullptr, true, nullptr); }), "transporter wasn't connected!");
    EXPECT_EQ(what_of([&] { transport.HasMessage(); }), "transporter wasn't connected!");

    uint16_t closed_port = 0;
    {
        TcpPeer unused;
        closed_port = unused.port();
    }
    const struct {
        const char* host;
        uint16_t port;
    } refused[] = {
        {"127.0.0.1", closed_port},  // nobody listens
        {"::1", 9},                  // IPv6 only: no IPv4 endpoint to try
        {"nonexistent.invalid", 9},  // no address at all
    };
    for (const auto& c : refused) {
        EXPECT_THROW(transport.Connect(c.host, c.port, true), TransportException) << c.host;
        EXPECT_FALSE(transport.IsConnected()) << c.host;
    }
    EXPECT_FALSE(transport.IsInStateOne());
    EXPECT_THROW(transport.XorKeyStream(nullptr, 0), TransportException);
}

TEST(SpeedTestTransport, FailedAsyncSendIsRecordedAndReported)
{
    ConnectionsService service(1);
    TcpPeer peer;
    TCPNetworkTransport transport(service);
    transport.Connect("127.0.0.1", peer.port(), true);
    ASSERT_TRUE(peer.accept());
    peer.reset();  // abortive close: later writes fail
    std::this_thread::sleep_for(50ms);

    std::atomic<int> failures{0};
    const std::string big(256 * 1024, 'z');
    protocol::Notification note;
    note.set_notification_type(protocol::NOTIFY_INFORMATION);
    note.set_message(big);
    for (int attempt = 0; attempt < 20 && failures.load() == 0; ++attempt) {
        std::atomic<bool> done{false};
        transport.Send(protocol::M_NOTIFICATION, &note, true, [&](const boost::system::error_code& ec) {
            if (ec) {
                ++failures;
            }
            done = true;
        });
        ASSERT_TRUE(kr_test::poll_until([&] { return done.load(); }));
    }
    EXPECT_EQ(failures.load(), 1);
    EXPECT_TRUE(transport.HasError());
    EXPECT_TRUE(transport.GetLastError());
}

// Mended: the callback of an asynchronous send runs on the one worker that a blocking call
// waits for, so a blocking Send or Receive made there used to wait for ever, past its time-out.
// It now fails at once, and the link stays usable.
TEST(SpeedTestTransport, BlockingCallsInsideAnAsyncSendCallbackFailAtOnce)
{
    const struct {
        const char* name;
        std::function<void(TCPNetworkTransport&)> call;
        const char* error;
    } cases[] = {
        {"Send", [](TCPNetworkTransport& t) { t.Send(protocol::M_KEEP_ALIVE, nullptr, false, nullptr); },
         "Speed-test send called on the network worker thread (from an asynchronous send's callback), where it could "
         "never complete"},
        {"Receive", [](TCPNetworkTransport& t) { t.Receive(); },
         "Speed-test receive called on the network worker thread (from an asynchronous send's callback), where it "
         "could never complete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kr_test::returns_within(
            10s,
            [&] {
                ConnectionsService service(1);
                ScriptedConnection link(service);
                ASSERT_TRUE(link.accepted);
                std::promise<std::string> failure;
                link.transport.Send(protocol::M_KEEP_ALIVE, nullptr, true, [&](const boost::system::error_code&) {
                    failure.set_value(what_of([&] { c.call(link.transport); }));
                });
                auto seen = failure.get_future();
                ASSERT_EQ(seen.wait_for(5s), std::future_status::ready);
                EXPECT_EQ(seen.get(), c.error);

                EXPECT_EQ(link.peer.receive(8), word_text(4) + word_text(protocol::M_KEEP_ALIVE));
                link.transport.Send(protocol::M_BYE, nullptr, false, nullptr);
                EXPECT_EQ(link.peer.receive(8), word_text(4) + word_text(protocol::M_BYE));
            },
            "the blocking call inside the callback");
    }
}

// A blocking receive keeps its time-out even while the worker is held up by a slow callback
// and cannot run the receive (nor its cancellation) in time.
TEST(SpeedTestTransport, TimeOutHoldsWhileTheWorkerRunsASlowCallback)
{
    ConnectionsService service(1);
    ScriptedConnection link(service);
    ASSERT_TRUE(link.accepted);
    link.transport.SetTimeouts(5000ms, 300ms);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> in_callback{false};
    link.transport.Send(protocol::M_KEEP_ALIVE, nullptr, true, [&, released](const boost::system::error_code&) {
        in_callback = true;
        released.wait_for(10s);
    });
    ASSERT_TRUE(kr_test::poll_until([&] { return in_callback.load(); }));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(what_of([&] { link.transport.Receive(); }), "Speed-test receive timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    release.set_value();
}

namespace {

// Mended: a blocking receive that times out leaves its read pending until the strand runs its
// cancel. When the strand is held up meanwhile (here by a slow callback of an asynchronous send)
// and the bytes arrive first, another worker still reads into the buffer the read started with:
// the read's handler, not the caller that gave up, keeps that buffer alive (a freed one shows
// under AddressSanitizer).
TEST(SpeedTestTransport, AReadPendingAfterATimeOutOwnsItsBuffer)
{
    ConnectionsService service(2);  // one worker stays free for the socket
    ScriptedConnection link(service);
    ASSERT_TRUE(link.accepted);
    link.transport.SetTimeouts(5000ms, 300ms);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Once the read is pending, a slow callback holds the strand, so its cancel waits. The send
    // that brings the callback is started here, while the owner waits, as the owner's own earlier
    // send would have been.
    std::thread holder([&link, released] {
        std::this_thread::sleep_for(100ms);
        link.transport.Send(protocol::M_KEEP_ALIVE, nullptr, true,
                            [released](const boost::system::error_code&) { released.wait_for(10s); });
    });
    EXPECT_EQ(what_of([&] { link.transport.Receive(); }), "Speed-test receive timed out");
    holder.join();
    link.peer.send(word_text(4) + word_text(protocol::M_KEEP_ALIVE));
    std::this_thread::sleep_for(100ms);
    release.set_value();
}

}  // namespace
