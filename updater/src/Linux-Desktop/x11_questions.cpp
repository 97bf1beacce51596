/*
 * Shows a question as an X dialog and runs its own event loop until the user answers. Each
 * question opens its own session, which closes when ask returns, so nothing stays on the display
 * between questions. If the font, the connection or the window is not to be had, ask reports
 * unavailable and the public methods pass the same question to the terminal.
 */
#include "x11_questions.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <optional>

#include "question_picture.h"
#include "updater_picture.h"
#include "updater_texts.h"
#include "x11_session.h"

namespace {

// Only bounds how long a redraw waits; the question itself waits for the user.
constexpr int kEventWaitMilliseconds = 200;

}  // namespace

X11Questions::Answer X11Questions::ask(NativeWindowHandle owner, const std::string& caption,
                                       const std::string& message)
{
    const std::unique_ptr<TextRenderer> text = TextRenderer::create(kStatusFontFamily, kStatusFontPixels);
    X11Session session(display_name_);
    if (!text || !session.ok())
        return Answer::unavailable;
    // The layout comes before the window because it determines the window's size; its button boxes
    // later serve for the click test.
    const QuestionLayout layout = layout_question(*text, message, get_text(UPDATER_TEXT_RETRY), get_text(UPDATER_TEXT_CANCEL));
    if (!session.create(caption, layout.width, layout.height, ExposureMask | KeyPressMask | ButtonPressMask, owner))
        return Answer::unavailable;
    const RgbaImage picture = draw_question(layout, *text);

    std::optional<Answer> answer;
    while (!answer) {
        // All pending events are handled even after an answer, so a later answer in the same batch
        // replaces an earlier one.
        session.for_each_event([&](const XEvent& event) {
            // Count is the number of expose events still to follow; drawing at 0 paints once per
            // series.
            if (event.type == Expose && event.xexpose.count == 0) {
                session.show(picture);
            } else if (event.type == KeyPress) {
                // XLookupKeysym takes a pointer to a non-const event, hence the copy. Index 0
                // ignores Shift and other modifiers.
                XKeyEvent key = event.xkey;
                const KeySym symbol = XLookupKeysym(&key, 0);
                if (symbol == XK_Escape)
                    answer = Answer::cancel;
                else if (symbol == XK_Return || symbol == XK_KP_Enter)
                    answer = Answer::retry;
            } else if (event.type == ButtonPress && event.xbutton.button == Button1) {
                if (layout.retry.contains(event.xbutton.x, event.xbutton.y))
                    answer = Answer::retry;
                else if (layout.cancel.contains(event.xbutton.x, event.xbutton.y))
                    answer = Answer::cancel;
            } else if (session.is_close_request(event)) {
                answer = Answer::cancel;
            }
        });
        // Tested before the answer is used: with the connection gone, the question is asked again
        // on the terminal.
        if (session.connection_lost())
            return Answer::unavailable;
        // Waits on the display's socket alone (-1: no second descriptor), and only after the queue
        // has been drained, since events already read by Xlib would not wake the poll.
        if (!answer)
            session.wait(-1, kEventWaitMilliseconds);
    }
    return *answer;
}

bool X11Questions::ask_close_client(NativeWindowHandle owner)
{
    const Answer answer = ask(owner, get_text(UPDATER_TEXT_CLOSE_CAPTION), get_text(UPDATER_TEXT_CLOSE_CLIENT));
    // Unavailable has to be sorted out first: here it would otherwise pass for a refusal, and in
    // ask_retry for a Retry.
    return answer == Answer::unavailable ? fallback_.ask_close_client(owner) : answer == Answer::retry;
}

bool X11Questions::ask_retry(NativeWindowHandle owner, const std::string& failure)
{
    const Answer answer = ask(owner, get_text(UPDATER_TEXT_RETRY_CAPTION), retry_question_message(failure));
    return answer == Answer::unavailable ? fallback_.ask_retry(owner, failure) : answer != Answer::cancel;
}
