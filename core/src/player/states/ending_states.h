#pragma once
// The two states every end of a session passes through. PlayerStateFinalization (7) closes what
// is open and decides between the end of the state machine (a normal end, the game's exit) and
// the error screen; PlayerStateError (8) shows the screen for a PlayerError code and carries
// out the user's choice: quit, retry, a web page, a support mail, a subscription.
//
// Threading: the player thread, like every state.

#include <cstdint>
#include <memory>
#include <string>

#include "player/states/abstract_player_state.h"
#include "ui/text_block.h"

namespace google::protobuf {
class Message;
}

// What the ending states ask of the session start beyond StateHost: the restart and the
// launch mode. The program's components implement it where the session start is known, and
// hand it to the states they create. Player thread.
class SessionEndingHost {
public:
    virtual ~SessionEndingHost() = default;

    // Everything is closed and the session starts again at the manager.
    virtual void restartFromManager() = 0;
    // The demo launch, whose end opens the demo page.
    virtual bool isRunDemo() const = 0;
};

// How the error screen looks for a code: the title rule, the icon, the buttons and the
// analytics category it is counted under.
struct ErrorScreenLook {
    enum class Title {
        GivenElseKey,  // the given title, else the language text `title_key`
        GivenOnly,     // the given title; none when it is empty
        GivenAlways,   // the given title, an empty line when it is empty
        KeyOnly,       // the language text `title_key`, whatever was given
        None,          // an unknown code: no title
    };
    enum class Screen {
        Buttons,       // `button_set` with the title and text blocks
        DemoEnd,       // the run-demo modal, the server's notice or the demo-end buttons
        PartOfDayEnd,  // the server's part-of-day notice as a modal
        Nothing,       // the game's exit, which ends the session instead
        Unhandled,     // an unknown code: `button_set` 0, logged as unhandled
    };
    Title title;
    int32_t title_key;  // a GUIText index, where the rule uses one
    int32_t icon;
    Screen screen;
    int32_t button_set;
    int32_t ga_category;
};
ErrorScreenLook errorScreenLook(int32_t code);

class PlayerStateFinalization : public AbstractPlayerState {
public:
    PlayerStateFinalization(StateHost* host, SessionEndingHost& ending, std::string title, int32_t code,
                            std::string text, uint32_t message_type,
                            std::shared_ptr<const google::protobuf::Message> server_message);

    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    PlayerStateId id() const override { return PlayerStateIdFinalization; }

private:
    SessionEndingHost& mEnding;
    int32_t mCode;
    std::string mTitle;
    std::string mText;
    uint32_t mMessageType;
    std::shared_ptr<const google::protobuf::Message> mServerMessage;
};

class PlayerStateError : public AbstractPlayerState {
public:
    PlayerStateError(StateHost* host, SessionEndingHost& ending, std::string title, int32_t code, std::string text,
                     uint32_t message_type, std::shared_ptr<const google::protobuf::Message> server_message);

    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    void processCommand(int32_t command) override;
    PlayerStateId id() const override { return PlayerStateIdError; }

private:
    enum class Font { Title, Text, Small };

    TextSpan span(const std::string& text, Font font, int command = -1) const;
    bool isCisRegionUser() const;
    std::string guiText(int32_t index) const;
    void appendSupportText();
    // The screens that are not a plain button set.
    void showServerDemoEnd(kr_context* context);
    void showRunDemoEnd(kr_context* context);
    void showPartOfDayEnd(kr_context* context);
    void quit(int32_t action);
    void navigate(const std::string& url, int32_t action);

    SessionEndingHost& mEnding;
    TextBlock mTextBlock{TextBlock::kCentre};
    int32_t mCode;
    std::string mTitle;
    std::string mText;
    uint32_t mMessageType;
    std::shared_ptr<const google::protobuf::Message> mServerMessage;
    std::string mImage;
    bool mServerNoticeShown = false;
};
