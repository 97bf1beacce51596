/*
 * Ends a session and, when it ended with an error, shows the matching error screen.
 * PlayerStateFinalization disconnects the services, then either hands its title, code, text and
 * server message to PlayerStateError or ends the state machine. PlayerStateError looks its code up
 * in errorScreenLook, builds a modal from the result and waits for button commands. Those commands
 * open pages, restart from the manager or end the state machine. The error code drives the whole
 * path: it selects title, icon, buttons, support lines and analytics category.
 */
#include "player/states/ending_states.h"

#include <google/protobuf/message.h>

#include <initializer_list>
#include <utility>

#include "ga/ga_events.h"
#include "logger/logger.h"
#include "network.manager-client.pb.h"
#include "network.pb.h"
#include "network.server-client.pb.h"
#include "player/behavior_exception.h"
#include "player/experiments/hotkey_change_subscription.h"
#include "player/player_gui.h"
#include "player/player_error.h"
#include "player/player_url_and_language_settings.h"
#include "player/state_host.h"
#include "common/web_url.h"
#include "ui/gui_texts.h"
#include "ui/player_gui.h"

namespace protocol = jx::network::protocol;

namespace {

using Look = ErrorScreenLook;

// The look table and the GUI's text lookup both work with plain integers. Looks that take no text
// from the language table carry 0 as their key, and activate does not read it for them.
constexpr int32_t key(GUIText text) { return static_cast<int32_t>(text); }

// The GUI's command ids of the error screen's buttons and its support link.
enum ErrorCommand : int32_t {
    kCommandCancel = 0,
    kCommandOk = 1,
    kCommandNo = 3,
    kCommandRetry = 4,
    kCommandSupportMail = 5,
    kCommandSupportSite = 6,
    kCommandFaq = 7,
    kCommandExit = 10,
    kCommandBuy = 11,
    kCommandSupportPage = 12,
    kCommandSelectPayment = 15,
    kCommandChangeSubscription = 16,
    kCommandPlayDemo = 17,
};

// Counted in bytes of the std::string, after the session text has been filled in: a line of 300
// bytes is cut to 255.
constexpr size_t kSessionLineLimit = 255;
constexpr int32_t kDemoEndIcon = 4;
constexpr int32_t kPartOfDayIcon = 1;
// The two server-notice sets go with different caption lists: set 10 gets two captions (exit,
// subscribe), set 9 gets three (exit, price, subscribe). Change a set and the list in
// showServerDemoEnd together.
constexpr int32_t kServerNoticeButtonsCis = 10;
constexpr int32_t kServerNoticeButtons = 9;
constexpr int32_t kDemoEndButtons = 8;

bool is_one_of(int32_t code, std::initializer_list<int32_t> codes)
{
    for (int32_t c : codes)
        if (c == code)
            return true;
    return false;
}

// The language table's texts hold "%s" where a value goes; they are filled in order without
// printf, since a value (the error text, the session text) may itself hold a '%'.
std::string fill(std::string pattern, std::initializer_list<std::string> values)
{
    // Surplus values are dropped once no placeholder is left, and surplus placeholders stay in the
    // text as "%s".
    size_t from = 0;
    for (const std::string& value : values) {
        const size_t at = pattern.find("%s", from);
        if (at == std::string::npos)
            break;
        pattern.replace(at, 2, value);
        // The search resumes behind the inserted value, so a "%s" inside a value is not filled.
        // With the pattern "a %s b %s" and the values "50%s" and "x", the first goes in at 2, the
        // search resumes at 6, and the result is "a 50%s b x".
        from = at + value.size();
    }
    return pattern;
}

// Maps a player error to its analytics category. Codes without a case of their own, such as
// PlayerErrorConnectionLost or PlayerErrorNeedUpdate, are reported as an internal error.
int32_t ga_category(int32_t code)
{
    switch (code) {
    case PlayerErrorDemoGamePlayEnd: return GAEC_MESSAGE_BUY_SUBSCRIPTION;
    case PlayerErrorDemoPlayEnd: return GAEC_MESSAGE_END_TRIAL;
    case PlayerErrorSessionTimeout: return GAEC_MESSAGE_INACTIVE_TIMEOUT;
    case PlayerErrorNotServers: return GAEC_ERROR_ALL_SERVERS_BUSY;
    case PlayerErrorBadAuthorization: return GAEC_ERROR_AUTH;
    case PlayerErrorCrashGame: return GAEC_ERROR_CRASH_GAME;
    case PlayerErrorDuplicateClient: return GAEC_ERROR_CANNOT_CHANGE_PLAYER;
    case PlayerErrorUndefinedSoftwareID: return GAEC_ERROR_UNKNOWN_CLIENT_SOFTWARE;
    case PlayerErrorServiceLevelUp: return GAEC_ERROR_SERVICE_UPDATE;
    case PlayerErrorProfile: return GAEC_ERROR_PROFILES_ERROR;
    case PlayerErrorRemoteHostNotResponding: return GAEC_ERROR_PLAYER_REMOTE_HOST_NOT_RESPONDING;
    case PlayerErrorInitDirectX: return GAEC_ERROR_INIT_DIRECTX;
    case PlayerErrorFirewall: return GAEC_ERROR_FIREWALL;
    case PlayerErrorCannotUpdate: return GAEC_ERROR_CANNOT_UPDATE;
    case PlayerErrorGameNotFound: return GAEC_ERROR_GAME_NOT_FOUND;
    case PlayerErrorGameTimeSubscription: return GAEC_ERROR_GAME_TIME_SUBSCRIPTION_ERROR;
    case PlayerErrorSubscriptionLimitExpired: return GAEC_SHOW_LIMIT_ERROR_NO_MONEY;
    case PlayerErrorSubscriptionPartOfDayExpired: return GAEC_SHOW_SUBSCRIPTION_PART_OF_DAY_EXPIRED;
    case PlayerErrorUdpIsNotAllowed: return GAEC_UDP_IS_NOT_ALLOWED;
    default: return GAEC_ERROR_INTERNAL;
    }
}

// The buttons of the codes the title table does not name; -1 for an unhandled code.
int32_t untitled_button_set(int32_t code)
{
    // 0 is a real button set here, so callers must test for a negative result and not for zero.
    return is_one_of(code, {PlayerErrorCannotUpdate, PlayerErrorVipServiceNotAvailable}) ? 0 : -1;
}

// The part-of-day notice comes from the game controller (sc) or the manager (mc); both carry the
// same fields.
template <class Notice>
const Notice* as_notice(const google::protobuf::Message* message)
{
    // Gives null both for a null message and for a message of another type, so callers can probe
    // one type after the other without checking the pointer first.
    return dynamic_cast<const Notice*>(message);
}

}  // namespace

// Pure lookup from error code to screen: it touches no state and shows nothing. A new error code
// needs a case here, otherwise it ends in the default branch, and one in ga_category if it should
// not count as internal.
ErrorScreenLook errorScreenLook(int32_t code)
{
    const int32_t category = ga_category(code);
    // Covers the ordinary modal with a numbered button set. The last two arguments are the icon
    // and then the set: PlayerErrorConnectionLost with 3, 2 shows icon 3 and button set 2.
    auto buttons = [category](Look::Title title, int32_t title_key, int32_t icon, int32_t set) {
        return Look{title, title_key, icon, Look::Screen::Buttons, set, category};
    };
    const Look::Title given_else = Look::Title::GivenElseKey;
    const Look::Title given_only = Look::Title::GivenOnly;
    switch (code) {
    case PlayerErrorInternal: return buttons(given_else, key(GUIText::ERRHEADER_UNKNOWN), 1, 4);
    case PlayerErrorConnectionLost:
    case PlayerErrorRemoteHostNotResponding:
    case PlayerErrorFirewall:
    case PlayerErrorLowBandwidth: return buttons(given_else, key(GUIText::ERRHEADER_NETWORK), 3, 2);
    case PlayerErrorGameNotFound: return buttons(given_else, key(GUIText::ERRHEADER_SERVER), 1, 4);
    case PlayerErrorRestApiNotResponding:
    case PlayerErrorRestApiError:
    case PlayerErrorBadAuthorization:
    case PlayerErrorUndefinedSoftwareID: return buttons(given_else, key(GUIText::ERRHEADER_SERVER), 1, 0);
    case PlayerErrorDuplicateClient:
    case PlayerErrorTooFrequentConnection: return buttons(given_only, 0, 2, 2);
    case PlayerErrorSessionTimeout: return buttons(Look::Title::KeyOnly, key(GUIText::ERRHEADER_GAME), 3, 2);
    case PlayerErrorNeedUpdate: return buttons(given_else, key(GUIText::ERRHEADER_UPDATE), 5, 0);
    case PlayerErrorDemoPlayEnd:
        // Uses its own screen kind because activate has three variants of the demo end to choose
        // from. PlayerErrorDemoGamePlayEnd has the same icon and button set but goes straight to
        // the ordinary modal.
        return {Look::Title::GivenElseKey, key(GUIText::ERRHEADER_DEMOEND), kDemoEndIcon, Look::Screen::DemoEnd,
                kDemoEndButtons, category};
    case PlayerErrorProfile: return buttons(given_else, key(GUIText::ERRHEADER_SERVER), 3, 4);
    case PlayerErrorServiceNotAvailable: return buttons(given_else, key(GUIText::ERRHEADER_SERVER), 3, 2);
    case PlayerErrorServiceLevelUp: return buttons(given_only, 0, 5, 2);
    case PlayerErrorNeedUpdateGame: return buttons(given_only, 0, 5, 0);
    case PlayerErrorCrashGame: return buttons(given_else, key(GUIText::ERRHEADER_GAME), 2, 4);
    case PlayerErrorDemoGamePlayEnd: return buttons(given_else, key(GUIText::ERRHEADER_DEMOEND), 4, kDemoEndButtons);
    case PlayerErrorGameTimeSubscription: return buttons(Look::Title::GivenAlways, 0, 4, 0);
    case PlayerErrorSubscriptionLimitExpired: return buttons(Look::Title::GivenAlways, 0, 7, 12);
    case PlayerErrorUdpIsNotAllowed: return buttons(given_else, key(GUIText::ERRHEADER_NETWORK), 1, 0);
    case PlayerErrorNotServers: return buttons(given_only, 0, 3, 3);
    case PlayerErrorCannotOpenSession: return buttons(given_only, 0, 3, 2);
    case PlayerErrorExitGame: return {Look::Title::None, 0, 1, Look::Screen::Nothing, 0, category};
    // No title key and no button set, since showPartOfDayEnd takes both title and captions from
    // the server's notice.
    case PlayerErrorSubscriptionPartOfDayExpired:
        return {Look::Title::None, 0, kPartOfDayIcon, Look::Screen::PartOfDayEnd, 0, category};
    default: {
        // A negative set marks the code as unhandled, but the look still carries set 0, so the
        // user gets a modal with buttons. PlayerErrorCannotUpdate gets set 0 too, without counting
        // as unhandled.
        const int32_t set = untitled_button_set(code);
        return {Look::Title::None, 0, 1, set < 0 ? Look::Screen::Unhandled : Look::Screen::Buttons, set < 0 ? 0 : set,
                category};
    }
    }
}

// ---- PlayerStateFinalization ----

PlayerStateFinalization::PlayerStateFinalization(StateHost* host, SessionEndingHost& ending, std::string title,
                                                 int32_t code, std::string text, uint32_t message_type,
                                                 std::shared_ptr<const google::protobuf::Message> server_message)
    : AbstractPlayerState(host), mEnding(ending), mCode(code), mTitle(std::move(title)), mText(std::move(text)),
      mMessageType(message_type), mServerMessage(std::move(server_message))
{
}

// Runs the whole ending in one go: it picks the next state itself and waits for no message or
// command.
void PlayerStateFinalization::activate(const PlayerStateContext&)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Player entered state %s[%d - %s] %s", mTitle.c_str(), mCode, playerErrorToString(mCode),
           mText.c_str());
    // Comes before the branch, so the services are disconnected on the error path as well as on
    // the normal end.
    mHost->disconnectServices(true);
    if (mCode != PlayerErrorNone && mCode != PlayerErrorExitGame) {
        // The strings are copied and the server message is shared, so the error state does not
        // depend on this object's lifetime.
        mHost->setNextState(std::make_unique<PlayerStateError>(mHost, mEnding, mTitle, mCode, mText, mMessageType,
                                                               mServerMessage));
        return;
    }
    // Only a player who leaves the game during a run demo is sent to the payment page; an ending
    // with PlayerErrorNone is not.
    if (mCode == PlayerErrorExitGame && mEnding.isRunDemo())
        mHost->navigateToUrl(mHost->urlSettings().shortPaymentUrl());
    // A null next state ends the state machine. The lines below still use mHost, so this call must
    // not destroy the current state at once.
    mHost->setNextState(nullptr);
    // The loader, not the progress bar: the bar only rises, so after a session it cannot show 0.
    if (AbstractPlayerGUI* gui = mHost->gui())
        gui->showLoader(0, gui->text(key(GUIText::PROG_GOODBYE)));
    mHost->setGACategory(GAEC_NONE);
}

void PlayerStateFinalization::deactivate(const PlayerStateContext&) { KR_LOG(KR_LOG_DEBUG, "Player leaved state"); }

// ---- PlayerStateError ----

PlayerStateError::PlayerStateError(StateHost* host, SessionEndingHost& ending, std::string title, int32_t code,
                                   std::string text, uint32_t message_type,
                                   std::shared_ptr<const google::protobuf::Message> server_message)
    : AbstractPlayerState(host), mEnding(ending), mCode(code), mTitle(std::move(title)), mText(std::move(text)),
      mMessageType(message_type), mServerMessage(std::move(server_message))
{
    // Without a server message the text is complete at construction. With one the block starts
    // empty, and showServerDemoEnd fills it from the notice, which keeps the two texts from being
    // joined.
    if (!mServerMessage) {
        mTextBlock.add(span(mText, Font::Text));
        appendSupportText();
    }
}

// Builds one piece of styled text. Without a GUI or a widget root the font stays null. A command
// of 0 or more makes the fourth argument 1 and is passed along, as for the support mail link with
// command 5.
TextSpan PlayerStateError::span(const std::string& text, Font font, int command) const
{
    kr_font* face = nullptr;
    AbstractPlayerGUI* gui = mHost->gui();
    if (PlayerGUI* root = gui ? gui->widgetRoot() : nullptr) {
        switch (font) {
        case Font::Title: face = root->fontBlack21(); break;
        case Font::Text: face = root->fontLight16(); break;
        case Font::Small: face = root->fontLight11(); break;
        }
    }
    return TextSpan(text, face, 0xffffffff, command >= 0 ? 1 : 0, command);
}

bool PlayerStateError::isCisRegionUser() const { return mHost->subscriptionExperiment().is_cis_region(); }

// Gives an empty string when the host has no GUI, so texts can be assembled in the constructor
// without checking for one.
std::string PlayerStateError::guiText(int32_t index) const
{
    AbstractPlayerGUI* gui = mHost->gui();
    return gui ? gui->text(index) : std::string();
}

// Adds up to two things to the text block: the support address as a clickable link, and a session
// line. The codes in the first list get neither.
void PlayerStateError::appendSupportText()
{
    if (is_one_of(mCode, {PlayerErrorDuplicateClient, PlayerErrorSessionTimeout, PlayerErrorNeedUpdate,
                          PlayerErrorDemoPlayEnd, PlayerErrorDemoGamePlayEnd, PlayerErrorVipServiceNotAvailable}))
        return;
    const std::string& mail = mHost->urlSettings().supportEmail();
    // The address is left out when the error text already contains it, so that it does not appear
    // twice. An empty address counts as contained and adds no link.
    if (mText.find(mail) == std::string::npos) {
        mTextBlock.add(span(guiText(key(GUIText::ERROR_SUPPORT)), Font::Text));
        mTextBlock.add(span(mail, Font::Text, kCommandSupportMail));
    }
    // Independent of the address check above: these four codes get the session line even when the
    // text already names the support address.
    if (is_one_of(mCode, {PlayerErrorInternal, PlayerErrorGameNotFound, PlayerErrorProfile, PlayerErrorCrashGame})) {
        std::string line = fill(guiText(key(GUIText::E_SUPPORT_SESSION_STRING)), {mHost->getSessionText()});
        if (line.size() > kSessionLineLimit)
            line.resize(kSessionLineLimit);
        mTextBlock.add(span(line, Font::Text));
    }
}

// Works in two steps: the title rule from the look builds the title, then the screen kind decides
// which modal appears. The part-of-day screen and two of the demo-end variants build their own
// title and ignore this one.
void PlayerStateError::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Player entered state %s[%d - %s] %s", mTitle.c_str(), mCode, playerErrorToString(mCode),
           mText.c_str());
    const ErrorScreenLook look = errorScreenLook(mCode);
    TextBlock title(TextBlock::kCentre);
    switch (look.title) {
    case Look::Title::GivenElseKey:
        title.add(span(mTitle.empty() ? guiText(look.title_key) : mTitle, Font::Title));
        break;
    case Look::Title::GivenOnly:
        if (!mTitle.empty())
            title.add(span(mTitle, Font::Title));
        break;
    // Adds the span even when the given title is empty, unlike GivenOnly, which then leaves the
    // title block without a span.
    case Look::Title::GivenAlways: title.add(span(mTitle, Font::Title)); break;
    case Look::Title::KeyOnly: title.add(span(guiText(look.title_key), Font::Title)); break;
    case Look::Title::None: KR_LOG(KR_LOG_WARNING, "Unhandled error code reached PlayerStateError [%i]", mCode); break;
    }

    switch (look.screen) {
    case Look::Screen::Unhandled:
        KR_LOG(KR_LOG_CRITICAL, "Unhandled error code reached PlayerStateError [%i]", mCode);
        [[fallthrough]];
    case Look::Screen::Buttons:
        mHost->showModalMessage(context.context, title, mTextBlock, look.button_set, look.icon, {}, {});
        break;
    case Look::Screen::Nothing:
        KR_LOG(KR_LOG_DEBUG, "Somehow PlayerErrorExitGame code reached PlayerStateError!");
        break;
    case Look::Screen::PartOfDayEnd: showPartOfDayEnd(context.context); break;
    case Look::Screen::DemoEnd:
        // The run demo takes precedence over a server notice. The notice is used only if the
        // message type and the object's actual class both match; otherwise the generic demo-end
        // modal appears with the text built in the constructor.
        if (mEnding.isRunDemo()) {
            showRunDemoEnd(context.context);
        } else if (mMessageType == protocol::SC_DEMO_PLAY_END &&
                   as_notice<protocol::sc::DemoPlayEnd>(mServerMessage.get())) {
            showServerDemoEnd(context.context);
        } else {
            TextBlock demo_title(TextBlock::kCentre);
            demo_title.add(span(guiText(key(GUIText::ERRHEADER_DEMOEND)), Font::Title));
            mHost->showModalMessage(context.context, demo_title, mTextBlock, kDemoEndButtons, look.icon, {}, {});
        }
        break;
    }
    // Set after the modal is requested and before any button command is handled, so the events
    // sent by quit and navigate follow the category of this error.
    mHost->setGACategory(look.ga_category);
}

void PlayerStateError::showRunDemoEnd(kr_context* context)
{
    KR_LOG(KR_LOG_DEBUG, "PlayerErrorDemoPlayEnd run demo");
    ModalMessage modal;
    modal.icon = kDemoEndIcon;
    modal.title = TextBlock(TextBlock::kCentre);
    modal.title.add(span(guiText(key(GUIText::RUN_DEMO_END_TIME_HEADER)), Font::Title));
    modal.text = TextBlock(TextBlock::kCentre);
    modal.text.add(span(guiText(key(GUIText::RUN_DEMO_END_TIME_MESSAGE)), Font::Text));
    ModalButton play;
    play.command = kCommandPlayDemo;
    play.caption = guiText(key(GUIText::BTN_PLAY));
    modal.buttons.push_back(play);
    mHost->showModal(context, modal);
}

void PlayerStateError::showServerDemoEnd(kr_context* context)
{
    // Dereferenced without a check, so the caller must already have made sure that the message is
    // a DemoPlayEnd, as activate does.
    const auto& notice = *as_notice<protocol::sc::DemoPlayEnd>(mServerMessage.get());
    if (notice.has_image())
        mImage = notice.image();
    const bool cis = isCisRegionUser();
    std::vector<std::string> captions{notice.btn_exit()};
    if (!cis) {
        // The ready-made price is preferred. If it is absent or empty, the caption is joined from
        // its parts: price "5" and currency "USD" give "5 USD". Users in the CIS region get no
        // price caption.
        captions.push_back(notice.has_price_with_currency() && !notice.price_with_currency().empty()
                               ? notice.price_with_currency()
                               : notice.btn_price() + " " + notice.btn_currency());
    }
    captions.push_back(notice.btn_subscribe());
    TextBlock title(TextBlock::kCentre);
    title.add(span(notice.header(), Font::Title));
    mTextBlock.add(span(notice.message(), Font::Text));
    appendSupportText();
    // Remembered for the buy command, which picks its payment page by whether this notice was
    // shown.
    mServerNoticeShown = true;
    mHost->showModalMessage(context, title, mTextBlock, cis ? kServerNoticeButtonsCis : kServerNoticeButtons,
                            kDemoEndIcon, captions, mImage);
}

void PlayerStateError::showPartOfDayEnd(kr_context* context)
{
    ModalMessage modal;
    modal.icon = kPartOfDayIcon;
    modal.title = TextBlock(TextBlock::kCentre);
    modal.text = TextBlock(TextBlock::kCentre);
    // A generic lambda, because the two notice classes are separate protobuf types that merely
    // share their accessors. It fills title, text and both buttons, with the continue button
    // first.
    auto show = [&](const auto& notice) {
        modal.title.add(span(notice.header(), Font::Title));
        modal.text.add(span(notice.text(), Font::Small));
        ModalButton go_on;
        go_on.command = kCommandChangeSubscription;
        go_on.caption = notice.btn_continue();
        ModalButton cancel;
        cancel.style = 0;
        cancel.command = kCommandCancel;
        cancel.caption = notice.btn_cancel();
        modal.buttons = {go_on, cancel};
    };
    if (const auto* sc_notice = as_notice<protocol::sc::SubscriptionPartOfDayEnd>(mServerMessage.get())) {
        show(*sc_notice);
    } else if (const auto* mc_notice = as_notice<protocol::mc::SubscriptionPartOfDayEnd>(mServerMessage.get())) {
        show(*mc_notice);
    } else {
        // Reached for a missing message as well as for one of another type. The modal then has a
        // general title and a single cancel button, whose command ends the state.
        KR_LOG(KR_LOG_ERROR, "Bad protocol message type or not find protocol message!");
        modal.title.add(span(guiText(key(GUIText::ERRHEADER_UNKNOWN)), Font::Title));
        ModalButton cancel;
        cancel.style = 0;
        cancel.command = kCommandCancel;
        cancel.caption = guiText(key(GUIText::BTN_CANCEL));
        modal.buttons = {cancel};
    }
    mHost->showModal(context, modal);
}

void PlayerStateError::deactivate(const PlayerStateContext&) { KR_LOG(KR_LOG_DEBUG, "Player leaved state"); }

// The event is sent before the end of the state machine is requested, so it is reported while this
// state is still the active one.
void PlayerStateError::quit(int32_t action)
{
    mHost->sendGAEvent(action);
    mHost->setNextState(nullptr);
}

// Opens a page and leaves the error screen in place, in contrast to quit. A negative action means
// that no analytics event is sent.
void PlayerStateError::navigate(const std::string& url, int32_t action)
{
    if (action >= 0)
        mHost->sendGAEvent(action);
    mHost->navigateToUrl(url);
}

// Handles the clicks on the modal's buttons and on the support link. Commands that go through quit
// end the state machine, those that only navigate keep the screen open, and unknown ids are
// ignored.
void PlayerStateError::processCommand(int32_t command)
{
    KR_CHECK_THREAD(mPlayerThread);
    PlayerUrlAndLanguageSettings& urls = mHost->urlSettings();
    switch (command) {
    case kCommandCancel:
    case kCommandOk:
    case kCommandNo:
    case kCommandExit:
        // The update is the normal end of an update error: the step turns it into the updater.
        if (mCode == PlayerErrorNeedUpdate)
            throw BehaviorException("Need update", PlayerErrorNeedUpdate, mHost->gui());
        quit(GAEA_CLICK_CLOSE_BTN);
        break;
    case kCommandRetry:
        mHost->sendGAEvent(GAEA_CLICK_REPEAT_BTN);
        // No next state is set here, because the restart is left entirely to the ending host.
        mEnding.restartFromManager();
        break;
    case kCommandSupportMail:
        // The values follow the order of the placeholders in the language table's text: address,
        // error name, session text, error text. A translation that reorders them would put the
        // values in the wrong places.
        navigate(fill(guiText(key(GUIText::SUPPORT_MAILTO_TEXT)),
                      {urls.supportEmail(), playerErrorToString(mCode), mHost->getSessionText(), mText}),
                 GAEA_CLICK_SAY_ERROR_BTN);
        break;
    case kCommandSupportSite: navigate(urls.supportSiteUrl(), -1); break;
    case kCommandFaq: navigate(urls.allBusyFaqUrl(), -1); break;
    case kCommandBuy: {
        std::string url = urls.websiteUrl() + urls.languageCode();
        // The tariff page needs both the server notice and a CIS-region user. With the tariff code
        // "7" the path after the language code is "/steps/select_ps/?tariff=7"; in other cases it
        // is "/paymentlist/".
        if (mServerNoticeShown && isCisRegionUser())
            url += "/steps/select_ps/?tariff=" + mHost->subscriptionExperiment().codes().select_tariff;
        else
            url += "/paymentlist/";
        mHost->openPaymentUrl(url);
        quit(GAEA_CLICK_BUY_BTN);
        break;
    }
    case kCommandSupportPage: navigate(urls.supportPageUrl(), GAEA_CLICK_SAY_ERROR_BTN); break;
    case kCommandSelectPayment: navigate(urls.selectPaymentUrl(), -1); break;
    case kCommandChangeSubscription: {
        const google::protobuf::Message* message = mServerMessage.get();
        std::string url;
        if (const auto* sc_notice = as_notice<protocol::sc::SubscriptionPartOfDayEnd>(message))
            url = sc_notice->url();
        else if (const auto* mc_notice = as_notice<protocol::mc::SubscriptionPartOfDayEnd>(message))
            url = mc_notice->url();
        // The address comes from a peer; only a web page is opened.
        if (is_web_url(url))
            mHost->navigateToUrl(url);
        // Runs whether or not a page was opened, so a notice with an empty or non-web address
        // still ends the state.
        quit(GAEA_CLICK_CHANGE_SUBSCRIPTION);
        break;
    }
    case kCommandPlayDemo:
        // Outside a run demo no page is opened, but the click is still reported and the state
        // machine still ends.
        if (mEnding.isRunDemo())
            mHost->navigateToUrl(urls.shortPaymentUrl());
        quit(GAEA_CLICK_BUY_BTN);
        break;
    default: break;
    }
}
