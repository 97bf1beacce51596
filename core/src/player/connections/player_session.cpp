/*
 * Owns the three control links and passes each request to the one its LinkId names. CheckComponent
 * does the lookup for the calls that take an id, while the Initialize methods use typed pointers
 * into the same map, because each link takes different values. A link is initialised first and
 * connected afterwards. Link order carries meaning: the close notice looks for the highest open
 * link, and an error on one link is weighed by whether the next one is up.
 */
#include "player/connections/player_session.h"

#include "desktop/launch_url.h"
#include "logger/logger.h"
#include "network.pb.h"
#include "player/connections/game_controller_connection.h"
#include "player/connections/game_server_connection.h"
#include "player/connections/manager_connection.h"
#include "player/session_host.h"

namespace protocol = jx::network::protocol;

PlayerSession::PlayerSession(SessionHost* host, std::shared_ptr<ConnectionManager> manager,
                             AbstractPlayerConnection::Clock clock)
    : mHost(host), mManager(std::move(manager))
{
    // The setting is at most 60: it is taken as an unsigned byte.
    const auto keep_alive = static_cast<int64_t>(static_cast<uint8_t>(mHost->getKeepAliveTimeout()));
    // The clock is copied into each link, not moved, because all of them need it.
    auto manager_link = std::make_unique<ManagerConnection>(mHost, mManager, "M", keep_alive, clock);
    auto game_server_link = std::make_unique<GameServerConnection>(mHost, mManager, "GS", keep_alive, clock);
    auto game_controller_link =
        std::make_unique<GameControllerConnection>(mHost, mManager, "GC", keep_alive, clock);
    // The typed pointers are taken before the moves below, which leave the local owners null. They
    // stay valid for as long as the map holds the links.
    mManagerConnection = manager_link.get();
    mGameServerConnection = game_server_link.get();
    mGameControllerConnection = game_controller_link.get();
    mConnections.emplace(LinkId::Manager, std::move(manager_link));
    mConnections.emplace(LinkId::GameServer, std::move(game_server_link));
    mConnections.emplace(LinkId::GameController, std::move(game_controller_link));
}

PlayerSession::~PlayerSession()
{
    // The map is emptied in the body, while the session's other members still exist. Left to
    // member destruction, the links would go after the strings declared below the map. The typed
    // pointers dangle from here on.
    mLogin.clear();
    mPassword.clear();
    mGameServerHost.clear();
    mConnections.clear();
}

AbstractPlayerConnection* PlayerSession::CheckComponent(LinkId link) const
{
    // The ids of the input links are not in this map, so asking for TcpInput or UdpInput gives the
    // warning and null. The calls that act on a link then do nothing.
    const auto found = mConnections.find(link);
    if (found == mConnections.end()) {
        KR_LOG(KR_LOG_WARNING, "There is not %s player connection", linkIdName(link));
        return nullptr;
    }
    return found->second.get();
}

void PlayerSession::Process()
{
    KR_CHECK_THREAD(mPlayerThread);
    for (const auto& entry : mConnections)
        entry.second->Process();
}

void PlayerSession::Connect(LinkId link)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (AbstractPlayerConnection* connection = CheckComponent(link))
        connection->Connect();
}

void PlayerSession::Disconnect(LinkId link)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (AbstractPlayerConnection* connection = CheckComponent(link))
        connection->Disconnect();
}

bool PlayerSession::IsConnected(LinkId link) const
{
    // The lookup comes first, so an id without a link answers false and the manager is not asked
    // about it.
    return CheckComponent(link) && mManager->IsConnected(connectionId(link));
}

void PlayerSession::Send(LinkId link, uint32_t message_type, const google::protobuf::MessageLite* message)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (AbstractPlayerConnection* connection = CheckComponent(link))
        connection->Send(static_cast<int>(message_type), message, false);
}

void PlayerSession::SetOnConnected(LinkId link, std::function<void()> on_connected)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (AbstractPlayerConnection* connection = CheckComponent(link))
        connection->SetOnConnected(std::move(on_connected));
}

void PlayerSession::SendClientBeforeClose()
{
    KR_CHECK_THREAD(mPlayerThread);
    // Walks the ids downwards. With the manager and the game server both open, the game controller
    // is skipped, the game server gets the notice and the manager gets none.
    for (auto entry = mConnections.rbegin(); entry != mConnections.rend(); ++entry) {
        if (!mManager->IsConnected(connectionId(entry->first)))
            continue;
        entry->second->Send(protocol::M_CLIENT_BEFORE_CLOSE, nullptr, false);
        // Done after the send and for every link, the ones that are not open included.
        for (const auto& each : mConnections)
            each.second->IgnoreMessages();
        return;
    }
}

bool PlayerSession::IsErrorRelevant(LinkId link) const
{
    // An id without a link counts as relevant, so its error is not dropped.
    if (!CheckComponent(link))
        return true;
    // A manager error while the game server link is up gives false. The game controller is the end
    // of the chain, so its errors always matter.
    switch (link) {
    case LinkId::Manager: return !IsConnected(LinkId::GameServer);
    case LinkId::GameServer: return !IsConnected(LinkId::GameController);
    default: return true;
    }
}

bool PlayerSession::ManagerInitialize(const std::string& host, uint16_t port, uint32_t game_id,
                                      const std::string& login, const std::string& password, const std::string& token,
                                      const kr_system_info_pair* system_info, uint16_t system_info_count,
                                      const std::string& partner_game_center_game_id,
                                      const std::string& partner_remote_params)
{
    KR_CHECK_THREAD(mPlayerThread);
    // A host from the command line may be anything, a launch URL with its token too.
    KR_LOG(KR_LOG_INFO, "params, host: %s:%u, game id: %u", loggable_host(host).c_str(), static_cast<unsigned>(port),
           static_cast<unsigned>(game_id));
    // The session's own copies are set whether or not Initialize below accepts the call.
    mGameId = game_id;
    mLogin = login;
    mPassword = password;
    ManagerDispatcher::SessionParams params;
    params.game_id = game_id;
    params.login = login;
    params.password = password;
    params.token = token;
    // Only the pointer and the count are passed on here, not a copy of the pairs.
    params.system_info = system_info;
    params.system_info_count = system_info_count;
    params.partner_game_center_game_id = partner_game_center_game_id;
    params.partner_remote_params = partner_remote_params;
    return mManagerConnection->Initialize(host, port, std::move(params));
}

bool PlayerSession::GameServerInitialize(const std::string& host, uint16_t port, int64_t connection_id,
                                         int64_t user_id, int64_t session_id, const std::string& server_name,
                                         const std::string& session_token)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_INFO, "params, host: %s:%d", loggable_host(host).c_str(), static_cast<int>(port));
    // Kept for the game controller stage, and replaceable later through setGameServerHost.
    mGameServerHost = host;
    return mGameServerConnection->Initialize(host, port, connection_id, user_id, session_id, server_name,
                                             session_token);
}

bool PlayerSession::GameControllerInitialize(const std::string& host, uint16_t port, int32_t token)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_INFO, "params, host: %s:%d", loggable_host(host).c_str(), static_cast<int>(port));
    return mGameControllerConnection->Initialize(host, port, token);
}
