#pragma once
// What the player's links (connections), the control session and the protocol dispatchers ask
// of the Player, and nothing more. The Player implements it; a test hands in a recording host
// instead, so that a link or a dispatcher runs without a Player.
//
// Threading: pool(), notify() and raiseBehaviorException() may be called from any thread (the
// latter posts an ErrorMessage when called off the player thread); settings() is read-only and
// any thread may read through it. Everything else runs on the player thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/behavior_exception.h"
#include "player/link_id.h"
#include "player/player_error.h"
#include "player/settings_view.h"
#include "thread_messaging/thread_message.h"
#include "ui/notify_icon_type.h"

namespace google::protobuf {
class Message;
}

class AbstractPlayerGUI;
class GameControllerHost;
class PlayerUrlAndLanguageSettings;

class SessionHost {
public:
    virtual ~SessionHost() = default;

    // Any thread: the message pool through which the links' and the workers' news reach the
    // player thread.
    virtual ThreadMessagePool& pool() = 0;
    // Any thread: posts PLAYERMSG_NOTIFY with the text and the icon.
    virtual void notify(const std::string& text, NotifyIconType icon) = 0;
    // Critical: the finalization state with the exception's fields; else the error screen.
    virtual void raiseBehaviorException(const BehaviorException& exception, bool critical) = 0;
    // A control link failed: reported unless a failure is already on screen or the session says
    // the link no longer matters.
    virtual void onConnectionError(LinkId link, const std::string& text, PlayerError code, bool critical) = 0;
    // M_CLIENT_BEFORE_CLOSE_CONFIRMATION: the session ends normally.
    virtual void onClientBeforeCloseConfirmation() = 0;
    // Closes one control link, saying goodbye first when it is open: the game server's
    // acceptance ends the manager link, the game controller's the game server's.
    virtual void disconnectLink(LinkId link) = 0;
    // M_RECONNECT: the session opens again at the manager.
    virtual void reconnectManager(const std::string& host, uint16_t port, const std::string& token) = 0;

    // Null before the first step has built the GUI.
    virtual AbstractPlayerGUI* gui() const = 0;
    virtual PlayerUrlAndLanguageSettings& urlSettings() = 0;
    virtual const SettingsView& settings() const = 0;
    // The control links' keep-alive period in seconds; the setting's 0 is read as 6.
    virtual int getKeepAliveTimeout() const = 0;

    // What the manager's version dialogue reads and leaves behind.
    virtual const std::string& softwareId() const = 0;
    virtual int32_t buildNumber() const = 0;
    virtual void setVersionSuffix(const std::string& suffix) = 0;
    // The capability names the manager sent, replacing the earlier ones.
    virtual void setManagerCapabilities(std::vector<std::string> names) = 0;
    // Kept for the state that shows the message's contents.
    virtual void setLastServerMessage(std::shared_ptr<const google::protobuf::Message> message) = 0;

    // What the game controller's messages ask for beyond this interface (the streams, the
    // countdown, the states they lead to). Any thread: the object lives as long as the host;
    // game_controller_host.h says which of its calls run where.
    virtual GameControllerHost& gameController() = 0;
};
