/*
 * Passes the shipment code and region data of a direction message to the experiment subscription,
 * and ignores other messages.
 */
#include "player/experiments/direction_observer.h"

#include <string>
#include <vector>

#include "network.manager-client.pb.h"
#include "player/experiments/hotkey_change_subscription.h"
#include "player/player_messages.h"

void observeDirectionForExperiment(const ThreadMessageBase& message, hotkey_change_subscription& experiment)
{
    if (message.type() != PLAYERMSG_DIRECTION_PLAY)
        return;
    const auto* direction =
        message_as<ServerMessageBase<jx::network::protocol::mc::DirectionPlay>>(message);
    // Without a body of the expected type the subscription stays unchanged.
    if (!direction)
        return;
    const auto& play = direction->message();
    if (play.has_product_shipment_code())
        experiment.set_training_subscription_flag(play.product_shipment_code());
    // The kohorts go along only with a region code; an empty list gives an empty vector.
    if (play.has_region_code())
        experiment.set_user_info(play.region_code(), std::vector<std::string>(play.kohorts().begin(), play.kohorts().end()));
}
