/*
 * Drives a PlayerContainer between two ends that can be read back: a fake window that lists the
 * calls made to it, and the message pool from which the player thread would take its messages.
 * User interface events go in through methods such as onClick and come out of the pool. Requests
 * of the player thread go the other way: they are posted to the window as commands and carried out
 * when onCommand is given them. No player thread runs here, so the tests play both sides in turn.
 */
#include "player_container.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "log_capture.h"
#include "message_texts.h"
#include "shell_fakes.h"
#include "shell_messages.h"

namespace {

// What reached the player thread's pool, as "type" or "type x y" or "type text".
std::vector<std::string> Drain(ThreadMessagePool& pool)
{
    std::vector<std::string> messages;
    for (ThreadMessageIterator message(pool); message.valid(); message.next()) {
        // The tests compare these numbers: 0 activate, 1 deactivate, 2 mouse activate, 3 stop, 4
        // clipboard, 5 change locale. Renumbering a message type therefore breaks the expected
        // lists.
        std::string line = std::to_string(message.current()->type());
        // The payload sits in the derived types, so the type number has to be checked before each
        // cast.
        if (message.current()->type() == DESKTOP_MSG_MOUSE_ACTIVATE) {
            const auto* click = static_cast<const MouseActivateMessage*>(message.current());
            line += " " + std::to_string(click->x) + " " + std::to_string(click->y);
        } else if (message.current()->type() == DESKTOP_MSG_CHANGE_LOCALE) {
            line += std::string(" ") + static_cast<const ChangeLocaleMessage*>(message.current())->text;
        }
        messages.push_back(line);
    }
    return messages;
}

class PlayerContainerTest : public ::testing::Test {
protected:
    RecordingContainerWindow window;
    ThreadMessagePool pool{1024};
    // Declared last because it is built from the window and the pool, which must exist before it
    // and outlive it.
    PlayerContainer container{window, pool};
};

TEST_F(PlayerContainerTest, StartReleasesThePlayerAndActivatesItWhenTheWindowHasTheFocus)
{
    window.clipboard = "host text";
    container.start(false, true);
    // Release, locale, clipboard, then activation: the player is told of the layout and the
    // clipboard before it is made active.
    EXPECT_EQ(Drain(pool), (std::vector<std::string>{"1", "5 en-US", "4", "0"}));
    EXPECT_FALSE(container.cursorVisible());
    EXPECT_EQ(window.calls, (std::vector<std::string>{"invalidate", "front", "capture"}));
    EXPECT_EQ(container.clipboardText(), "host text");
}

// The window system may tell of the focus only after start-up: the start's activation then
// waits for the first focus gain, and happens once.
TEST(PlayerContainerFocus, TheFirstFocusGainActivatesWhenTheStartHadNoFocus)
{
    enum Event { kGain, kLoss };
    const struct {
        const char* name;
        bool several_instances;
        bool focus_at_start;
        std::vector<Event> events;
        size_t activations;
    } cases[] = {
        {"focus at start", false, true, {kGain}, 1},
        {"no focus at start, then a gain", false, false, {kGain}, 1},
        {"no focus at start, then gains and losses", false, false, {kGain, kLoss, kGain, kGain}, 1},
        {"no focus at start, nor since", false, false, {kLoss}, 0},
        {"several instances", true, false, {kGain}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingContainerWindow window;
        ThreadMessagePool pool{1024};
        // A fresh container for each case, since it remembers whether the start's activation is
        // still due.
        PlayerContainer container{window, pool};
        container.start(c.several_instances, c.focus_at_start);
        for (const Event event : c.events) {
            if (event == kGain)
                container.onFocusGained();
            else
                container.onFocusLost();
        }
        const std::vector<std::string> messages = Drain(pool);
        // Just the exact line "0" counts, so locale and clipboard messages sent along with an
        // activation do not disturb the number.
        EXPECT_EQ(static_cast<size_t>(std::count(messages.begin(), messages.end(), "0")), c.activations);
    }
}

TEST_F(PlayerContainerTest, SeveralInstancesStartWithoutReleaseOrActivation)
{
    container.start(true, true);
    EXPECT_TRUE(Drain(pool).empty());
    EXPECT_TRUE(container.cursorVisible());
}

TEST_F(PlayerContainerTest, AClickActivatesOnlyAnInactivePlayerWithItsPosition)
{
    container.onClick(12, 34);
    EXPECT_EQ(Drain(pool), (std::vector<std::string>{"5 en-US", "4", "2 12 34"}));
    // The first click left the player active, so the second adds nothing to the pool, not even the
    // locale.
    container.onClick(56, 78);
    EXPECT_TRUE(Drain(pool).empty()) << "a click into the active player is the game's";
}

TEST_F(PlayerContainerTest, FocusLossFromFullScreenReturnsToNormalShowsTheCursorAndReleases)
{
    LogCapture log;
    container.toggleScreenMode();  // activates first, then full screen
    EXPECT_EQ(container.screenMode(), SCREEN_MODE_FULLSCREEN);
    EXPECT_EQ(Drain(pool), (std::vector<std::string>{"5 en-US", "4", "0"}));
    window.calls.clear();

    container.onFocusLost();
    EXPECT_EQ(container.screenMode(), SCREEN_MODE_NORMAL);
    EXPECT_TRUE(container.cursorVisible());
    EXPECT_EQ(window.calls, (std::vector<std::string>{"windowed", "invalidate", "release"}));
    EXPECT_EQ(Drain(pool), (std::vector<std::string>{"1"}));
    log.flush();
    EXPECT_EQ(log.matching("SCREENMODE FULLSCREEN").size(), 1u);
    EXPECT_EQ(log.matching("SCREENMODE NORMAL").size(), 1u);
}

TEST_F(PlayerContainerTest, PlayerThreadRequestsArePostedAndCarriedOutOnTheUiThread)
{
    window.clipboard = "x";
    container.setSessionText("12345");
    container.setClipboardText("from the game");
    container.deactivate();
    container.changeScreenMode();
    container.reportContextFailure();
    container.showNotice(MT_DRWEB_ADVICE);
    container.quit();
    EXPECT_EQ(window.posted, (std::vector<int32_t>{CMD_REDRAW, CMD_SET_CLIPBOARD, CMD_DEACTIVATE,
                                                   CMD_CHANGE_SCREEN_MODE, CMD_CONTEXT_FAILURE, CMD_SHOW_NOTICE,
                                                   CMD_QUIT}));
    // The new text can be read at once, before the posted CMD_REDRAW has been carried out.
    EXPECT_EQ(container.sessionText(), "12345");

    LoadMessageTexts("en");
    window.calls.clear();
    bool quit = false;
    // onCommand stands left of the ||, so it still runs after quit has turned true; the other way
    // round, the commands after CMD_QUIT would be skipped.
    for (size_t i = 0; i < window.posted.size(); ++i)
        quit = container.onCommand(window.posted[i], window.arguments[i]) || quit;
    EXPECT_TRUE(quit);
    // CMD_DEACTIVATE leaves no line because the player was never activated. The screen mode change
    // activates it first, hence front and capture before fullscreen. CMD_QUIT shows in the return
    // value instead.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"invalidate", "setClipboard from the game", "front", "capture", "fullscreen",
                                        "invalidate", "message Error: Failed to create DirectX context.",
                                        "notice Korvane: " + GetMessageText(MT_DRWEB_ADVICE)}));
    EXPECT_FALSE(container.onCommand(4242)) << "unknown commands are ignored";
}

TEST_F(PlayerContainerTest, ClosingTheWindowAsksThePlayerThreadToStop)
{
    container.onClose();
    EXPECT_EQ(Drain(pool), (std::vector<std::string>{"3"}));
}

TEST_F(PlayerContainerTest, ALayoutChangePostsTheLocaleEveryTimeButNothingWithoutOne)
{
    window.locale = "ru-RU";
    container.onKeyboardLayoutChanged();
    // The same locale is posted again: the container does not hold it back for being equal to the
    // last one.
    container.onKeyboardLayoutChanged();
    window.locale = "";
    container.onKeyboardLayoutChanged();
    EXPECT_EQ(Drain(pool), (std::vector<std::string>{"5 ru-RU", "5 ru-RU"}));
}

}  // namespace
