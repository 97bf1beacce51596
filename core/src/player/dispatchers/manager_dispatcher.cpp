/*
 * Runs the client's side of the manager handshake and turns what the manager sends afterwards into
 * work for the host. The constructor's table drives it: acceptance leads to the capabilities, the
 * manager's capabilities lead to the language and version group, and the version answer leads to
 * Authorise. Later messages are parsed and either posted to the host's pool or raised as behaviour
 * exceptions. mSessionParams and mAuthMode link the steps, so SetSessionParams has to run before
 * the version answer arrives; until then the mode is None and no login is sent.
 */
#include "player/dispatchers/manager_dispatcher.h"

#include <cinttypes>

#include "helpers/string_helpers.h"
#include "desktop/kr_args.h"
#include "logger/logger.h"
#include "network.client-manager.pb.h"
#include "network.manager-client.pb.h"
#include "network.pb.h"
#include "player/behavior_exception.h"
#include "player/capabilities_factory.h"
#include "player/dispatchers/video_settings.h"
#include "player/player_url_and_language_settings.h"
#include "player/session_host.h"
#include "ui/gui_texts.h"
#include "player/player_messages.h"

namespace protocol = jx::network::protocol;

namespace {

// Loader progress on the direction to play, shown with the GUI text "Searching for the nearest
// server".
constexpr int32_t kDirectionProgressPercent = 60;

// MC_LOADING_PROFILES progress p is shown as p / 2 + 10 (integer division toward zero).
constexpr int32_t kProfilesProgressDivisor = 2;
// Progress 0 shows as 10 and progress 100 as 60, so reports from 0 to 100 end at the value Play
// posts.
constexpr int32_t kProfilesProgressBase = 10;

// Building a std::string from a null pointer is undefined behaviour, so a null key or value
// becomes an empty string here.
std::string text_or_empty(const char* text) { return text ? text : std::string(); }

}  // namespace

// The base constructor has already entered the common types when this body runs, so an entry set
// here for one of them would replace it. The host is dereferenced for its settings and must not be
// null.
ManagerDispatcher::ManagerDispatcher(SessionHost* host, ProtocolLink* link, const std::string& name,
                                     std::unique_ptr<AbstractZonePings> zone_pings)
    : ProtobufDispatcher(host, link, name, ErrorSeverity::NotCritical), mZonePings(std::move(zone_pings)),
      mSettings(host->settings())
{
    setHandler(protocol::M_ACCEPT, [this](const ProtobufMessage&) { SendCapabilities(); });
    // The manager's capabilities are stored in the host before the next requests go out, so they
    // are known by the time any answer to those arrives.
    setHandler(protocol::M_CAPABILITIES, [this](const ProtobufMessage& m) {
        ReceiveCapabilities(m);
        SendLanguageAndVersion();
    });
    // The empty handler is needed: a type without an entry goes to Undefined, which would answer
    // the manager's success message with M_UNSUPPORTED.
    setHandler(protocol::MC_AUTH_SUCCESS, [](const ProtobufMessage&) {});
    setHandler(protocol::MC_AUTH_FAILED, [this](const ProtobufMessage& m) { AuthFailed(m); });
    // Both list versions go unparsed to the same ping object. The version tag tells it which body
    // to expect, so tag and message type must stay paired.
    setHandler(protocol::MC_ZONE_SERVER_LIST,
               [this](const ProtobufMessage& m) { mZonePings->Start(AbstractZonePings::ListVersion::V1, m); });
    setHandler(protocol::MC_ALL_BUSY, [this](const ProtobufMessage& m) { AllBusy(m); });
    setHandler(protocol::MC_DIRECTION_PLAY, [this](const ProtobufMessage& m) { Play(m); });
    setHandler(protocol::MC_VALIDATE_VERSION_RESPONSE, [this](const ProtobufMessage& m) { ValidateVersion(m); });
    setHandler(protocol::MC_DIRECTION_SPEED_TEST, [this](const ProtobufMessage& m) { DirectionSpeedTest(m); });
    setHandler(protocol::MC_ZONE_SERVER_LIST_V2,
               [this](const ProtobufMessage& m) { mZonePings->Start(AbstractZonePings::ListVersion::V2, m); });
    setHandler(protocol::MC_SERVER_LOADING, [this](const ProtobufMessage& m) { ServerLoading(m); });
    setHandler(protocol::MC_SERVER_LOAD_COMPLETE, [this](const ProtobufMessage& m) { ServerLoadComplete(m); });
    setHandler(protocol::MC_IN_SERVER_QUEUE, [this](const ProtobufMessage& m) { InServerQueue(m); });
    setHandler(protocol::MC_LOADING_PROFILES, [this](const ProtobufMessage& m) { LoadingProfiles(m); });
    setHandler(protocol::MC_SUBSCRIPTION_PART_OF_DAY_EXPIRED,
               [this](const ProtobufMessage& m) { SubscriptionPartOfDayExpired(m); });
}

// Members go in reverse order of declaration, so the pings would end before mSessionParams in any
// case; the explicit reset keeps that true if the members are reordered.
ManagerDispatcher::~ManagerDispatcher()
{
    // The ping threads send on the link and read the abort flag: they end before anything else
    // of the dispatcher goes.
    mZonePings.reset();
}

// The tests run from most to least specific, and the first match wins. Both partner fields set
// gives Partner, even without a token; only one of them set falls through to the token tests. A
// token with game_id 0 gives Token, the same token with game_id 7 gives TokenWithGame, and no
// token gives Password. Only the pointer to the system information is kept, so that list must stay
// alive until the version request has been sent.
void ManagerDispatcher::SetSessionParams(SessionParams params)
{
    // The argument is moved from here, so the tests below read the member instead.
    mSessionParams = std::move(params);
    const SessionParams& p = mSessionParams;
    if (!p.partner_game_center_game_id.empty() && !p.partner_remote_params.empty())
        mAuthMode = AuthMode::Partner;
    else if (!p.token.empty() && p.game_id == 0)
        mAuthMode = AuthMode::Token;
    else if (!p.token.empty())
        mAuthMode = AuthMode::TokenWithGame;
    else
        mAuthMode = AuthMode::Password;
}

std::string ManagerDispatcher::PasswordDigest(const std::string& password, const std::string& salt)
{
    // The password comes first and nothing separates the two parts: password "ab" with salt "cd"
    // hashes the four bytes "abcd". Swapping them would change every digest.
    const std::string salted = password + salt;
    return sha1_hex(salted.data(), salted.size());
}

void ManagerDispatcher::SendCapabilities()
{
    protocol::Capabilities capabilities;
    // With the setting at 0 the list stays empty, but the message is still sent, since the
    // manager's own capabilities are what move the handshake on.
    if (mSettings.integer(KR_ENV_INPUTS_USE_UDP) != 0)
        CapabilitiesFactory::AddCapability(capabilities, protocol::UDP_INPUTS);
    CapabilitiesFactory::PrintCapabilities(capabilities, "ManagerDispatcher::SendCapabilities");
    send(protocol::M_CAPABILITIES, &capabilities);
}

void ManagerDispatcher::ReceiveCapabilities(const ProtobufMessage& message)
{
    protocol::Capabilities capabilities;
    parseBody(message, capabilities);
    CapabilitiesFactory::PrintCapabilities(capabilities, "ManagerDispatcher::ReceiveCapabilities");
    std::vector<std::string> names;
    CapabilitiesFactory::GetCapabilityNames(capabilities, names);
    // The host gets the names as a new list; the local one is given up and must not be read
    // afterwards.
    mHost->setManagerCapabilities(std::move(names));
}

// Four messages leave in a fixed order: CM_SET_LANGUAGE, CM_SYSTEM_INFO, CM_VIDEO_SETTINGS and
// CM_VALIDATE_VERSION. The middle two are sent from inside SendValidateVersion.
void ManagerDispatcher::SendLanguageAndVersion()
{
    SendSetLanguage(mHost->urlSettings().language());
    SendValidateVersion(mHost->softwareId(), static_cast<uint32_t>(mHost->buildNumber()));
}

void ManagerDispatcher::SendSetLanguage(GUILanguage language)
{
    KR_LOG(KR_LOG_INFO, "C=>M: CM_SET_LANGUAGE: %d", static_cast<int>(language));
    protocol::cm::SetLanguage message;
    // Two languages exist on the wire here: any GUI language other than Russian is announced as
    // English.
    message.set_language(language == GUI_LANGUAGE_RUSSIAN ? protocol::LANGUAGE_RU : protocol::LANGUAGE_EN);
    send(protocol::CM_SET_LANGUAGE, &message);
}

void ManagerDispatcher::SendValidateVersion(const std::string& software, uint32_t build_number)
{
    // The version request goes last because its answer triggers Authorise. System information and
    // video settings are thus sent before any login.
    SendSystemInfo();
    SendVideoSettings();
    KR_LOG(KR_LOG_INFO, "C=>M: CM_VALIDATE_VERSION [name:%s, version: %u]", software.c_str(), build_number);
    protocol::cm::ValidateVersion message;
    message.set_software(software);
    // The build number is unsigned, so widening it keeps large values positive: 3000000000 is sent
    // as 3000000000.
    message.set_version(static_cast<int64_t>(build_number));
    send(protocol::CM_VALIDATE_VERSION, &message);
}

void ManagerDispatcher::SendSystemInfo()
{
    protocol::SystemInfo message;
    const kr_system_info_pair* pairs = mSessionParams.system_info;
    // A null list ends the loop at once, whatever the count says, and an empty CM_SYSTEM_INFO is
    // still sent.
    for (int i = 0; pairs && i < mSessionParams.system_info_count; ++i) {
        protocol::SystemInfo_SystemParam* param = message.add_system_params();
        param->set_name(text_or_empty(pairs[i].key));
        param->set_value(text_or_empty(pairs[i].value));
    }
    send(protocol::CM_SYSTEM_INFO, &message);
}

void ManagerDispatcher::SendVideoSettings()
{
    std::string log_text;
    // Build returns the message and fills log_text as a side product, so the log line has to come
    // after it.
    const protocol::VideoSettings message =
        VideoSettingsBuilder::Build(mSettings, mSessionParams.system_info, mSessionParams.system_info_count, log_text);
    KR_LOG(KR_LOG_INFO, "C=>M: CM_VIDEO_SETTINGS: %s", log_text.c_str());
    send(protocol::CM_VIDEO_SETTINGS, &message);
}

// Takes over the addresses first, then compares versions, then handles the language, and finally
// logs in. Each address is replaced only when the answer carries it; an absent one leaves the
// current setting as it is.
void ManagerDispatcher::ValidateVersion(const ProtobufMessage& message)
{
    protocol::mc::ValidateVersionResponse answer;
    parseBody(message, answer);
    PlayerUrlAndLanguageSettings& urls = mHost->urlSettings();
    if (answer.has_url_website()) {
        KR_LOG(KR_LOG_INFO, "Website(manager): %s", answer.url_website().c_str());
        urls.setWebsiteUrl(answer.url_website());
    }
    if (answer.has_url_update()) {
        KR_LOG(KR_LOG_INFO, "Update API(manager): %s", answer.url_update().c_str());
        urls.setUpdateApiUrl(answer.url_update());
    }
    if (answer.has_url_select_payment()) {
        KR_LOG(KR_LOG_INFO, "Select subscription URL(manager): %s", answer.url_select_payment().c_str());
        urls.setSelectPaymentUrl(answer.url_select_payment());
    }

    const uint32_t build_number = static_cast<uint32_t>(mHost->buildNumber());
    const int64_t offered = answer.version();
    // The comparison is made in 64 bits. Cut to 32 bits, an offered 4294967297 would look equal to
    // build 1. Any difference counts, an older version too: build 120 with 118 offered gives the
    // suffix " (available version: 118)".
    if (offered != static_cast<int64_t>(build_number)) {
        mHost->setVersionSuffix(" (available version: " + std::to_string(offered) + ")");
        // The versions print as the 32-bit numbers they are on the client's side.
        if (answer.is_critical()) {
            KR_LOG(KR_LOG_INFO, "Client software should be updated from version %u to %u (%s).", build_number,
                   static_cast<uint32_t>(offered), answer.url_update().c_str());
        } else {
            KR_LOG(KR_LOG_INFO, "New software version available %u. Update url: %s. (Current version: %d)",
                   static_cast<uint32_t>(offered), answer.url_update().c_str(), static_cast<int>(build_number));
        }
        // A required update arrives as the manager's M_ERROR; nothing more happens here.
    }

    // A language other than these two changes nothing. The change is posted to the pool rather
    // than applied here.
    if (answer.has_language()) {
        if (answer.language() == protocol::LANGUAGE_EN) {
            KR_LOG(KR_LOG_INFO, "Changing GUI language to english");
            mHost->pool().post<ArgsMessageBase<GUILanguage>>(PLAYERMSG_SET_LANGUAGE, GUI_LANGUAGE_ENGLISH);
        } else if (answer.language() == protocol::LANGUAGE_RU) {
            KR_LOG(KR_LOG_INFO, "Changing GUI language to russian");
            mHost->pool().post<ArgsMessageBase<GUILanguage>>(PLAYERMSG_SET_LANGUAGE, GUI_LANGUAGE_RUSSIAN);
        }
    }
    // This runs whatever the version comparison found, a critical difference included.
    Authorise();
}

// Sends at most one login message, chosen by the mode SetSessionParams stored. The answer comes
// back later as MC_AUTH_SUCCESS, MC_AUTH_FAILED or another table entry.
void ManagerDispatcher::Authorise()
{
    // Each send is logged with its type name only: the password, its digest and the tokens
    // never reach the log.
    switch (mAuthMode) {
    case AuthMode::Password: {
        const std::string salt = mSettings.text(KR_ENV_SECURITY_PASSWORD_SALT);
        // The test only logs. CM_AUTH still goes out, and the decision is left to the manager.
        if (salt.empty())
            KR_LOG(KR_LOG_ERROR, "M: the password salt setting is empty; the manager will refuse the login");
        protocol::cm::Auth auth;
        auth.set_login(mSessionParams.login);
        auth.set_password(PasswordDigest(mSessionParams.password, salt));
        auth.set_game_id(static_cast<int64_t>(mSessionParams.game_id));
        send(protocol::CM_AUTH, &auth);
        break;
    }
    case AuthMode::Token: {
        protocol::cm::AuthToken auth;
        auth.set_token(mSessionParams.token);
        send(protocol::CM_AUTH_TOKEN, &auth);
        break;
    }
    case AuthMode::Partner: {
        protocol::cm::AuthTokenLumsel auth;
        // Partner mode is chosen without looking at the token, so this field may be empty.
        auth.set_token(mSessionParams.token);
        auth.set_game_center_game_id(mSessionParams.partner_game_center_game_id);
        auth.set_remote_params_gc(mSessionParams.partner_remote_params);
        send(protocol::CM_AUTH_TOKEN_LUMSEL, &auth);
        break;
    }
    // Nothing is sent in these modes. They are listed instead of using a default label, so a
    // compiler that checks enum switches can point out a mode added later.
    case AuthMode::TokenWithGame:
    case AuthMode::None:
        break;
    }
}

// The body is parsed but none of its fields is used: the exception is built from the fixed error
// code and the GUI. It is raised as not critical.
void ManagerDispatcher::AuthFailed(const ProtobufMessage& message)
{
    protocol::mc::AuthFailed failed;
    parseBody(message, failed);
    const BehaviorException exception(PlayerErrorBadAuthorization, mHost->gui());
    mHost->raiseBehaviorException(exception, false);
}

void ManagerDispatcher::AllBusy(const ProtobufMessage& message)
{
    // The message is held by a shared pointer because the exception carries it onward, beyond this
    // handler.
    auto busy = std::make_shared<protocol::mc::AllBusy>();
    parseBody(message, *busy);
    if (busy->has_faq_url()) {
        KR_LOG(KR_LOG_INFO, "All busy FAQ url (manager): %s", busy->faq_url().c_str());
        // The address is stored before the exception is raised, so whoever reacts to the error
        // already finds it.
        mHost->urlSettings().setAllBusyFaqUrl(busy->faq_url());
    }
    const AbstractPlayerGUI* gui = mHost->gui();
    // The GUI may be missing; the built-in error text then stands in for its text.
    const std::string text = gui ? gui->getErrorText(PlayerErrorNotServers) : playerErrorToString(PlayerErrorNotServers);
    // The pointer is given up here, so every read of busy has to come before this line.
    const BehaviorException exception(text, PlayerErrorNotServers, protocol::MC_ALL_BUSY, std::move(busy));
    mHost->raiseBehaviorException(exception, false);
}

// Makes no connection itself. It posts the progress first and the direction second, so the
// loader's notice enters the pool ahead of the message that acts on the server.
void ManagerDispatcher::Play(const ProtobufMessage& message)
{
    mHost->pool().post<SetProgressMessage>(static_cast<int32_t>(GUIText::PROG_LOOKING_FOR_SERVER),
                                          kDirectionProgressPercent);
    protocol::mc::DirectionPlay direction;
    parseBody(message, direction);
    KR_LOG(KR_LOG_INFO, "Finally obtained server - %s:%d", direction.ip().c_str(), static_cast<int>(direction.port()));
    mHost->pool().post<ServerMessageBase<protocol::mc::DirectionPlay>>(PLAYERMSG_DIRECTION_PLAY, direction);
}

// Works like Play but posts no progress, and its own message type lets the receiver tell a speed
// test from a game start.
void ManagerDispatcher::DirectionSpeedTest(const ProtobufMessage& message)
{
    protocol::mc::DirectionSpeedTest direction;
    parseBody(message, direction);
    mHost->pool().post<ServerMessageBase<protocol::mc::DirectionSpeedTest>>(PLAYERMSG_DIRECTION_SPEED_TEST,
                                                                              direction);
}

void ManagerDispatcher::InServerQueue(const ProtobufMessage& message)
{
    protocol::mc::InServerQueue queue;
    parseBody(message, queue);
    // The fields are unpacked here, so the posted message is built from plain values and not from
    // the protobuf object.
    mHost->pool().post<InServerQueueMessage>(queue.header(), queue.message(), queue.current_time());
}

void ManagerDispatcher::ServerLoading(const ProtobufMessage& message)
{
    protocol::mc::ServerLoading loading;
    parseBody(message, loading);
    mHost->pool().post<ServerLoadingMessage>(loading.header(), loading.message());
}

void ManagerDispatcher::ServerLoadComplete(const ProtobufMessage& message)
{
    protocol::mc::ServerLoadComplete complete;
    parseBody(message, complete);
    mHost->pool().post<ArgsMessageBase<std::string>>(PLAYERMSG_SERVER_LOAD_COMPLETE, complete.header());
}

// The progress is rescaled before posting: 50 becomes 35, and 101 becomes 60 because the division
// drops the remainder. The value is not clamped, so a report above 100 ends above 60.
void ManagerDispatcher::LoadingProfiles(const ProtobufMessage& message)
{
    protocol::mc::LoadingProfiles loading;
    parseBody(message, loading);
    // An absent progress reads as 0. The sum cannot overflow: half an int32 plus 10 fits.
    const int32_t progress = loading.progress() / kProfilesProgressDivisor + kProfilesProgressBase;
    mHost->pool().post<LoadingProfilesMessage>(loading.header(), loading.message(), progress);
}

void ManagerDispatcher::SubscriptionPartOfDayExpired(const ProtobufMessage& message)
{
    auto expired = std::make_shared<protocol::mc::SubscriptionPartOfDayEnd>();
    parseBody(message, *expired);
    // The host and the exception share one object, so the pointer is copied and not moved. It is
    // stored before the raise so that code handling the exception can already read it.
    mHost->setLastServerMessage(expired);
    const BehaviorException exception("M: Subscription Part Of Day End", PlayerErrorSubscriptionPartOfDayExpired,
                                      protocol::MC_SUBSCRIPTION_PART_OF_DAY_EXPIRED, expired);
    // Raised as critical, unlike a failed login or busy servers.
    mHost->raiseBehaviorException(exception, true);
}
