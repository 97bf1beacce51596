/*
 * Runs the input link from handshake to shutdown. Connect performs the handshake over TCP on its
 * own thread, then startWorkPhase settles on TCP or UDP and builds the packet link and transmitter
 * for it. From then on the receive thread polls the chosen connection and only parses and queues
 * messages; step, on the player thread, runs them, adds the new input and flushes. lock_ guards
 * the link objects and the pending host news, queue_lock_ the message queue, devices_lock_ the
 * device list. Disconnect ends the handshake and the receive thread before it takes the links
 * apart.
 */
#include "input/input_service.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "input/connection_packet_link.h"
#include "input/device_list.h"
#include "input/snapshot_events.h"
#include "logger/logger.h"
#include "protocol/message_type_name.h"
#include "common/abstract_exception.h"
#include "player/behavior_exception.h"
#include "player/capabilities_factory.h"
#include "thread_monitor/thread_monitor_service.h"

namespace protocol = jx::network::protocol;

namespace {
constexpr uint32_t kReceivePollMs = 1;
constexpr uint32_t kInitPollMs = 1;
// A Disconnect waits this long at most for an initialisation on another thread to stop: it
// stops within one poll of the TCP link.
constexpr auto kInitStopWait = std::chrono::seconds(2);

// The names are padded to nine characters so that the device lines in the log align.
const char* device_kind(int type)
{
    switch (type) {
    case protocol::cs::Keyboard: return " keyboard";
    case protocol::cs::Mouse: return "    mouse";
    case protocol::cs::Gamepad: return "  gamepad";
    default: return "undefined";
    }
}

void log_undefined(const ProtobufMessage& message)
{
    KR_LOG(KR_LOG_WARNING, "Undefined message: type [%d], size [%u]", static_cast<int>(message.GetType()),
           message.GetSize());
}
}  // namespace

InputService::InputService(InputServiceHost& host, std::shared_ptr<ConnectionManager> manager, Options options)
    : host_(host), manager_(std::move(manager)), options_(std::move(options)),
      clipboard_(resend_timer(resend_timer::configured_base_ms(), options_.clock))
{
}

InputService::InputService(InputServiceHost& host, std::shared_ptr<ConnectionManager> manager)
    : InputService(host, std::move(manager), Options())
{
}

// host_ refers to the object owned_host_ holds, so owned_host_ has to stay declared before host_:
// members are initialised in declaration order.
InputService::InputService(std::unique_ptr<InputServiceHost> host, std::shared_ptr<ConnectionManager> manager)
    : owned_host_(std::move(host)), host_(*owned_host_), manager_(std::move(manager)),
      clipboard_(resend_timer(resend_timer::configured_base_ms(), options_.clock))
{
}

InputService::~InputService()
{
    Disconnect();
    // The connections go before the cipher and the link they share.
    std::lock_guard<std::mutex> lock(lock_);
    // The reverse of the building order: the transmitter was made from the packet link, and the
    // packet link from one of the connections.
    transmitter_.reset();
    packet_link_.reset();
    udp_.reset();
    tcp_.reset();
}

// ---- connecting ------------------------------------------------------------------------------

void InputService::Connect(int32_t token, const std::string& host, uint16_t port, bool allow_udp)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        // A live link wins: the call returns without looking at the new token, address or UDP
        // choice. To apply those, Disconnect has to come first.
        if (tcp_ && udp_ && manager_->IsConnected(connectionId(activeConnection()->link()))) {
            KR_LOG(KR_LOG_DEBUG, "IS: Already connected.");
            return;
        }
    }
    // The receive thread polls the connections about to be replaced. The messages it queued
    // stay unrun while no link is up (no step runs them), whether the last link was
    // disconnected or died on its own: they go here, before the new link can run them.
    stopReceiveThread();
    dropDelayedMessages();
    {
        std::lock_guard<std::mutex> lock(lock_);
        transmitter_.reset();
        packet_link_.reset();
        // Both connections and the later packet link share this one adapter, so a new Connect
        // starts all of them with a fresh one.
        adapter_ = std::make_shared<AESCryptoAdapter>();
        tcp_.reset();
        // init_done_ is tested for every message, so the same TCP connection changes from the
        // handshake handler to the work handler without being rebuilt.
        tcp_ = std::make_unique<InputLink<tcp_input_connection>>(
            &host_.linkHost(), manager_, adapter_, [this](ProtobufMessage& message) {
                if (init_done_)
                    on_work_collect_message(message);
                else
                    on_init_collect_message(message);
            });
        udp_.reset();
        udp_ = std::make_unique<InputLink<udp_input_connection>>(
            &host_.linkHost(), manager_, adapter_, [this](ProtobufMessage& message) { on_work_collect_message(message); });
        address_ = host;
        token_ = token;
        allow_udp_ = allow_udp;
        connect_stop_ = false;
        init_done_ = false;
        use_udp_ = false;
        // Port 0 means a reconnect to the port of an earlier call.
        if (port != 0)
            port_ = port;
        else
            KR_LOG(KR_LOG_DEBUG, "IS: port is zero, using previous port value: %u", port_);
        tcp_->set_init_phase(true);
        // Set before connecting, so that a Disconnect on another thread sees the handshake and
        // waits for it instead of using the link at the same time.
        init_running_ = true;
        tcp_->initialize(address_, port_);
        tcp_->Connect();
    }

    // The handshake runs without lock_; otherwise step and the other callers of lock_ would block
    // for as long as it lasts.
    const InitEnd end = runInitPhase();
    if (end != InitEnd::Done) {
        endFailedInitPhase(end);
        // Last: a Disconnect waiting on another thread may use the link from now on.
        init_running_ = false;
        return;
    }

    {
        std::lock_guard<std::mutex> lock(lock_);
        startWorkPhase();
        // The receive thread polls the working link from now on.
        if (use_udp_)
            udp_->handOver();
        else
            tcp_->handOver();
        init_running_ = false;
        tellHostLinkUp();
    }
    startReceiveThread();
    KR_LOG(KR_LOG_DEBUG, "IS: Signals are connected.");
}

// Runs the TCP connection's events on this thread until the server accepted the device list.
// Bounded: a stop request, a connection that closed (a failed connect included) or the
// time-out ends it.
InputService::InitEnd InputService::runInitPhase()
{
    const auto deadline = std::chrono::steady_clock::now() + options_.init_timeout;
    while (!init_done_) {
        if (connect_stop_)
            return InitEnd::Stopped;
        tcp_->Process();
        // Tested again right after the poll, so that an acceptance still counts when the
        // connection closes or the time runs out in the same round.
        if (init_done_)
            break;
        if (!manager_->IsConnected(connectionId(tcp_->link())))
            return InitEnd::Closed;
        if (std::chrono::steady_clock::now() >= deadline)
            return InitEnd::TimedOut;
        sleep_milliseconds(kInitPollMs);
    }
    return InitEnd::Done;
}

// Expects lock_ to be held and the handshake to be complete, because use_udp_ is final only then.
// With UDP the TCP link has done its work and is closed; with TCP the same connection is carried
// on.
void InputService::startWorkPhase()
{
    if (use_udp_) {
        KR_LOG(KR_LOG_DEBUG, "IS: use udp inputs.");
        tcp_->Disconnect();
        udp_->initialize(address_, port_);
        udp_->Connect();
        packet_link_ = std::make_unique<ConnectionPacketLink>(*udp_, adapter_);
        transmitter_ = std::make_unique<InputTransmitterV2>(*packet_link_, InputBaseTransmitter::configured_verbosity(),
                                                            InputBaseTransmitter::Clock(),
                                                            resend_timer(resend_timer::configured_base_ms(), options_.clock));
    } else {
        KR_LOG(KR_LOG_DEBUG, "IS: use tcp inputs.");
        // TCP has already delivered the handshake, so the link counts as receiving at once. With
        // UDP this waits for the first message in on_work_collect_message.
        received_data_ = true;
        tcp_->set_init_phase(false);
        packet_link_ = std::make_unique<ConnectionPacketLink>(*tcp_, adapter_);
        transmitter_ = std::make_unique<InputTransmitterV1>(*packet_link_);
    }
}

// Only a time-out or a closed connection is reported to the host as a lost link; a stop was asked
// for. The closed case needs no Disconnect, since runInitPhase found the link down.
void InputService::endFailedInitPhase(InitEnd end)
{
    switch (end) {
    case InitEnd::Done:
        break;
    case InitEnd::Stopped:
        tcp_->Disconnect();
        KR_LOG(KR_LOG_INFO, "IS: initialize is stopped by connect stop flag.");
        break;
    case InitEnd::Closed:
        KR_LOG(KR_LOG_ERROR, "IS: the input connection closed during its initialisation.");
        host_.inputLinkLost();
        break;
    case InitEnd::TimedOut:
        tcp_->Disconnect();
        KR_LOG(KR_LOG_ERROR, "IS: the server did not finish the initialisation within %lld ms.",
               static_cast<long long>(options_.init_timeout.count()));
        host_.inputLinkLost();
        break;
    }
}

// Must be called without lock_: a handshake that is just finishing needs that lock before it
// clears init_running_, and the wait would run to its full two seconds.
void InputService::stopInitPhase()
{
    if (!init_running_)
        return;
    connect_stop_ = true;
    const auto deadline = std::chrono::steady_clock::now() + kInitStopWait;
    while (init_running_ && std::chrono::steady_clock::now() < deadline)
        sleep_milliseconds(kInitPollMs);
}

// Can be called at any stage, also twice or without a Connect, since each step tests what exists.
// The order matters: first the other threads leave the links, then this thread takes them over,
// flushes, and drops the transmitter before closing the connections.
void InputService::Disconnect()
{
    KR_LOG(KR_LOG_DEBUG, "IS: Disconnecting.");
    stopInitPhase();
    stopReceiveThread();
    std::lock_guard<std::mutex> lock(lock_);
    // From here on this thread uses the links.
    if (tcp_)
        tcp_->handOver();
    if (udp_)
        udp_->handOver();
    if (usable()) {
        int count = 0, bytes = 0;
        try {
            // The forced flush also releases what is still held down, so it has to come while the
            // link is open. A failure is only logged, and the rest of the shutdown goes on.
            transmitter_->Flush(true, count, bytes);
            tellHostFlushed(bytes, count);
        } catch (const AbstractException& error) {
            KR_LOG(KR_LOG_WARNING, "IS: Failed to flush latest data in socket: %s", error.what());
        }
    }
    transmitter_.reset();
    packet_link_.reset();
    if (udp_ && manager_->IsConnected(connectionId(udp_->link())))
        udp_->Disconnect();
    if (tcp_ && manager_->IsConnected(connectionId(tcp_->link())))
        tcp_->Disconnect();
    // Cleared only now, because usable() above needs init_done_ and use_udp_ to judge the right
    // connection.
    connect_stop_ = false;
    init_done_ = false;
    use_udp_ = false;
    KR_LOG(KR_LOG_DEBUG, "IS: Disconnected.");
}

void InputService::dropDelayedMessages()
{
    std::lock_guard<std::mutex> lock(queue_lock_);
    delayed_.clear();
}

// Adds up until the player thread collects: flushes of 100 bytes with 3 events and 40 bytes with 1
// arrive as 140 and 4. The bytes come first here, while Flush fills the count first; both are int,
// so a swapped call would compile.
void InputService::tellHostFlushed(int bytes, int count)
{
    host_news_.flushed = true;
    host_news_.flushed_bytes += static_cast<uint32_t>(bytes);
    host_news_.flushed_count += static_cast<uint32_t>(count);
    deliverHostNews();
}

void InputService::tellHostLinkUp()
{
    host_news_.link_up = true;
    deliverHostNews();
}

// Host calls for flush counts and link state are made only on the thread that last ran step; on
// another thread the news stays in host_news_ for the next step. The function takes no lock
// itself, so the caller must hold lock_.
void InputService::deliverHostNews()
{
    if (std::this_thread::get_id() != player_thread_.load())
        return;
    // Taken out and cleared before the host is called, so that each piece of news is delivered
    // once.
    const HostNews news = std::exchange(host_news_, HostNews{});
    if (news.flushed)
        host_.updateInputFlushCounts(news.flushed_bytes, news.flushed_count);
    if (news.link_up)
        host_.setInputStreamDisconnectedSent(false);
}

void InputService::startReceiveThread()
{
    std::lock_guard<std::mutex> lock(receive_thread_lock_);
    receive_thread_started_ = launch();
}

// Both Connect and Disconnect call this, so it often finds no thread and returns. A thread that
// ended by itself after a receive error still counts as started and is joined here.
void InputService::stopReceiveThread()
{
    std::lock_guard<std::mutex> lock(receive_thread_lock_);
    if (!receive_thread_started_)
        return;
    try {
        join();
    } catch (const std::exception& error) {
        KR_LOG(KR_LOG_ERROR, "std::exception: %s", error.what());
    }
    receive_thread_started_ = false;
}

void InputService::execute()
{
    const auto monitor = ThreadMonitorService::instance()->registerThread("Input receive");
    // Chosen once for the thread's whole life. This holds because Connect and Disconnect join the
    // thread before they replace a connection or reset use_udp_.
    base_input_connection* const connection = activeConnection();
    while (!is_stop_requested()) {
        monitor->tick();
        try {
            connection->Process();
        } catch (const std::exception& error) {
            // Session logic never runs here: the failure goes to the player thread, and this
            // thread ends (polling on would repeat it every millisecond).
            KR_LOG(KR_LOG_ERROR, "IS: input receive failed: %s", error.what());
            host_.postInputError(error.what());
            return;
        }
        sleep_milliseconds(kReceivePollMs);
    }
}

// ---- the link's state ------------------------------------------------------------------------

base_input_connection* InputService::activeConnection() const
{
    // use_udp_ can turn true in the middle of the handshake, while messages still travel over TCP.
    // That is why the handshake code names tcp_ directly instead of calling this.
    if (use_udp_)
        return udp_.get();
    return tcp_.get();
}

bool InputService::usable() const
{
    // The null tests have to come first, as the next step dereferences the active connection.
    // init_done_ alone is not enough: it turns true before startWorkPhase has created the
    // transmitter.
    if (!tcp_ || !udp_ || !init_done_ || !transmitter_)
        return false;
    if (!manager_->IsConnected(connectionId(activeConnection()->link())))
        return false;
    return !use_udp_ || manager_->IsConnected(connectionId(udp_->link()));
}

// ---- the player thread -----------------------------------------------------------------------

void InputService::step(const kr_input_state& state, const kr_input_devices& devices)
{
    std::lock_guard<std::mutex> lock(lock_);
    // Recorded before deliverHostNews, which compares against it. News is delivered ahead of the
    // usable() test, so the host also hears of a flush made while the link was being closed.
    player_thread_.store(std::this_thread::get_id());
    deliverHostNews();
    if (!usable() || blocked_)
        return;
    transmitter_->update(true);
    // Received messages run before the resend test, so that a clipboard confirmation that has just
    // arrived is recorded first. Only UDP needs the resend, as TCP repeats lost data itself.
    runReceivedMessages();
    if (use_udp_ && clipboard_.isResendDue())
        transmit_clipboard_data();
    add_snapshot_events(state, devices, Stopwatch::now_microseconds(), *transmitter_);
    flushTransmitter();
}

void InputService::runReceivedMessages()
{
    // Held while the handlers run, so the receive thread waits in delay() meanwhile. A handler
    // must not call anything that takes queue_lock_ or lock_ again: neither mutex can be locked
    // twice by one thread.
    std::lock_guard<std::mutex> queue(queue_lock_);
    while (!delayed_.empty()) {
        // Moved out and removed before it runs, so a handler that throws is not run again by the
        // next step.
        const std::function<void()> run = std::move(delayed_.front());
        delayed_.pop_front();
        run();
    }
}

// Closes the bracket that the caller opened with update(true). Callers hold lock_ and have tested
// usable(), so the transmitter exists.
void InputService::flushTransmitter()
{
    transmitter_->update(false);
    host_.updateInputFlushInterval(stopwatch_.lap_microseconds());
    int count = 0, bytes = 0;
    transmitter_->Flush(force_flush_, count, bytes);
    host_.updateInputFlushCounts(static_cast<uint32_t>(bytes), static_cast<uint32_t>(count));
    // Cleared only after Flush returned: if it throws, the next flush is still a forced one.
    force_flush_ = false;
}

void InputService::setBlockSendInputs(bool block)
{
    std::lock_guard<std::mutex> lock(lock_);
    // Remembered even without a transmitter. While it is set, step returns early, so received
    // messages wait in the queue as well.
    blocked_ = block;
    if (transmitter_)
        transmitter_->setBlocked(block);
}

// Only stores the list, for send_devices to use in the next handshake; a link that is already
// working is not told. The list is built before the lock is taken, to hold it briefly.
void InputService::setDevices(const kr_input_devices& devices)
{
    auto list = build_device_list(devices);
    std::lock_guard<std::mutex> lock(devices_lock_);
    device_list_ = std::move(list);
}

void InputService::changeLayout(const std::string& locale)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!usable() || blocked_)
        return;
    transmitter_->update(true);
    std::array<char, InputEvent::kLayoutLength> layout{};
    // "en-US" fills five characters and leaves three zeros. A longer name is cut after eight, with
    // no terminator.
    std::copy_n(locale.begin(), std::min(locale.size(), layout.size()), layout.begin());
    transmitter_->AddLayout(layout);
    flushTransmitter();
}

void InputService::send_clipboard_data(const std::string& text)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!usable() || blocked_)
        return;
    KR_LOG(KR_LOG_DEBUG, "IS: sending CS_SEND_CLIPBOARD_DATA");
    clipboard_.set_data(text);
    transmit_clipboard_data();
}

// Used for the first send and for each repeat, so both are noted with recordSend. The caller holds
// lock_ and has tested usable().
void InputService::transmit_clipboard_data()
{
    activeConnection()->Send(protocol::CS_SEND_CLIPBOARD_DATA, &clipboard_.outgoing(), false);
    clipboard_.recordSend();
}

void InputService::send_input_report()
{
    protocol::cs::InputReport report;
    report.set_last_clipboard_id(clipboard_.last_received_id());
    activeConnection()->Send(protocol::CS_INPUT_REPORT, &report, false);
}

// ---- the init phase (the Connect thread) -----------------------------------------------------

void InputService::on_init_collect_message(ProtobufMessage& message)
{
    const uint32_t type = message.GetType();
    KR_LOG(KR_LOG_INFO, "IS: received %s", message_type_name(type));
    // The server's messages drive the handshake: M_ACCEPT is answered with the capabilities,
    // M_CAPABILITIES with the token, M_TOKEN_ACCEPTED with the device list, and
    // M_DEVICE_LIST_ACCEPTED ends the loop in runInitPhase.
    switch (type) {
    case protocol::M_ERROR:
        error(message);
        break;
    case protocol::M_ACCEPT:
        send_capabilities();
        break;
    case protocol::M_KEEP_ALIVE:
        break;
    case protocol::M_TOKEN_ACCEPTED:
        send_devices();
        break;
    case protocol::M_DEVICE_LIST_ACCEPTED:
        init_done_ = true;
        break;
    case protocol::M_CAPABILITIES:
        receive_capabilities(message);
        break;
    default:
        log_undefined(message);
        break;
    }
}

void InputService::send_capabilities()
{
    protocol::Capabilities capabilities;
    if (allow_udp_)
        CapabilitiesFactory::AddCapability(capabilities, protocol::UDP_INPUTS);
    CapabilitiesFactory::PrintCapabilities(capabilities, "InputService::send_capabilities");
    // Sent even when no capability was added, because the token goes out only in answer to the
    // server's own M_CAPABILITIES.
    tcp_->Send(protocol::M_CAPABILITIES, &capabilities, false);
}

void InputService::receive_capabilities(const ProtobufMessage& message)
{
    protocol::Capabilities capabilities;
    message.Parse(capabilities);
    CapabilitiesFactory::PrintCapabilities(capabilities, "InputService::receive_capabilities");
    // The server's answer settles the transport that startWorkPhase will build.
    use_udp_ = CapabilitiesFactory::HasCapability(capabilities, protocol::UDP_INPUTS);
    protocol::Token token;
    token.set_token(token_);
    tcp_->Send(protocol::M_TOKEN, &token, false);
}

void InputService::send_devices()
{
    std::lock_guard<std::mutex> lock(devices_lock_);
    // Without a device list there is nothing for the server to accept, so the handshake normally
    // ends by time-out, a closed connection or a stop request.
    if (device_list_.device_size() == 0) {
        KR_LOG(KR_LOG_WARNING, "IS: CS_DEVICE_LIST was not sent, device list is empty.");
        return;
    }
    KR_LOG(KR_LOG_DEBUG, "IS: CS_DEVICE_LIST");
    tcp_->Send(protocol::CS_DEVICE_LIST, &device_list_, false);
    for (const auto& device : device_list_.device())
        KR_LOG(KR_LOG_DEBUG, "IS: Device: [%02d:%s]  [%s]", device.id(), device_kind(device.type()),
               device.name().c_str());
}

void InputService::error(const ProtobufMessage& message)
{
    // Sets no end flag of its own: if the host's call returns, runInitPhase goes on polling until
    // a stop, a closed connection or the time-out.
    protocol::Error error;
    message.Parse(error);
    KR_LOG(KR_LOG_INFO, "IS: M_ERROR [%d] [%s] [%s] [%s]", static_cast<int>(error.error_type()),
           error.title_message().c_str(), error.error_message().c_str(), error.user_message().c_str());
    const BehaviorException exception(error.error_message(), error.error_type(), error.user_message(),
                                      error.title_message());
    // An error on the input link during its initialisation ends the session.
    host_.raiseBehaviorException(exception, true);
}

// ---- the work phase --------------------------------------------------------------------------

void InputService::on_work_collect_message(ProtobufMessage& message)
{
    // With UDP, a first message is the proof that the server's datagrams arrive.
    if (use_udp_)
        received_data_ = true;
    const uint32_t type = message.GetType();
    if (type != protocol::SC_INPUT_REPORT)
        KR_LOG(KR_LOG_INFO, "IS: received %s", message_type_name(type));
    switch (type) {
    case protocol::M_KEEP_ALIVE:
        break;
    case protocol::SC_SEND_CLIPBOARD_DATA:
        delay(message, &InputService::ProcessMessage);
        break;
    case protocol::SC_INPUT_STREAM_STATS:
        delay(message, &InputService::processStatistics);
        break;
    case protocol::SC_INPUT_REPORT:
        delay(message, &InputService::processReport);
        break;
    default:
        log_undefined(message);
        break;
    }
}

// Parses on the receive thread and leaves the handler to the player thread. The handler's
// parameter decides the message type, so passing ProcessMessage parses a ClipboardData. The parsed
// body sits in a shared_ptr because std::function needs a copyable target, and it no longer
// depends on the message reference.
template <typename Message>
void InputService::delay(const ProtobufMessage& message, void (InputService::*handler)(const Message&))
{
    auto parsed = std::make_shared<Message>();
    // The server's messages are used whatever the parse says: a body that lacks a required
    // field still carries the fields that arrived, and the others read as their defaults.
    if (!message.Parse(*parsed))
        KR_LOG(KR_LOG_WARNING, "IS: %s is incomplete; the fields that arrived are used",
               message_type_name(message.GetType()));
    if (message.GetType() != protocol::SC_INPUT_REPORT)
        KR_LOG(KR_LOG_DEBUG, "IS: %s received and delayed", parsed->GetTypeName().c_str());
    std::lock_guard<std::mutex> lock(queue_lock_);
    delayed_.emplace_back([this, handler, parsed] { (this->*handler)(*parsed); });
}

void InputService::ProcessMessage(const protocol::sc::ClipboardData& data)
{
    KR_LOG(KR_LOG_DEBUG, "IS: SC_SEND_CLIPBOARD_DATA, %s processed, id = %d", data.GetTypeName().c_str(),
           static_cast<int>(data.id()));
    if (!clipboard_.isNewIncoming(data.id()))
        return;
    // A text the user's clipboard does not get whole is not acknowledged: the server keeps it
    // as not delivered.
    if (data.content().size() > clipboard_info::kMaxIncomingBytes) {
        KR_LOG(KR_LOG_WARNING, "IS: clipboard text of %zu bytes is longer than %zu and was not taken",
               data.content().size(), clipboard_info::kMaxIncomingBytes);
        return;
    }
    if (!host_.setHostClipboard(data.content())) {
        KR_LOG(KR_LOG_WARNING, "IS: clipboard text %u could not be queued and was not acknowledged",
               static_cast<unsigned>(data.id()));
        return;
    }
    // Recorded before the report is sent, since send_input_report reads the id from here. The
    // early returns above leave it unchanged.
    clipboard_.setLastReceivedId(data.id());
    send_input_report();
}

void InputService::processStatistics(const protocol::InputStats& stats)
{
    KR_LOG(KR_LOG_DEBUG, "IS: SC_INPUT_STREAM_STATS, %s processed", stats.GetTypeName().c_str());
    host_.updateInputStreamStatistics(stats);
}

void InputService::processReport(const protocol::sc::InputReport& report)
{
    // The transmitter needs no null test: this runs only from the queue, which step empties after
    // usable() has confirmed it.
    transmitter_->setAcknowledgedEventId(report.last_event_id());
    clipboard_.set_last_confirmed_id(report.last_clipboard_id());
}
