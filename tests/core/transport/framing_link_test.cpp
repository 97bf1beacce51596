// The framing on real connections: a link of the connection manager opens with its key frames
// and exchanges encrypted, input and plain frames with the Python peer library's echo peer.

#include <gtest/gtest.h>

#include <chrono>

#include "environment_system/environment_system.h"
#include "framing_fixtures.h"
#include "log_capture.h"
#include "network.pb.h"
#include "poll_until.h"
#include "test_connection_ids.h"
#include "transport/aes_crypto_adapter.h"
#include "transport/connection_handler.h"
#include "transport/connection_manager.h"
#include "transport/crypto_exception.h"
#include "transport/key_exchange.h"
#include "transport/message_preparers.h"
#include "transport/protobuf_message_collector.h"

namespace protocol = jx::network::protocol;

namespace {

struct Reply {
    uint32_t type;
    std::string text;  // the Notification's text, when it is one
};

// The owner's side of one link: the handler's events run on this thread, the collector is
// bound to onReceive, and onConnection runs the caller's opening.
class LinkOwner {
public:
    // The callbacks capture this, so the object has to stay where it was built while they can run.
    // The collector is given the member manager_, which is declared first and so already holds the
    // pointer moved out of the parameter.
    LinkOwner(std::shared_ptr<ConnectionManager> manager, int id, std::shared_ptr<AbstractAdapter> adapter)
        : manager_(std::move(manager)), id_(id), handler_(std::make_shared<ConnectionHandler>()),
          collector_(id, manager_, [this](ProtobufMessage& message) { record(message); })
    {
        // The adapter handed in here is the one the test's key exchange uses, so incoming frames
        // are decrypted with the key that was sent to the peer. The plain link passes a null
        // pointer and its frames are read unencrypted.
        collector_.SetAdapter(std::move(adapter));
        handler_->setOnReceiveFunction([this] { collector_.Collect(); });
        handler_->setOnConnectionFunction([this] {
            if (on_connection_) {
                on_connection_();
            }
        });
    }

    // Starts the connection and returns without waiting for the opening. The caller's function
    // runs later, from handler_->Run() inside pump_until_replies, so anything it captures by
    // reference must live until then.
    void open(uint16_t port, std::function<void()> on_connection)
    {
        // The opening is stored and the handler attached before Connect, so that the connection
        // event finds both in place.
        on_connection_ = std::move(on_connection);
        manager_->CreateTcpConnection(id_, std::make_shared<TcpConnectionParameters>("127.0.0.1", port, true));
        manager_->AddHandler(id_, handler_);
        manager_->Connect(id_);
    }

    void send(const DataMessage& frame) { manager_->Send(id_, frame.GetBuffer(), static_cast<int>(frame.GetSize())); }

    // Runs the handler's queued events on the calling thread until at least n replies are
    // recorded. A false result means that the timeout passed first. Extra replies are not refused,
    // so tests index only the ones they waited for.
    bool pump_until_replies(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return kr_test::poll_until([&] { return replies.size() >= n; }, [this] { handler_->Run(); }, timeout,
                                   std::chrono::microseconds(200));
    }

    void close()
    {
        // The handler is detached while the connection still exists. Each test closes the link
        // this way before it waits for the peer process to end.
        manager_->RemoveHandler(id_, *handler_);
        manager_->Remove(id_);
    }

    std::vector<Reply> replies;

private:
    // Runs inside Collect for each message the collector delivers. The text stays empty for other
    // types and for a notification that does not parse, so comparing the text also catches a parse
    // failure.
    void record(ProtobufMessage& message)
    {
        Reply reply{message.GetType(), {}};
        protocol::Notification note;
        if (reply.type == protocol::M_NOTIFICATION && message.Parse(note)) {
            reply.text = note.message();
        }
        replies.push_back(reply);
    }

    std::shared_ptr<ConnectionManager> manager_;
    int id_;
    std::shared_ptr<ConnectionHandler> handler_;
    ProtobufMessageCollector collector_;
    std::function<void()> on_connection_;
};

protocol::Notification notification(const std::string& text)
{
    protocol::Notification note;
    note.set_notification_type(protocol::NOTIFY_INFORMATION);
    note.set_message(text);
    return note;
}

class FramingLinkTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test here goes on with
    // an empty modulus.
    void SetUp() override { ASSERT_FALSE(key()->modulus_base64.empty()) << "openssl could not make a test key"; }

    static const TestRsaKey* key() { return &shared_test_rsa_key(); }
    std::shared_ptr<ConnectionManager> manager_ = std::make_shared<ConnectionManager>(3);
};

}  // namespace

TEST_F(FramingLinkTest, EncryptedLinkOpensWithKeyFramesAndTalksBothWays)
{
    // The override must be in place before the opening calls built_in_rsa_modulus. It pairs the
    // "built-in" key with the private key file given to the peer, which could not open the key
    // frames otherwise.
    environment_system::instance()->set_override_string(KR_ENV_SECURITY_MANAGER_RSA_MODULUS, key()->modulus_base64);
    PythonEchoPeer peer("encrypted", key()->private_key_path);
    ASSERT_NE(peer.port(), 0);
    // One adapter serves three users: the key exchange sends its key and IV, the preparer encrypts
    // with them, and the collector decrypts the replies.
    auto adapter = std::make_shared<AESCryptoAdapter>();
    ProtobufMessagePreparer preparer;
    preparer.SetAdapter(adapter);
    LinkOwner link(manager_, MANAGER_CONNECTION, adapter);
    const auto hello = notification("hello");
    link.open(peer.port(), [&] {
        // The key frames go out first because the peer needs the session key and IV to read the
        // encrypted frames that follow.
        for (const auto& frame : begin_key_exchange("M", *adapter, built_in_rsa_modulus(RsaPeerKind::kManager))) {
            link.send(*frame);
        }
        link.send(*preparer.Prepare(protocol::M_NOTIFICATION, &hello));
        // A null message gives a frame with a type and no body.
        link.send(*preparer.Prepare(protocol::M_KEEP_ALIVE, nullptr));
        link.send(*preparer.Prepare(protocol::M_BYE, nullptr));
    });
    // Three frames were sent and each is expected back in sending order, so the replies are
    // checked by index. The assertion is fatal because the checks below read that far into the
    // vector.
    ASSERT_TRUE(link.pump_until_replies(3));
    EXPECT_EQ(link.replies[0].type, static_cast<uint32_t>(protocol::M_NOTIFICATION));
    EXPECT_EQ(link.replies[0].text, "echo: hello");
    EXPECT_EQ(link.replies[1].type, static_cast<uint32_t>(protocol::M_KEEP_ALIVE));
    EXPECT_EQ(link.replies[2].type, static_cast<uint32_t>(protocol::M_BYE));
    link.close();
    // The exit status adds the peer's own verdict to the replies seen here.
    EXPECT_EQ(peer.wait(), 0);
}

TEST_F(FramingLinkTest, InputLinkSendsInputFramesAndReceivesEncryptedFrames)
{
    PythonEchoPeer peer("input", key()->private_key_path);
    ASSERT_NE(peer.port(), 0);
    auto adapter = std::make_shared<AESCryptoAdapter>();
    // The two directions use different layouts: this preparer builds the outgoing input frames,
    // while the collector reads the replies as ordinary encrypted frames with the same adapter.
    input_message_preparer preparer;
    preparer.SetAdapter(adapter);
    LinkOwner link(manager_, TCP_INPUT_CONNECTION, adapter);
    // The body is 44 bytes, 2 for the type field and 42 for the text field, so padding brings it
    // to 48 and the encryption covers three AES blocks.
    const auto text = notification(std::string(40, 'x'));
    link.open(peer.port(), [&] {
        for (const auto& frame : begin_key_exchange("IS", *adapter, key()->modulus_base64)) {
            link.send(*frame);
        }
        link.send(*preparer.Prepare(protocol::M_NOTIFICATION, &text));
        link.send(*preparer.Prepare(protocol::M_BYE, nullptr));
    });
    ASSERT_TRUE(link.pump_until_replies(2));
    EXPECT_EQ(link.replies[0].text, "echo: " + std::string(40, 'x'));
    EXPECT_EQ(link.replies[1].type, static_cast<uint32_t>(protocol::M_BYE));
    link.close();
    EXPECT_EQ(peer.wait(), 0);
}

TEST_F(FramingLinkTest, PlainLinkNeedsNoKeys)
{
    PythonEchoPeer peer("plain");
    ASSERT_NE(peer.port(), 0);
    // No adapter is set, so Prepare writes the frames in the clear and the opening needs no key
    // frames.
    const ProtobufMessagePreparer preparer;
    LinkOwner link(manager_, GAME_CONTROLLER_CONNECTION, nullptr);
    const auto hi = notification("hi");
    link.open(peer.port(), [&] {
        link.send(*preparer.Prepare(protocol::M_NOTIFICATION, &hi));
        link.send(*preparer.Prepare(protocol::M_BYE, nullptr));
    });
    ASSERT_TRUE(link.pump_until_replies(2));
    EXPECT_EQ(link.replies[0].text, "echo: hi");
    link.close();
    EXPECT_EQ(peer.wait(), 0);
}

TEST(KeyExchange, AMissingBuiltInKeyFailsClearly)
{
    environment_system::instance()->set_override_string(KR_ENV_SECURITY_INPUT_RSA_MODULUS, "");
    // Only CryptoException is caught here. Any other exception leaves the test body and GoogleTest
    // reports it as a failure, and a normal return reaches FAIL.
    try {
        built_in_rsa_modulus(RsaPeerKind::kInputStream);
        FAIL() << "no exception";
    } catch (const jx::crypto::exceptions::CryptoException& e) {
        EXPECT_STREQ(e.what(), "CryptoException: No RSA public key is configured for the input-stream link");
    }
}

// The opening of an encrypted link names the link in the log before its two key frames.
TEST_F(FramingLinkTest, KeyExchangeLogsTheLinkAndPreparesKeyThenIv)
{
    // The capture has to exist before the key exchange starts, since the line under test is
    // written during that call.
    LogCapture log;
    const AESCryptoAdapter session;
    const auto frames = begin_key_exchange("GS", session, key()->modulus_base64);
    ASSERT_EQ(frames.size(), 2u);
    // The order matters: the first frame must hold the 32-byte key and the second the 16-byte IV.
    const size_t lengths[] = {32, 16};
    const uint8_t* materials[] = {session.key().GetKey(), session.key().GetIV()};
    for (size_t i = 0; i < 2; ++i) {
        // 132 bytes are a 4-byte length header and one 128-byte RSA block, whatever the length of
        // the material inside.
        ASSERT_EQ(frames[i]->GetSize(), 132u);
        EXPECT_EQ(Bytes(frames[i]->GetBuffer(), frames[i]->GetBuffer() + 4), word(128));
        const auto opened = openssl_rsa_decrypt(*key(), frames[i]->GetBuffer() + 4, 128);
        ASSERT_TRUE(opened.has_value());
        // Comparing whole vectors checks the length too, so the material must be sent as raw bytes
        // with nothing added.
        EXPECT_EQ(*opened, Bytes(materials[i], materials[i] + lengths[i]));
    }
    log.flush();
    const auto lines = log.matching("C=>GS");
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(line.rfind("II ", 0), 0u) << line;  // info level
    EXPECT_EQ(line.substr(line.size() - 7), ": C=>GS") << line;
}
