/*
 * Gives the derived notices their building blocks: text spans and buttons are assembled into a
 * ModalMessage, which the host shows with the context kept by enter. The user's choice or the
 * service's answer then leads to continuePlaying, acceptPayment, close or the support site.
 * Payment messages are checked for their type before use, and an accepted payment ends in
 * continuePlaying. The GUI is optional throughout, so each direct use of it tests the pointer
 * first.
 */
#include "player/states/service_notice_state.h"

#include "ga/ga_events.h"
#include "player/player_gui.h"
#include "player/player_messages.h"
#include "player/state_host.h"
#include "ui/player_gui.h"

namespace sc = jx::network::protocol::sc;

namespace {
constexpr uint32_t kWhite = 0xFFFFFFFF;
}

// A derived notice that overrides this must still call it, or a loader pinned by showLoaderPinned
// would stay over the next state's screen.
void ServiceNoticeState::deactivate(const PlayerStateContext&)
{
    KR_CHECK_THREAD(mPlayerThread);
    unpinLoader();
    if (AbstractPlayerGUI* gui = mHost->gui())
        gui->closeModal();
}

// Without a GUI or its widget root the span is still built, with a null font, so callers need no
// check of their own.
TextSpan ServiceNoticeState::span(const std::string& text, Font font) const
{
    kr_font* face = nullptr;
    if (AbstractPlayerGUI* gui = mHost->gui(); gui && gui->widgetRoot()) {
        const PlayerGUI& root = *gui->widgetRoot();
        switch (font) {
        case Font::Title: face = root.fontBlack21(); break;
        case Font::Text: face = root.fontLight16(); break;
        case Font::Hint: face = root.fontBold13(); break;
        }
    }
    return TextSpan(text, face, kWhite);
}

TextBlock ServiceNoticeState::block(const std::string& text, Font font, int alignment) const
{
    TextBlock result(alignment);
    result.add(span(text, font));
    return result;
}

// The button list is left for the caller to fill before showModal.
ModalMessage ServiceNoticeState::notice(int32_t icon, const std::string& header, const std::string& text) const
{
    ModalMessage modal;
    modal.icon = icon;
    modal.title = block(header, Font::Title);
    modal.text = block(text, Font::Text);
    return modal;
}

ModalButton ServiceNoticeState::button(const std::string& caption, int32_t command, bool primary,
                                       const std::string& second_caption)
{
    ModalButton result;
    result.style = primary ? 1 : 0;
    result.enabled = 1;
    result.command = command;
    result.caption = caption;
    result.second_caption = second_caption;
    return result;
}

// "5" and "USD" give "5 USD"; the parts are joined as they come, so an empty currency leaves a
// trailing space.
std::string ServiceNoticeState::priceCaption(const std::string& price, const std::string& currency)
{
    return price + " " + currency;
}

ModalButton ServiceNoticeState::payButton(const std::string& price, const std::string& currency,
                                          const std::string& caption, int32_t command)
{
    // The price becomes the first caption and the given caption the second, the reverse of what
    // the parameter name suggests.
    return button(priceCaption(price, currency), command, true, caption);
}

ModalMessage ServiceNoticeState::paymentFailedNotice(const std::string& header, const std::string& text,
                                                     const std::string& continue_caption, int32_t continue_command,
                                                     const std::string& cancel_caption) const
{
    ModalMessage modal = notice(1, header, text);
    // The continue command is the caller's choice, while cancel is tied to kCloseCommand, which
    // the derived notice has to handle.
    modal.buttons = {button(continue_caption, continue_command, true), button(cancel_caption, kCloseCommand, false)};
    return modal;
}

void ServiceNoticeState::showModal(const ModalMessage& modal)
{
    KR_CHECK_THREAD(mPlayerThread);
    // mContext is null until enter has run, hence the rule that activate calls enter before
    // anything is shown.
    mHost->showModal(mContext, modal);
}

void ServiceNoticeState::hideRemainingTime()
{
    if (AbstractPlayerGUI* gui = mHost->gui())
        gui->setShowRemainingTime(false);
}

void ServiceNoticeState::showLoaderPinned()
{
    if (AbstractPlayerGUI* gui = mHost->gui())
        gui->setLoaderPinned(true);
}

void ServiceNoticeState::unpinLoader()
{
    if (AbstractPlayerGUI* gui = mHost->gui())
        gui->setLoaderPinned(false);
}

void ServiceNoticeState::hideLoader()
{
    if (AbstractPlayerGUI* gui = mHost->gui())
        gui->hideLoader();
}

// The progress value passed is always 0; only the text changes with the message. A message of
// another type is ignored.
void ServiceNoticeState::showProcessing(const ThreadMessageBase& message)
{
    const auto* processing = message_as<ArgsMessageBase<std::string>>(message);
    AbstractPlayerGUI* gui = mHost->gui();
    if (processing && gui)
        gui->setLoaderProgress(0, processing->value());
}

void ServiceNoticeState::acceptSubscriptionPayment(const ThreadMessageBase& message)
{
    const auto* paid = message_as<ArgsMessageBase<sc::SubscriptionPaymentSuccessful>>(message);
    if (!paid)
        return;
    const sc::SubscriptionPaymentSuccessful& payment = paid->value();
    // The presence flags travel with the values because a protobuf getter returns a default for an
    // unset field, which acceptPayment could not tell from a real value.
    acceptPayment(payment.has_new_limit_for_playing_seconds(), payment.new_limit_for_playing_seconds(),
                  payment.has_notify_text(), payment.notify_text());
}

// The type is checked before anything is counted or shown, so a false return leaves the screen as
// it was.
bool ServiceNoticeState::showSubscriptionPaymentRefused(const ThreadMessageBase& message)
{
    const auto* refused = message_as<ArgsMessageBase<sc::SubscriptionPaymentFailed>>(message);
    if (!refused)
        return false;
    const sc::SubscriptionPaymentFailed& failure = refused->value();
    mHost->setGACategory(GAEC_SHOW_SUBSCRIPTION_ERROR_NO_MONEY);
    showModal(paymentFailedNotice(failure.header(), failure.text(), failure.btn_continue(), kPaymentPageCommand,
                                  failure.btn_cancel()));
    return true;
}

void ServiceNoticeState::continuePlaying()
{
    KR_CHECK_THREAD(mPlayerThread);
    // The countdown may have stopped itself at 0 or been stopped by the service: the time the
    // user goes on with counts down again.
    mHost->setTimerEnabled(true);
    mHost->resumePlaying();
}

// A limit of 3600 without a note sets the remaining time to 3600, shows no notification and
// returns to the game. Limit and note are independent, and the new time is set before the
// countdown is enabled again.
void ServiceNoticeState::acceptPayment(bool has_new_limit, int64_t new_limit_seconds, bool has_note,
                                       const std::string& note)
{
    KR_CHECK_THREAD(mPlayerThread);
    // Without a new limit the countdown keeps its time: a missing value is not "no time left".
    if (has_new_limit)
        mHost->setRemainingPlayTime(new_limit_seconds);
    if (has_note)
        mHost->showNotification(mContext, note, NOTIFY_ICON_NONE);
    continuePlaying();
}

// The soft way only posts a message, so the notice stays current until the player handles it; the
// other way calls finalize directly.
void ServiceNoticeState::close(bool softly)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (softly)
        mHost->pool().post<SimpleMessage>(PLAYERMSG_STOP_PLAYER);
    else
        mHost->finalize();
}

// Requests no change of state here, unlike close and continuePlaying.
void ServiceNoticeState::openSupportSite()
{
    KR_CHECK_THREAD(mPlayerThread);
    mHost->openSupportSite();
}
