/*
 * Runs ConnectionManager against TCP peers on loopback, with the test thread as the owner of the
 * events. The usual path is to create a connection under an id, add a recorder's handler, connect,
 * and pump the recorder until the expected events have run; the handler goes in before Connect so
 * that the connection event is not missed. Later tests cover removal while data is pending, and
 * short ones check the state names, the transport exceptions and the shared ConnectionsService.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/post.hpp>

#include "bounded_call.h"
#include "event_recorder.h"
#include "log_capture.h"
#include "loopback_peers.h"
#include "test_connection_ids.h"
#include "transport/connection_manager.h"
#include "transport/transport_exception.h"

namespace {

using std::chrono::milliseconds;

std::shared_ptr<const TcpConnectionParameters> tcpTo(uint16_t port)
{
    return std::make_shared<const TcpConnectionParameters>("127.0.0.1", port, false);
}

TEST(ConnectionManager, UnknownIdsAreSilentNoOpsWithNeutralResults)
{
    ConnectionManager manager(1);
    EventRecorder owner;
    char buffer[16];
    // No connection was created under id 7, so each call has to cope with a failed lookup; the two
    // that return something give false and 0.
    manager.Connect(7);
    manager.Send(7, "x", 1);
    manager.AddHandler(7, owner.handler);
    manager.RemoveHandler(7, *owner.handler);
    manager.Disconnect(7);
    manager.Remove(7);
    EXPECT_FALSE(manager.IsConnected(7));
    EXPECT_EQ(manager.Read(7, buffer, sizeof buffer), 0u);
}

TEST(ConnectionManager, DuplicateCreateKeepsTheFirstConnection)
{
    LogCapture log;
    TcpPeer first;
    TcpPeer second;
    ConnectionManager manager(3);
    EventRecorder owner;
    manager.CreateTcpConnection(GAME_SERVER_CONNECTION, tcpTo(first.port()));
    // Both refused attempts aim at the second peer, one over TCP and one over UDP, which shows
    // that an id is taken whatever the transport.
    manager.CreateTcpConnection(GAME_SERVER_CONNECTION, tcpTo(second.port()));
    manager.CreateUdpConnection(GAME_SERVER_CONNECTION,
                                std::make_shared<const UdpConnectionParameters>("127.0.0.1", second.port()));
    // The refused ones were destroyed at once, disconnecting a connection that never connected.
    log.flush();
    // One message for each refused connection, the TCP one and the UDP one.
    EXPECT_EQ(log.matching("Connection is already in DISCONNECTED state").size(), 2u);

    manager.AddHandler(GAME_SERVER_CONNECTION, owner.handler);
    manager.Connect(GAME_SERVER_CONNECTION);
    EXPECT_TRUE(first.accept());
    EXPECT_FALSE(second.accept(milliseconds(100)));
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kConnection, 1));
    EXPECT_TRUE(manager.IsConnected(GAME_SERVER_CONNECTION));
}

TEST(ConnectionManager, RoutesOperationsByIdAndRemovedHandlersHearNothing)
{
    TcpPeer peer;
    ConnectionManager manager(3);
    EventRecorder owner;
    EventRecorder removed_owner;
    manager.CreateTcpConnection(MANAGER_CONNECTION, tcpTo(peer.port()));
    manager.AddHandler(MANAGER_CONNECTION, owner.handler);
    manager.AddHandler(MANAGER_CONNECTION, removed_owner.handler);
    // Taken out before Connect, so this recorder must miss even the connection event.
    manager.RemoveHandler(MANAGER_CONNECTION, *removed_owner.handler);
    manager.Connect(MANAGER_CONNECTION);
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kConnection, 1));

    manager.Send(MANAGER_CONNECTION, "ping", 4);
    EXPECT_EQ(peer.receive(4), "ping");
    ASSERT_TRUE(peer.send("pong"));
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kReceive, 1));
    char buffer[16];
    // The receive event carries no data; it only tells the owner that bytes can be fetched with
    // Read.
    EXPECT_EQ(manager.Read(MANAGER_CONNECTION, buffer, sizeof buffer), 4u);
    // Events are recorded only when Run executes them, so without this pumping the list would be
    // empty even if something had been queued.
    removed_owner.pumpFor(milliseconds(10));
    EXPECT_TRUE(removed_owner.events.empty());

    manager.Disconnect(MANAGER_CONNECTION);
    EXPECT_FALSE(manager.IsConnected(MANAGER_CONNECTION));
    EXPECT_TRUE(peer.waitForClose());
}

TEST(ConnectionManager, RemoveClosesTheLinkAndNoLaterEventIsPosted)
{
    TcpPeer peer;
    ConnectionManager manager(3);
    EventRecorder owner;
    manager.CreateTcpConnection(GAME_CONTROLLER_CONNECTION, tcpTo(peer.port()));
    manager.AddHandler(GAME_CONTROLLER_CONNECTION, owner.handler);
    manager.Connect(GAME_CONTROLLER_CONNECTION);
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kConnection, 1));

    manager.Remove(GAME_CONTROLLER_CONNECTION);
    EXPECT_FALSE(manager.IsConnected(GAME_CONTROLLER_CONNECTION));
    EXPECT_TRUE(peer.waitForClose());
    // The result is ignored because the link is already closed and the send may fail; what matters
    // is that the owner hears nothing of it.
    peer.send("late");
    owner.pumpFor(milliseconds(50));
    // The one event is the connection event from before Remove, so neither a receive nor an error
    // or log event followed.
    EXPECT_EQ(owner.events.size(), 1u);
}

// Mended: the owner stopped reading with the ring full; Remove and the manager's destruction
// still return.
TEST(ConnectionManager, RemoveReturnsWhileTheOwnerHasStoppedReading)
{
    TcpPeer peer;
    EventRecorder owner;
    // Held by pointer so that the destruction can be started by reset inside a bounded call below.
    auto manager = std::make_unique<ConnectionManager>(1);
    manager->CreateTcpConnection(MANAGER_CONNECTION, tcpTo(peer.port()));
    manager->AddHandler(MANAGER_CONNECTION, owner.handler);
    manager->Connect(MANAGER_CONNECTION);
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kConnection, 1));
    ASSERT_TRUE(peer.send(std::string(5000, 'r')));
    // The receive events are run but Read is never called, so the received bytes are still unread
    // when Remove starts.
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kReceive, 7));

    kr_test::returns_within(milliseconds(5000), [&] { manager->Remove(MANAGER_CONNECTION); }, "Remove");
    EXPECT_TRUE(peer.waitForClose());
    // Gives the destructor a connection to tear down, since Remove has taken away the first one.
    manager->CreateTcpConnection(GAME_SERVER_CONNECTION, tcpTo(peer.port()));
    kr_test::returns_within(milliseconds(5000), [&] { manager.reset(); }, "the manager's destruction");
}

TEST(ConnectionNames, StateTexts)
{
    // Values outside 0 to 2 give an empty text and not a null pointer; EXPECT_STREQ tells the two
    // apart.
    const std::pair<int, const char*> states[] = {
        {0, "DISCONNECTED"}, {1, "CONNECTING"}, {2, "CONNECTED"}, {3, ""}, {-1, ""},
    };
    for (const auto& [state, name] : states)
        EXPECT_STREQ(connectionStateName(state), name) << state;
}

TEST(TransportException, CarriesItsTextThroughTheCoreExceptionBase)
{
    try {
        // Catching by the base reference proves the inheritance and keeps the thrown object's own
        // text, with no slicing.
        throw TransportException(std::string("Cannot connect to audio server"));
    } catch (const AbstractException& e) {
        EXPECT_STREQ(e.what(), "Cannot connect to audio server");
    }
    const TransportException copied = TransportException("copied");
    // Copying from a named const object forces the copy constructor to run; the line above builds
    // its object in place.
    const TransportException copy(copied);
    EXPECT_STREQ(copy.what(), "copied");
    try {
        throw AccessDeniedException();
    } catch (const TransportException& e) {
        EXPECT_STREQ(e.what(), "Access denied");
    }
}

TEST(ConnectionsServiceThreading, WorkersRunTheContextAndTheProcessInstanceIsOne)
{
    ConnectionsService& shared = ConnectionsService::processInstance();
    EXPECT_EQ(&shared, &ConnectionsService::processInstance());
    std::promise<std::thread::id> ran_on;
    // The test thread never runs the context itself, so only a worker thread can fulfil the
    // promise.
    boost::asio::post(shared.ioContext(), [&] { ran_on.set_value(std::this_thread::get_id()); });
    auto ran = ran_on.get_future();
    // Checked before get, which would block forever if no worker ran the posted function.
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(ran.get(), std::this_thread::get_id());
}

}  // namespace
