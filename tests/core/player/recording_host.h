#pragma once
// A SessionHost without a Player, for testing a link or a dispatcher alone: it records every
// call as a typed HostCall and keeps a real message pool, which a test drains to see what was
// posted. It is its own GameControllerHost, recording those calls the same way. A ProtocolLink
// that records what a dispatcher sends instead of sending it.
//
// Threading: every call is recorded under a lock (the reconnect thread and the calls a
// SessionHost allows on any thread come from other threads); the rest run on the test's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "network.server-client.pb.h"
#include "player/dispatchers/game_controller_host.h"
#include "player/dispatchers/protocol_link.h"
#include "player/player_url_and_language_settings.h"
#include "player/session_host.h"
#include "protocol/message_writer.h"

struct HostCall {
    enum class Kind {
        Notify,
        RaiseBehaviorException,
        ConnectionError,
        CloseConfirmation,
        ReconnectManager,
        DisconnectLink,
        VersionSuffix,
        ManagerCapabilities,
        LastServerMessage,
        // GameControllerHost
        DisconnectServices,
        ShowClosing,
        TimerEnabled,
        TimeLeft,
        ShowRemainingTime,
        NavigateToUrl,
        RatingDone,
        ReconnectStreams,
        ServiceNotice,
        ReconnectInput,
    };

    HostCall(Kind kind, std::string text = {}, int32_t code = 0, bool critical = false, std::string detail = {})
        : kind(kind), text(std::move(text)), code(code), critical(critical), detail(std::move(detail))
    {
    }

    Kind kind;
    std::string text;  // the notice, the exception's title, the error text, the suffix, the host
    int32_t code;      // the PlayerError, the notice's icon or the port
    bool critical;
    std::string detail;  // the exception's text, the link's name, the joined capability names

    bool operator==(const HostCall& other) const
    {
        return kind == other.kind && text == other.text && code == other.code && critical == other.critical &&
               detail == other.detail;
    }
};

inline void PrintTo(const HostCall& call, std::ostream* out)
{
    *out << "{kind " << static_cast<int>(call.kind) << ", \"" << call.text << "\", " << call.code << ", "
         << call.critical << ", \"" << call.detail << "\"}";
}

class RecordingHost : public SessionHost, public GameControllerHost {
public:
    explicit RecordingHost(const SettingsView& settings = environmentSettings())
        : settings_(settings), url_settings_(settings)
    {
    }

    ThreadMessagePool& pool() override { return pool_; }
    void notify(const std::string& text, NotifyIconType icon) override
    {
        record({HostCall::Kind::Notify, text, static_cast<int32_t>(icon)});
    }
    void raiseBehaviorException(const BehaviorException& exception, bool critical) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            raised_descriptions_.push_back(exception.what());
        }
        record({HostCall::Kind::RaiseBehaviorException, exception.title(), exception.code(), critical,
                exception.text()});
    }
    void onConnectionError(LinkId link, const std::string& text, PlayerError code, bool critical) override
    {
        record({HostCall::Kind::ConnectionError, text, code, critical, linkIdName(link)});
    }
    void onClientBeforeCloseConfirmation() override { record({HostCall::Kind::CloseConfirmation}); }
    void disconnectLink(LinkId link) override { record({HostCall::Kind::DisconnectLink, linkIdName(link)}); }
    void reconnectManager(const std::string& host, uint16_t port, const std::string&) override
    {
        record({HostCall::Kind::ReconnectManager, host, port});
    }

    AbstractPlayerGUI* gui() const override { return nullptr; }
    PlayerUrlAndLanguageSettings& urlSettings() override { return url_settings_; }
    const SettingsView& settings() const override { return settings_; }
    int getKeepAliveTimeout() const override
    {
        return settings_.integerMapped(KR_ENV_PLAYER_KEEP_ALIVE_TIMEOUT_IN_SEC, 0, 6);
    }

    const std::string& softwareId() const override { return software_id_; }
    int32_t buildNumber() const override { return build_number_; }
    void setVersionSuffix(const std::string& suffix) override { record({HostCall::Kind::VersionSuffix, suffix}); }
    void setManagerCapabilities(std::vector<std::string> names) override
    {
        std::string joined;
        for (const std::string& name : names)
            joined += (joined.empty() ? "" : ",") + name;
        record({HostCall::Kind::ManagerCapabilities, {}, 0, false, joined});
    }
    void setLastServerMessage(std::shared_ptr<const google::protobuf::Message> message) override
    {
        record({HostCall::Kind::LastServerMessage, message ? message->GetTypeName() : ""});
    }

    GameControllerHost& gameController() override { return *this; }

    // GameControllerHost: code carries the flag or the number, text the address or the host.
    void disconnectServices(bool full) override { record({HostCall::Kind::DisconnectServices, {}, full}); }
    void showClosing() override { record({HostCall::Kind::ShowClosing}); }
    void setTimerEnabled(bool enabled) override { record({HostCall::Kind::TimerEnabled, {}, enabled}); }
    void setTimeLeft(int32_t seconds) override
    {
        shown_seconds_ = seconds;
        record({HostCall::Kind::TimeLeft, {}, seconds});
    }
    int32_t remainingTimeShown() const override { return shown_seconds_; }
    void setShowRemainingTime(bool show) override { record({HostCall::Kind::ShowRemainingTime, {}, show}); }
    void navigateToUrl(const std::string& url) override { record({HostCall::Kind::NavigateToUrl, url}); }
    bool isRunDemo() const override { return run_demo_; }
    void showRatingDone() override { record({HostCall::Kind::RatingDone}); }
    void reconnectStreams(const jx::network::protocol::sc::Play& play) override
    {
        record({HostCall::Kind::ReconnectStreams, {}, play.control_port(), false, std::to_string(play.video_port())});
    }
    void showServiceNotice(uint32_t message_type, std::shared_ptr<const google::protobuf::Message> message) override
    {
        record({HostCall::Kind::ServiceNotice, message ? message->GetTypeName() : "",
                static_cast<int32_t>(message_type)});
    }
    std::string gameServerHost() const override { return "gs.example"; }
    void reconnectInputService(const std::string& host, uint16_t port, int32_t token) override
    {
        if (on_reconnect_input)
            on_reconnect_input(port);
        record({HostCall::Kind::ReconnectInput, host, port, false, std::to_string(token)});
    }

    std::vector<HostCall> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // The descriptions (what()) of the exceptions raised so far, in order.
    std::vector<std::string> raisedDescriptions() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return raised_descriptions_;
    }
    // The ids of the messages posted since the last drain, in order; the messages are destroyed.
    std::vector<uint32_t> drainPosted()
    {
        std::vector<uint32_t> ids;
        for (ThreadMessageLockedIterator message(pool_); message.valid(); message.next())
            ids.push_back(message.current()->type());
        return ids;
    }

    std::string software_id_ = "windows-desktop";
    int32_t build_number_ = 59851;
    bool run_demo_ = false;
    int32_t shown_seconds_ = 0;
    // Runs on the reconnect thread before the call is recorded (a test holds a reconnect there).
    std::function<void(uint16_t port)> on_reconnect_input;

private:
    void record(HostCall call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }

    const SettingsView& settings_;
    PlayerUrlAndLanguageSettings url_settings_;
    ThreadMessagePool pool_{2048};
    mutable std::mutex mutex_;
    std::vector<HostCall> calls_;
    std::vector<std::string> raised_descriptions_;
};

// Records what a dispatcher sends: the type, the serialised body and whether it was quiet.
class RecordingLink : public ProtocolLink {
public:
    struct Sent {
        int type;
        std::string body;
        bool quiet;
    };

    void Send(int type, const google::protobuf::MessageLite* message, bool quiet) override
    {
        std::vector<uint8_t> body;
        if (message)
            append_message_body(*message, body);
        std::lock_guard<std::mutex> lock(mutex_);
        sent.push_back({type, std::string(body.begin(), body.end()), quiet});
    }

    // Any thread: a copy of what was sent so far (a dispatcher's worker threads send too).
    std::vector<Sent> sent_copy() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent;
    }

    std::vector<Sent> sent;

private:
    mutable std::mutex mutex_;
};
