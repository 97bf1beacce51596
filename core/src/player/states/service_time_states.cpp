/*
 * Turns a server message about play time running out into a modal notice and carries the user's
 * answer back. The notice is built from the message, and activate() calls enter() before showing
 * it. processCommand() maps buttons to a close, a site page or a request posted to the pool; the
 * outcome returns through processMessage(), which resumes play, reports an error or swaps the
 * notice. mContinueAllowed, mPaymentMode and mPaymentFailed remember earlier answers, so the same
 * command can act differently later.
 */
#include "player/states/service_time_states.h"

#include "ga/ga_events.h"
#include "logger/logger.h"
#include "player/experiments/hotkey_change_subscription.h"
#include "player/player_gui.h"
#include "player/player_messages.h"
#include "player/player_url_and_language_settings.h"
#include "player/state_host.h"
#include "ui/gui_texts.h"

namespace sc = jx::network::protocol::sc;

namespace {
// Button sets of the trial notice: continue disabled and quit; continue enabled and quit; OK.
constexpr int32_t kTrialWaitingButtons = 6;
constexpr int32_t kTrialContinueButtons = 7;
constexpr int32_t kOkButton = 0;
constexpr int32_t kTimeIcon = 4;
constexpr int32_t kSubscriptionIcon = 7;

// Yields null when message_as() finds no message with that payload, so callers test the result
// before reading a field. The pointer is borrowed from the message and must not outlive it.
template <typename Protocol>
const Protocol* server_message(const ThreadMessageBase& message)
{
    const auto* typed = message_as<ArgsMessageBase<Protocol>>(message);
    return typed ? &typed->value() : nullptr;
}
}  // namespace

// ---- Trial time

PlayerStateTrialTime::PlayerStateTrialTime(StateHost* host, const sc::TrialTimeFinish& message)
    : ServiceNoticeState(host), mCaptions{message.btn_continue(), message.btn_exit()}
{
    mTitle.add(span(message.text(), Font::Title));
    mText.add(span(message.hint(), Font::Hint));
}

void PlayerStateTrialTime::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    enter(context);
    showNotice(kTrialWaitingButtons, mCaptions);
}

// The three forms of the trial notice share one title and text and differ in buttons: set 6 on
// activation, 7 once the server allows going on, 0 when it refuses.
void PlayerStateTrialTime::showNotice(int32_t button_set, const std::vector<std::string>& captions)
{
    mHost->showModalMessage(mContext, mTitle, mText, button_set, 0, captions, std::string());
}

void PlayerStateTrialTime::processCommand(int32_t command)
{
    KR_CHECK_THREAD(mPlayerThread);
    switch (command) {
    case kOk:
        close(false);
        break;
    case kSupportCommand:
        openSupportSite();
        break;
    case kContinue:
        // A refused command leaves before the GA event, so only continues that take effect are
        // reported.
        if (!mContinueAllowed)
            break;
        mHost->sendGAEvent(GAEA_CLICK_NEXT_BTN);
        continuePlaying();
        break;
    case kExit:
        exit();
        break;
    default:
        break;
    }
}

bool PlayerStateTrialTime::processMessage(kr_context*, const ThreadMessageBase& message)
{
    KR_CHECK_THREAD(mPlayerThread);
    switch (message.type()) {
    case PLAYERMSG_TRIAL_GAME_CONTINUE:
        mContinueAllowed = true;
        showNotice(kTrialContinueButtons, mCaptions);
        return true;
    case PLAYERMSG_TRIAL_GAME_EXIT:
        // The trial cannot go on: the notice says why and offers only OK.
        mContinueAllowed = false;
        // The reason is appended after the hint instead of replacing it, so a repeated exit
        // message adds its text once more.
        if (const auto* exit_message = message_as<TrialGameExitMessage>(message))
            mText.add(span(exit_message->text(), Font::Hint));
        showNotice(kOkButton, {});
        return true;
    case PLAYERMSG_EXIT_GAME:
        // The game is gone, but the user still reads the notice and leaves through it.
        mHost->disconnectServices(true);
        return true;
    default:
        return false;
    }
}

// Services are disconnected before the next state is set to null. PLAYERMSG_EXIT_GAME also
// disconnects but does not touch the next state, so the notice stays up.
void PlayerStateTrialTime::exit()
{
    mHost->disconnectServices(true);
    mHost->setNextState(nullptr);
}

// ---- Game time

PlayerStateGameTime::PlayerStateGameTime(StateHost* host, const sc::GamePlayEnd& message)
    : ServiceNoticeState(host),
      mSelectSubscriptionUrl(message.url_select_subscription()),
      mExtensionOffered(message.need_show_extend_subscription())
{
    mModal = notice(kTimeIcon, message.header(), message.message());
    // The experimental group gets a single button and returns before the picture, the server's
    // captions and the close button are added. Without an offer that button opens the tariff page
    // instead of asking for a renewal.
    if (mHost->subscriptionExperiment().is_experimental_group()) {
        AbstractPlayerGUI* gui = mHost->gui();
        const std::string renew = gui ? gui->text(static_cast<int32_t>(GUIText::BTN_RENEW_FOR_WEEK)) : std::string();
        mModal.buttons.push_back(button(renew, mExtensionOffered ? kRenew : kSelectAtOnce, true));
        return;
    }
    mModal.picture = message.image();
    if (mExtensionOffered) {
        // A ready-made price is used only when it is present and not empty; otherwise one is
        // composed from amount and currency. With "1 hour" from btn_buy_hour and "$2" as the ready
        // price, the button reads "1 hour $2".
        const std::string price = message.has_price_with_currency() && !message.price_with_currency().empty()
                                      ? message.price_with_currency()
                                      : priceCaption(message.btn_price(), message.btn_currency());
        mModal.buttons.push_back(button(message.btn_buy_hour() + " " + price, kRenew, true, message.btn_extend()));
    }
    mModal.buttons.push_back(button(message.btn_select_subscription(), kSelectSoftly, !mExtensionOffered));
    mModal.buttons.push_back(button(message.btn_exit(), kCloseCommand, false));
}

void PlayerStateGameTime::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    enter(context);
    // Nothing more will be played unless the user extends here.
    if (!mExtensionOffered)
        mHost->disconnectServices(true);
    showModal(mModal);
    hideRemainingTime();
}

// Outside the experimental group the server's address is used unchanged. Inside it, a site base
// "S/", language "en" and tariff code "T" give "S/en/steps/select_ps/?tariff=T". No slash is put
// between base and language, so the base has to bring its own.
std::string PlayerStateGameTime::selectSubscriptionUrl() const
{
    if (!mHost->subscriptionExperiment().is_experimental_group())
        return mSelectSubscriptionUrl;
    PlayerUrlAndLanguageSettings& urls = mHost->urlSettings();
    return urls.websiteUrl() + urls.languageCode() + "/steps/select_ps/?tariff=" +
           mHost->subscriptionExperiment().codes().select_tariff;
}

void PlayerStateGameTime::processCommand(int32_t command)
{
    KR_CHECK_THREAD(mPlayerThread);
    switch (command) {
    case kCloseCommand:
        mHost->sendGAEvent(GAEA_CLICK_CLOSE_BTN);
        // The argument follows the offer: true while an extension is offered, false when
        // activate() has already disconnected the services.
        close(mExtensionOffered);
        break;
    case kRenew:
        mHost->sendGAEvent(GAEA_CLICK_RENEW_BTN);
        // The request leaves through the pool and this state stays active behind the loader. The
        // outcome comes back as one of the PLAYERMSG_EXTEND_SUBSCRIPTION messages.
        mHost->pool().post<SimpleMessage>(PLAYERMSG_SEND_RENEW_SUBSCRIPTION);
        showLoaderPinned();
        break;
    case kSupportCommand:
        openSupportSite();
        break;
    // Both commands do the same here, because close() takes its argument from the offer and not
    // from the command; the constructor uses kSelectSoftly even when nothing is offered.
    case kSelectSoftly:
    case kSelectAtOnce:
        mHost->sendGAEvent(GAEA_CLICK_BUY_BTN);
        mHost->openPaymentUrl(selectSubscriptionUrl());
        close(mExtensionOffered);
        break;
    default:
        break;
    }
}

bool PlayerStateGameTime::processMessage(kr_context*, const ThreadMessageBase& message)
{
    KR_CHECK_THREAD(mPlayerThread);
    switch (message.type()) {
    case PLAYERMSG_EXTEND_SUBSCRIPTION_SUCCESS:
        // Undoes the hideRemainingTime() of activate() before play resumes.
        if (AbstractPlayerGUI* gui = mHost->gui())
            gui->setShowRemainingTime(true);
        continuePlaying();
        return true;
    case PLAYERMSG_EXTEND_SUBSCRIPTION_PROCESSING:
        showProcessing(message);
        return true;
    case PLAYERMSG_EXTEND_SUBSCRIPTION_ERROR:
        hideLoader();
        if (const auto* error = message_as<GameTimeSubscriptionErrorMessage>(message)) {
            // A critical failure: the finalization state, then the error screen with the
            // service's texts.
            mHost->pool().post<ErrorMessage>(error->header(), error->message(), PlayerErrorGameTimeSubscription,
                                             true);
        }
        return true;
    case PLAYERMSG_SUBSCRIPTION_PAYMENT_SUCCESSFUL:
        acceptSubscriptionPayment(message);
        return true;
    case PLAYERMSG_SUBSCRIPTION_PAYMENT_FAILED:
        // The loader stays pinned here: only leaving the notice unpins it.
        hideLoader();
        showSubscriptionPaymentRefused(message);
        return true;
    default:
        return false;
    }
}

// ---- Subscription limit

PlayerStateSubscriptionLimit::PlayerStateSubscriptionLimit(StateHost* host,
                                                           const sc::SubscriptionLimitTimeExpired& message)
    : ServiceNoticeState(host),
      mMessage(message),
      mPaymentMode(message.has_payment() ? PaymentMode::Offered : PaymentMode::NotOffered)
{
    mHost->setGACategory(GAEC_SHOW_LIMIT);
    mModal = notice(kSubscriptionIcon, message.header(), message.text());
    // Both variants carry kContinue. processCommand() decides from mPaymentMode whether it pays or
    // opens the site, so the button and the mode must be changed together.
    if (message.has_payment())
        mModal.buttons.push_back(payButton(message.btn_price(), message.btn_currency(), message.btn_continue(), kContinue));
    else
        mModal.buttons.push_back(button(message.btn_continue(), kContinue, true));
    mModal.buttons.push_back(button(message.btn_cancel(), kCloseCommand, false));
}

void PlayerStateSubscriptionLimit::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    enter(context);
    showModal(mModal);
    hideRemainingTime();
}

void PlayerStateSubscriptionLimit::processCommand(int32_t command)
{
    KR_CHECK_THREAD(mPlayerThread);
    switch (command) {
    case kCloseCommand:
        mHost->sendGAEvent(GAEA_CLICK_CLOSE_BTN);
        close(mPaymentMode == PaymentMode::Offered);
        break;
    case kSupportCommand:
        openSupportSite();
        break;
    case kContinue:
        if (mPaymentMode == PaymentMode::Offered) {
            mHost->sendGAEvent(GAEA_CLICK_GO_PLAY);
            // The message comes back to processMessage() of this state, which makes the actual
            // call to the host. A refusal unpins the loader there.
            mHost->pool().post<SimpleMessage>(PLAYERMSG_SUBSCRIPTION_LIMIT_CONTINUE);
            showLoaderPinned();
        } else {
            // No payment the service can take here: the user pays on the site.
            mHost->sendGAEvent(GAEA_CLICK_GET_OTHER_PAYMENT);
            mHost->navigateToUrl(mMessage.url());
            close(false);
        }
        break;
    default:
        break;
    }
}

bool PlayerStateSubscriptionLimit::processMessage(kr_context*, const ThreadMessageBase& message)
{
    KR_CHECK_THREAD(mPlayerThread);
    switch (message.type()) {
    case PLAYERMSG_SUBSCRIPTION_LIMIT_PAYMENT_SUCCESSFUL:
        if (const auto* paid = server_message<sc::SubscriptionLimitPaymentSuccessful>(message)) {
            // Clears a Failed left by an earlier refusal, so that closing passes true again.
            mPaymentMode = PaymentMode::Offered;
            acceptPayment(true, paid->new_limit_for_playing_seconds(), paid->has_notify_text(), paid->notify_text());
        }
        return true;
    case PLAYERMSG_SUBSCRIPTION_LIMIT_PAYMENT_FAILED:
        if (const auto* failed = server_message<sc::SubscriptionLimitPaymentFailed>(message)) {
            mHost->setGACategory(GAEC_SHOW_LIMIT_ERROR_NO_MONEY);
            unpinLoader();
            // From here on Continue takes the same branch as NotOffered and opens the site instead
            // of posting another payment request.
            mPaymentMode = PaymentMode::Failed;
            // mModal is replaced as well as shown because activate() shows whatever it holds; a
            // later activation brings up the refusal and not the first offer.
            mModal = paymentFailedNotice(failed->header(), failed->text(), failed->btn_continue(), kContinue,
                                         failed->btn_cancel());
            showModal(mModal);
        }
        return true;
    case PLAYERMSG_SUBSCRIPTION_LIMIT_CONTINUE:
        mHost->sendSubscriptionLimitContinue();
        return true;
    case PLAYERMSG_EXTEND_SUBSCRIPTION_PROCESSING:
        showProcessing(message);
        return true;
    default:
        return false;
    }
}

// ---- Subscription expired

PlayerStateSubscriptionExpired::PlayerStateSubscriptionExpired(StateHost* host, const sc::SubscriptionExpired& message)
    : ServiceNoticeState(host), mMessage(message)
{
    mHost->setGACategory(GAEC_SHOW_SUBSCRIPTION_EXPIRED);
}

// The notice is built here and not in the constructor, so the state keeps its own copy of the
// message; processCommand() also reads the address and the payment flag from it.
void PlayerStateSubscriptionExpired::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    enter(context);
    ModalMessage modal = notice(kSubscriptionIcon, mMessage.header(), mMessage.text());
    const bool payment = mMessage.has_payment();
    if (payment)
        modal.buttons.push_back(payButton(mMessage.btn_price(), mMessage.btn_currency(), mMessage.btn_continue(), kContinue));
    // With payment on offer, Select carries 13 and Continue is the button flagged true; without
    // it, Select is flagged and carries kSelectAtOnce. processCommand() tells the two cases apart
    // by that number alone.
    modal.buttons.push_back(button(mMessage.btn_select(), payment ? kSelectSoftly : kSelectAtOnce, !payment));
    modal.buttons.push_back(button(mMessage.btn_cancel(), kCloseCommand, false));
    showModal(modal);
    hideRemainingTime();
}

void PlayerStateSubscriptionExpired::processCommand(int32_t command)
{
    KR_CHECK_THREAD(mPlayerThread);
    switch (command) {
    case kCloseCommand:
        mHost->sendGAEvent(GAEA_CLICK_CLOSE_BTN);
        // True needs both an offer and no refusal so far; a message without payment, or
        // mPaymentFailed being set, gives false.
        close(mMessage.has_payment() && !mPaymentFailed);
        break;
    case kSupportCommand:
        openSupportSite();
        break;
    case kContinue:
        mHost->sendGAEvent(GAEA_CLICK_GO_PLAY);
        mHost->pool().post<SimpleMessage>(PLAYERMSG_SUBSCRIPTION_CONTINUE);
        showLoaderPinned();
        break;
    case kSelectSoftly:
    case kSelectAtOnce:
        mHost->sendGAEvent(GAEA_CLICK_GET_OTHER_PAYMENT);
        mHost->navigateToUrl(mMessage.url());
        close(command == kSelectSoftly);
        break;
    default:
        break;
    }
}

bool PlayerStateSubscriptionExpired::processMessage(kr_context*, const ThreadMessageBase& message)
{
    KR_CHECK_THREAD(mPlayerThread);
    switch (message.type()) {
    case PLAYERMSG_SUBSCRIPTION_CONTINUE:
        mHost->sendSubscriptionContinue();
        return true;
    case PLAYERMSG_SUBSCRIPTION_PAYMENT_SUCCESSFUL:
        acceptSubscriptionPayment(message);
        return true;
    case PLAYERMSG_EXTEND_SUBSCRIPTION_PROCESSING:
        showProcessing(message);
        return true;
    case PLAYERMSG_SUBSCRIPTION_PAYMENT_FAILED:
        unpinLoader();
        // The flag is set only when the helper reports true; otherwise the offer still counts as
        // open when the notice is closed.
        if (showSubscriptionPaymentRefused(message))
            mPaymentFailed = true;
        return true;
    default:
        return false;
    }
}
