/*
 * Fetches a play URL on a worker thread and hands the outcome to the player thread as a pooled
 * message. activate puts up the waiting screen and starts the worker; run registers it with the
 * thread monitor and calls requestPartnerPlay, which posts the URL, an error, or nothing after an
 * abort. The threads share mLeaving for stopping: the destructor sets it, the REST client watches
 * it, and the join follows.
 */
#include "player/states/partner_launch_state.h"

#include <array>
#include <algorithm>

#include "desktop/kr_args.h"
#include "logger/logger.h"
#include "player/player_messages.h"
#include "player/state_host.h"
#include "player/worker_threads.h"
#include "restapi/client_api.h"
#include "thread_monitor/thread_monitor_service.h"
#include "ui/gui_texts.h"
#include "player/player_gui.h"
#include "player/waiting_modal.h"
#include "ui/text_block.h"

namespace {

constexpr int kAttempts = 3;

// API answers after which another attempt cannot succeed.
constexpr std::array<int, 10> kFinalApiErrors = {1, 24, 35, 37, 38, 39, 40, 41, 100, 113};

bool isFinalApiError(int code)
{
    return std::find(kFinalApiErrors.begin(), kFinalApiErrors.end(), code) != kFinalApiErrors.end();
}

// Chooses the message from what the last attempt left in api: with has_error set no API text goes
// along, otherwise the API's own message does.
void postFailure(const ClientAPI& api, ThreadMessagePool& pool)
{
    if (api.has_error()) {
        KR_LOG(KR_LOG_INFO, "[lumsel] api not response or request json is bad");
        pool.post<ErrorMessage>(std::string(), PlayerErrorRestApiNotResponding, false);
        return;
    }
    KR_LOG(KR_LOG_INFO, "[lumsel] api response error, code: %d, message: %s", api.answer_code(),
           api.answer_message().c_str());
    pool.post<ErrorMessage>(std::string(), api.answer_message(), PlayerErrorRestApiError, false);
}

}  // namespace

PartnerLaunchFields PartnerLaunchFields::fromArgs(const kr_args& args)
{
    // Positional initialisation: the order must follow the member order of PartnerLaunchFields,
    // since swapped strings would still compile.
    return {args.partner_user_id, args.partner_union_person_id, args.partner_union_auth_token,
            args.partner_play_config};
}

void requestPartnerPlay(ClientAPI& api, const PartnerLaunchFields& fields, ThreadMessagePool& pool,
                        const std::function<void()>& tick)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        tick();
        std::string key, play_url;
        if (api.request_play(player_state_lumsel::kPartnerGameId, fields.user_id, fields.union_person_id,
                             fields.union_auth_token, fields.play_configuration, key, play_url)) {
            pool.post<ArgsMessageBase<std::string>>(PLAYERMSG_START_AFTER_LUMSEL, play_url);
            return;
        }
        // Tested before the error cases, so that a request the state itself cut short is neither
        // retried nor reported as a failure.
        if (api.last_result() == RestAPI::kAborted) {
            KR_LOG(KR_LOG_INFO, "[lumsel] the play request was stopped");
            return;
        }
        if (api.has_error()) {
            KR_LOG(KR_LOG_DEBUG, "[lumsel] result false and json status fail, status %d, error code: %d, message: %s",
                   static_cast<int>(api.has_error()), api.answer_code(), api.answer_message().c_str());
            continue;
        }
        // Code 24, for example, ends the loop after the first attempt, while a code outside the
        // list, say 5, is tried again until three attempts are used up. Both ways lead to
        // postFailure below.
        if (isFinalApiError(api.answer_code())) {
            KR_LOG(KR_LOG_INFO, "[lumsel] after some attempts api response error, code: %d, message: %s",
                   api.answer_code(), api.answer_message().c_str());
            break;
        }
        KR_LOG(KR_LOG_INFO, "[lumsel] after some attempts api response unknown error, code: %d, message: %s",
               api.answer_code(), api.answer_message().c_str());
    }
    postFailure(api, pool);
}

player_state_lumsel::player_state_lumsel(StateHost* host, const std::string& rest_base_url,
                                         const PartnerLaunchFields& fields, const std::string& language)
    : AbstractPlayerState(host),
      mApi(std::make_unique<ClientAPI>(rest_base_url, std::string(),
                                       host->settings().text(KR_ENV_SECURITY_PARTNER_API_KEY), kPartnerName,
                                       language)),
      mFields(fields)
{
    mApi->abortWhen(mLeaving);
}

player_state_lumsel::~player_state_lumsel()
{
    // The flag must be set before the join, or the join would wait for the request to run its
    // course. Members are destroyed after this body, so the worker is done with mApi and mFields
    // by then.
    mLeaving = true;
    join_worker_thread(mWorker);
}

void player_state_lumsel::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_INFO, "Player entered state");
    if (AbstractPlayerGUI* gui = mHost->gui()) {
        // The search screen of the resolve-server state, without its tips.
        ModalMessage searching =
            waiting_modal(gui, gui->text(static_cast<int32_t>(GUIText::SERVER_SEARCHING)), std::string());
        searching.tips = 0;
        searching.progress = 1;
        mHost->showModal(context.context, searching);
        gui->setProgress(100, std::string(), false);
    }
    // Runs once per object: assigning to a std::thread that is still joinable terminates the
    // program, and deactivate does not join it.
    mWorker = std::thread([this] { run(); });
}

void player_state_lumsel::deactivate(const PlayerStateContext& /*context*/)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_INFO, "Player leaved state");
}

void player_state_lumsel::run()
{
    // The tick lambda borrows this local by reference, which holds because requestPartnerPlay
    // calls it synchronously and returns before run does.
    const std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread(kThreadName);
    requestPartnerPlay(*mApi, mFields, mHost->pool(), [&monitor] { monitor->tick(); });
}
