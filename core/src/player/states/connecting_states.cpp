/*
 * Takes a session from the search for a server to the start of play. While searching, a waiting
 * modal is up and thread messages replace it with queue or loading news, move its progress bar or
 * switch to a speed test. Initialization then connects the services on a worker thread, which
 * posts its outcome to the host's pool, so the player thread alone changes state. The worker uses
 * the state's own members and is therefore joined before the state goes away.
 */
#include "player/states/connecting_states.h"

#include "ga/ga_events.h"
#include "helpers/string_helpers.h"
#include "kr_player_step.h"
#include "logger/logger.h"
#include "network.manager-client.pb.h"
#include "player/behavior_exception.h"
#include "player/player_gui.h"
#include "player/player_messages.h"
#include "player/state_host.h"
#include "player/waiting_modal.h"
#include "player/worker_threads.h"
#include "thread_monitor/thread_monitor_service.h"
#include "ui/gui_texts.h"
#include "ui/player_gui.h"
#include "ui/text_block.h"

namespace {

// The bar's value once the server has loaded; later PLAYERMSG_LOADING_PROFILES messages set it to
// their own progress.
constexpr int32_t kLoadCompleteProgress = 10;

}  // namespace

void PlayerStateResolveServer::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Player entered state");
    mHost->setGACategory(GAEC_SHOW_SERVER_SEARCHING);
    // Without a GUI the search goes on with no modal; the category and the timer are set either
    // way.
    if (AbstractPlayerGUI* gui = mHost->gui()) {
        ModalMessage modal =
            waiting_modal(gui, gui->text(static_cast<int32_t>(GUIText::SERVER_SEARCHING)), std::string());
        modal.progress = 1;
        gui->setProgress(100, std::string(), false);
        mHost->showModal(context.context, modal);
    }
    // A session searched for again (a retry, a reconnect) shows no time until it plays.
    mHost->setTimerEnabled(false);
}

void PlayerStateResolveServer::deactivate(const PlayerStateContext&)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Player leaved state");
}

// The category changes before the modal shows, so events sent while it is up count under the new
// one.
void PlayerStateResolveServer::showWaitingModal(kr_context* context, int32_t category, const ModalMessage& message)
{
    mHost->setGACategory(category);
    mHost->showModal(context, message);
}

// False leaves the message to the Player. That includes a known type whose object fails the cast,
// so a mismatched message is never read as the wrong class.
bool PlayerStateResolveServer::processMessage(kr_context* context, const ThreadMessageBase& message)
{
    KR_CHECK_THREAD(mPlayerThread);
    switch (message.type()) {
    case PLAYERMSG_DIRECTION_SPEED_TEST: {
        const auto* direction =
            dynamic_cast<const ServerMessageBase<jx::network::protocol::mc::DirectionSpeedTest>*>(&message);
        if (!direction || !mMakeSpeedTest)
            return false;
        // The switch waits for the end of the drain, so this state still sees the messages queued
        // behind this one.
        mHost->setNextState(mMakeSpeedTest(direction->message()));
        return true;
    }
    case PLAYERMSG_IN_SERVER_QUEUE: {
        const auto* queue = dynamic_cast<const InServerQueueMessage*>(&message);
        if (!queue)
            return false;
        // The countdown is there but hidden: the queue position, not the time, is the news.
        ModalMessage modal = waiting_modal(mHost->gui(), queue->header(), queue->message());
        modal.timer = 1;
        modal.timer_hidden = 1;
        // The queue's time is narrowed to the modal's 32-bit field.
        modal.timer_start = static_cast<int32_t>(queue->currentTime());
        showWaitingModal(context, GAEC_SHOW_QUEUE, modal);
        return true;
    }
    case PLAYERMSG_SERVER_LOADING: {
        const auto* loading = dynamic_cast<const ServerLoadingMessage*>(&message);
        if (!loading)
            return false;
        ModalMessage modal = waiting_modal(mHost->gui(), loading->header(), loading->message());
        modal.timer = 1;
        showWaitingModal(context, GAEC_SHOW_SERVER_LOADING, modal);
        return true;
    }
    case PLAYERMSG_SERVER_LOAD_COMPLETE: {
        const auto* complete = dynamic_cast<const ArgsMessageBase<std::string>*>(&message);
        if (!complete)
            return false;
        // The text becomes the header in capitals, "Racing" as "RACING", with an empty message
        // below.
        ModalMessage modal = waiting_modal(mHost->gui(), to_upper(complete->value()), std::string());
        modal.progress = 1;
        showWaitingModal(context, GAEC_SHOW_GAME_LOADING, modal);
        if (AbstractPlayerGUI* gui = mHost->gui())
            gui->setProgress(kLoadCompleteProgress, std::string(), true);
        return true;
    }
    case PLAYERMSG_LOADING_PROFILES: {
        const auto* profiles = dynamic_cast<const LoadingProfilesMessage*>(&message);
        if (!profiles)
            return false;
        // Only the progress bar moves; the queue's or the loading's modal stays.
        if (AbstractPlayerGUI* gui = mHost->gui())
            gui->setProgress(profiles->progress(), profiles->message(), true);
        return true;
    }
    default:
        return false;
    }
}

// Starts no work, so deactivate has nothing to stop or join.
void PlayerStateResolveGame::activate(const PlayerStateContext&)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Player entered state");
}

void PlayerStateResolveGame::deactivate(const PlayerStateContext&)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Player leaved state");
}

PlayerStateInitialization::PlayerStateInitialization(StateHost* host, ServiceConnector& connector,
                                                     const StreamEndpoints& endpoints)
    : AbstractPlayerState(host), mConnector(connector), mEndpoints(endpoints)
{
}

// Covers a state destroyed without deactivate: destroying a std::thread that is still joinable
// ends the process. After a normal deactivate both calls run a second time, so they must stay
// repeatable.
PlayerStateInitialization::~PlayerStateInitialization()
{
    mHost->stopInputConnect();
    InitializationThreadWait();
}

void PlayerStateInitialization::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Player entered state");
    mHost->setInputDevices(*context.input_devices);
    // A refused push is only logged; the connection still goes ahead.
    const int pushed = kr_player_push_output_command(context.io, KR_PLAYER_OUT_RESET_GRAPHICS, 0, 0, "");
    if (pushed != KR_PLAYER_PUSH_OK)
        KR_LOG(KR_LOG_ERROR, "Sended output params to change stream were incorrect with result = %d.", pushed);
    // The badge the direction switched on counts down from here on.
    mHost->setTimerEnabled(true);
    // Started last, so the input devices are set before the worker connects. It captures this,
    // which is why the state must outlive it.
    mThread = std::thread([this] { InitializationThread(); });
}

void PlayerStateInitialization::deactivate(const PlayerStateContext&)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Player leaving state");
    // A pending input connection attempt ends early, so the join below does not wait for it.
    mHost->stopInputConnect();
    InitializationThreadWait();
    KR_LOG(KR_LOG_DEBUG, "Player leaved state");
}

bool PlayerStateInitialization::processMessage(kr_context*, const ThreadMessageBase& message)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (message.type() != PLAYERMSG_SERVICES_CONNECTED)
        return false;
    // Leads to deactivate, whose join is short here: posting this message was the worker's last
    // real step.
    mHost->resumePlaying();
    return true;
}

// Runs on the worker. Every exception from connecting is caught here, since one leaving a thread
// function would terminate the process.
void PlayerStateInitialization::InitializationThread()
{
    const std::shared_ptr<IThreadMonitor> monitor =
        ThreadMonitorService::instance()->registerThread("Player initialization");
    try {
        // A false result posts nothing, and this state stays current until something else requests
        // a change.
        if (mConnector.connectServices(mEndpoints))
            mHost->pool().post<SimpleMessage>(PLAYERMSG_SERVICES_CONNECTED);
    } catch (const BehaviorException& exception) {
        monitor->error(exception.text());
        mHost->pool().post<ErrorMessage>(exception.title(), exception.text(), exception.code(), true);
    } catch (...) {
        // Other exceptions, std::exception included, lose their details and arrive as an internal
        // error without a title.
        monitor->error("Unknown error");
        mHost->pool().post<ErrorMessage>(std::string(), "Unknown error", PlayerErrorInternal, true);
    }
}

void PlayerStateInitialization::InitializationThreadWait() { join_worker_thread(mThread); }
