#pragma once
// What the service-time and subscription notices share: a modal built from the server's texts,
// the loader pinned while the service decides, and the ways out (back to the game, close softly
// telling the server, close at once, the support site). Each notice derives from it and adds
// only its own buttons and answers.
//
// Player thread only: every operation checks it.

#include <cstdint>
#include <string>

#include "network.server-client.pb.h"
#include "player/states/abstract_player_state.h"
#include "ui/text_block.h"

class ServiceNoticeState : public AbstractPlayerState {
public:
    // Commands every notice understands.
    enum Command : int32_t { kCloseCommand = 0, kSupportCommand = 6, kPaymentPageCommand = 14 };

    using AbstractPlayerState::AbstractPlayerState;

    // Every exit unpins and hides the loader and closes the modal.
    void deactivate(const PlayerStateContext& context) override;

protected:
    enum class Font { Title, Text, Hint };

    // Kept for the screens a command shows; activate calls it first.
    void enter(const PlayerStateContext& context) { mContext = context.context; }

    TextSpan span(const std::string& text, Font font) const;
    TextBlock block(const std::string& text, Font font, int alignment = TextBlock::kLeft) const;
    // A modal with the server's header and text under the given icon, without buttons yet.
    ModalMessage notice(int32_t icon, const std::string& header, const std::string& text) const;
    static ModalButton button(const std::string& caption, int32_t command, bool primary,
                              const std::string& second_caption = {});
    // "price currency", as the service sends the two parts.
    static std::string priceCaption(const std::string& price, const std::string& currency);
    // The primary two-caption button that pays through the service: the price, then the caption.
    static ModalButton payButton(const std::string& price, const std::string& currency, const std::string& caption,
                                 int32_t command);
    // The screen after a refused payment: icon 1, the failure's texts, continue and cancel.
    ModalMessage paymentFailedNotice(const std::string& header, const std::string& text,
                                     const std::string& continue_caption, int32_t continue_command,
                                     const std::string& cancel_caption) const;

    void showModal(const ModalMessage& modal);
    void hideRemainingTime();
    // The loader covers the screen and stays until unpinned, while the service handles the
    // user's choice.
    void showLoaderPinned();
    void unpinLoader();
    void hideLoader();
    // PLAYERMSG_EXTEND_SUBSCRIPTION_PROCESSING: the service's progress text on the loader.
    void showProcessing(const ThreadMessageBase& message);

    // PLAYERMSG_SUBSCRIPTION_PAYMENT_SUCCESSFUL: the subscription was paid.
    void acceptSubscriptionPayment(const ThreadMessageBase& message);
    // PLAYERMSG_SUBSCRIPTION_PAYMENT_FAILED: the refusal's screen, whose continue button goes to
    // the payment page (command 14). False when the message is not the refusal it claims to be.
    bool showSubscriptionPaymentRefused(const ThreadMessageBase& message);

    // Back to the game with the countdown running.
    void continuePlaying();
    // The service took the payment: the new play time, its note when it sent one, and the game.
    void acceptPayment(bool has_new_limit, int64_t new_limit_seconds, bool has_note, const std::string& note);
    // Softly tells the server first (the session's close sequence); at once ends the session now.
    void close(bool softly);
    void openSupportSite();

    kr_context* mContext = nullptr;
};
