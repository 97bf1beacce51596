#pragma once
// The client's input link to the game server. Connect opens the TCP input connection and runs
// its initialisation (key, capabilities, token, device list); when the server's capabilities
// name "UDP_INPUTS" the link moves to UDP. Every player step then turns the input snapshot into
// events and sends them through the transmitter of the link's kind; the few messages the server
// sends back (clipboard text, acknowledgements, link statistics) are received on the
// "Input receive" thread and run on the player thread at the next step.
//
// Threading:
//  - Connect: the "Player initialization" or "Reconnect input stream" thread; it returns when
//    the initialisation has ended (done, stopped by requestConnectStop, the connection closed,
//    or the time-out passed).
//  - requestConnectStop, hasReceivedData: any thread.
//  - step, changeLayout, send_clipboard_data, setBlockSendInputs, setDevices, requestFlush:
//    the player thread. Disconnect: the player thread or the reconnect thread.
//  One lock of the service keeps Connect (while it replaces the connections and the
//  transmitter), Disconnect and the player thread's senders apart.
//  The host hears of the counts of Disconnect's last flush and of a new link on the player
//  thread (the thread that runs step): at once when Connect or Disconnect runs there, else at
//  the next step.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/thread.h"
#include "input/input_devices.h"
#include "input/input_state.h"
#include "input/clipboard_info.h"
#include "input/input_link.h"
#include "input/input_service_host.h"
#include "input/input_transmitter.h"
#include "network.client-server.pb.h"
#include "network.server-client.pb.h"
#include "player/connections/tcp_input_connection.h"
#include "player/connections/udp_input_connection.h"
#include "player/input_service.h"

class AbstractPlayerConnection;
class ConnectionManager;
class InputPacketLink;
class ProtobufMessage;

class InputService final : public AbstractInputService, private Thread {
public:
    struct Options {
        // How long the initialisation may take before the link is given up as lost.
        std::chrono::milliseconds init_timeout{std::chrono::seconds(30)};
        // The monotonic clock (nanoseconds) of the resend timers; the steady clock when empty.
        resend_timer::Clock clock;
    };

    InputService(InputServiceHost& host, std::shared_ptr<ConnectionManager> manager, Options options);
    InputService(InputServiceHost& host, std::shared_ptr<ConnectionManager> manager);
    // The same, owning its host.
    InputService(std::unique_ptr<InputServiceHost> host, std::shared_ptr<ConnectionManager> manager);
    ~InputService() override;

    // Port 0 means the port of the last Connect that gave one. allow_udp offers UDP to the
    // server; the server's answer decides.
    void Connect(int32_t token, const std::string& host, uint16_t port, bool allow_udp) override;
    // Stops the receive thread, sends the release of everything held, closes both connections.
    void Disconnect() override;
    // One player step: runs the received messages, resends the clipboard when due (UDP) and
    // sends the snapshot's events.
    void step(const kr_input_state& state, const kr_input_devices& devices) override;

    void requestFlush() override { force_flush_ = true; }
    void setBlockSendInputs(bool block) override;
    void setDevices(const kr_input_devices& devices) override;
    void changeLayout(const std::string& locale) override;
    void send_clipboard_data(const std::string& text) override;
    void requestConnectStop() override { connect_stop_ = true; }

    // Data came over the working link (UDP), or the link works over TCP. Never cleared.
    bool hasReceivedData() const override { return received_data_.load(); }
    bool usesUdp() const { return use_udp_.load(); }

private:
    // The fuzz target sets the links up as a working link has them and feeds the work phase's
    // received messages to their handlers, without a socket or the receive thread.
    friend struct InputServiceFuzzAccess;

    enum class InitEnd { Done, Stopped, Closed, TimedOut };

    InitEnd runInitPhase();
    // Closes what a failed initialisation left and reports it (the Connect thread).
    void endFailedInitPhase(InitEnd end);
    // Another thread's Disconnect waits (bounded) until a running initialisation has stopped,
    // so that the two never use the TCP link at once.
    void stopInitPhase();
    void startWorkPhase();
    // The "Input receive" thread.
    void execute() override;
    void startReceiveThread();
    void stopReceiveThread();

    // With the service lock held.
    bool usable() const;
    base_input_connection* activeConnection() const;
    void flushTransmitter();
    // The player thread's part of the messages the receive thread delayed: runs them in order.
    void runReceivedMessages();
    void transmit_clipboard_data();
    void send_input_report();

    // The init phase, on the Connect thread.
    void on_init_collect_message(ProtobufMessage& message);
    void send_capabilities();
    void receive_capabilities(const ProtobufMessage& message);
    void send_devices();
    void error(const ProtobufMessage& message);

    // What Connect and Disconnect tell the host, with the service lock held: delivered at once
    // on the player thread, else kept for its next step (the host's statistics and its "input
    // stream disconnected sent" flag are the player thread's).
    void tellHostFlushed(int bytes, int count);
    void tellHostLinkUp();
    void deliverHostNews();
    // Work-phase messages of a link that is going: run later they would act on the new link.
    void dropDelayedMessages();

    // The work phase: parsed on the receive thread, run on the player thread.
    void on_work_collect_message(ProtobufMessage& message);
    template <typename Message>
    void delay(const ProtobufMessage& message, void (InputService::*handler)(const Message&));
    void ProcessMessage(const jx::network::protocol::sc::ClipboardData& data);
    void processStatistics(const jx::network::protocol::InputStats& stats);
    void processReport(const jx::network::protocol::sc::InputReport& report);

    const std::unique_ptr<InputServiceHost> owned_host_;  // when the service owns its host
    InputServiceHost& host_;
    const std::shared_ptr<ConnectionManager> manager_;
    const Options options_;

    mutable std::mutex lock_;  // the service lock
    std::string address_;
    uint16_t port_ = 0;
    int32_t token_ = 0;
    bool allow_udp_ = false;
    bool blocked_ = false;
    bool force_flush_ = false;
    std::shared_ptr<AESCryptoAdapter> adapter_;
    std::unique_ptr<InputLink<tcp_input_connection>> tcp_;
    std::unique_ptr<InputLink<udp_input_connection>> udp_;
    std::unique_ptr<InputPacketLink> packet_link_;
    std::unique_ptr<InputBaseTransmitter> transmitter_;
    clipboard_info clipboard_;
    Stopwatch stopwatch_;

    std::mutex devices_lock_;  // the player thread sets, the Connect thread sends
    jx::network::protocol::cs::Devices device_list_;

    std::atomic<bool> connect_stop_{false};
    std::atomic<bool> init_running_{false};
    std::atomic<bool> init_done_{false};
    std::atomic<bool> use_udp_{false};
    std::atomic<bool> received_data_{false};
    // Connect starts the receive thread, Disconnect (perhaps on another thread) stops it.
    std::mutex receive_thread_lock_;
    bool receive_thread_started_ = false;

    std::mutex queue_lock_;
    std::deque<std::function<void()>> delayed_;

    // Under the service lock.
    struct HostNews {
        bool flushed = false;
        uint32_t flushed_bytes = 0;
        uint32_t flushed_count = 0;
        bool link_up = false;
    };
    HostNews host_news_;
    std::atomic<std::thread::id> player_thread_{};  // the thread of the last step
};
