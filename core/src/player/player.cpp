/*
 * Runs one session as a state machine driven by step(), whose first call also builds the GUI and
 * checks the start-up block. Commands go to the current state and then to the Player; pool
 * messages reach the Player only when the state declines them. Other threads take part by posting
 * into mPool. Much is stored and carried out later: the next state in mPendingState, output for
 * the shell in mPendingOutput, and blocking closes in mAfterHandler. The session ends when no
 * state is current and none may still be waited for.
 */
#include "player/player.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>

#include "common/md5.h"
#include "common/parse_integer.h"
#include "kr_context.h"
#include "kr_player_interface_version.h"
#include "kr_player_step.h"
#include "logger/logger.h"
#include "network.client-server.pb.h"
#include "player/capabilities_factory.h"
#include "player/experiments/direction_observer.h"
#include "player/input_device_requirement.h"
#include "player/service_disconnect.h"
#include "player/waiting_modal.h"
#include "common/version.h"
#include "transport/connection_manager.h"
#include "ui/gui_texts.h"

#ifndef KR_BUILD_MACHINE
#error "KR_BUILD_MACHINE must be set by the build"
#endif

namespace protocol = jx::network::protocol;

namespace {

constexpr const char* kBranchName = "release_candidate";
constexpr int kDefaultKeepAliveSeconds = 6;
constexpr int kDefaultCloseConfirmationSeconds = 30;
// Where the cursor of a new GUI stands; the mouse commands move it later, and only while the
// Player is inactive.
constexpr int32_t kInitialCursorX = 640;
constexpr int32_t kInitialCursorY = 360;


const char* bool_text(bool value) { return value ? "true" : "false"; }

// Eight hexadecimal digits of the digest as a number; the digest's text always holds them.
uint32_t hex_group(const char* hex)
{
    // The rules admit the whole unsigned 32-bit range, so "ffffffff" gives 4294967295. The view is
    // cut to eight characters because the digest's text runs on into the next group.
    IntegerRules rules;
    rules.allow_sign = false;
    rules.base = 16;
    rules.min = 0;
    rules.max = UINT32_MAX;
    return static_cast<uint32_t>(parse_integer(std::string_view(hex, 8), rules).value_or(0));
}

}  // namespace

// The components receive *this while it is still being built, and the GUI does not exist yet: it
// is made in the first step, which has the context at hand. That is why so much code below tests
// mGui. The step participants are added last, when the services, the session and the game
// controller's host are all in place.
Player::Player(kr_context* /*context*/, std::unique_ptr<PlayerComponents> components, const SettingsView& settings)
    : mSettings(settings), mComponents(std::move(components)),
      mConnectionManager(std::make_shared<ConnectionManager>(kConnectionThreads))
{
    mInputService = mComponents->createInputService(*this);
    mAnalytics = mComponents->createAnalytics(mSettings);
    mSession = mComponents->createSession(*this);
    mGameControllerHost = mComponents->createGameControllerHost(*this);
    // The flag stays set until a full disconnectServices clears it.
    mSession->SetOnConnected(LinkId::GameController, [this] { mGameControllerConnected = true; });
    mComponents->addStepParticipants(*this, mParticipants);
}

Player::~Player()
{
    // States may own worker threads that post into the pool or use the session, the GUI and
    // the services: they go first, while everything they use is still alive.
    mPendingState.reset();
    mDiscardedStates.clear();
    // The current state is destroyed without its deactivate(), unlike at a switch in
    // applyPendingState: there is no context or player io to hand it here.
    mCurrentState.reset();
}

// KR_PLAYER_STEP_CONTINUE asks for another step; the other results end the core. Whatever is
// thrown inside the try block is turned into a result, so the caller sees a code and not an
// exception.
int Player::step(kr_context* context, kr_player_io* io, double delta_seconds, bool* render)
{
    KR_CHECK_THREAD(mPlayerThread);
    try {
        // Keyed on the start-up, not on "no current state": when the graphics device is not
        // usable in the first step the first state waits, and the next step must neither run
        // the start-up again nor end the core.
        if (!mStartupDone) {
            KR_LOG(KR_LOG_INFO, "Player started: %s-%s (%s) (%s)", kr_version::kVersionNumber, kr_version::kSourceRevision,
                   KR_BUILD_MACHINE, kBranchName);
            // The order matters: activate() passes the active flag on to the GUI, and startup()
            // may create a state that uses it.
            createGui(context, *io);
            activate();
            const int result = startup(context, *io);
            if (result != KR_PLAYER_STEP_CONTINUE) {
                // The GUI's resources are given back in this same call, since the caller is told
                // to end and the context is at hand now.
                releaseGuiResources(context);
                return result;
            }
            mStartupDone = true;
            mRunning = true;
        }
        // Cuts a step longer than 1 s to 1 s before anything else sees it: after a stall the
        // countdown, the drawing's pacing, the on-screen devices and a state switch all move by
        // at most one second.
        mStatistics.updateFrame(delta_seconds);
        // Built after updateFrame so that the participants and the state switch get the shortened
        // time: a stall of 3.2 s reaches them as 1.0.
        const StepContext step{context, io, delta_seconds, render, &io->input_state, &io->input_devices};
        mParticipants.step(StepStage::Countdown, step);
        mParticipants.step(StepStage::DemoPoll, step);
        // Runs before processState, so anything the session posts into the pool here is handled in
        // the same step.
        mSession->Process();
        processState(step);
        // A finalization state requested by this timeout comes after this step's switch, so it
        // becomes current in the next step.
        BeforeCloseConfirmationTimeout();
        // Comes before the end check, so an address or session id requested in the last step still
        // reaches the shell. A request made by the stages further down waits for the next step.
        emitPendingOutput(*io);

        // A state waiting for the graphics device keeps the core alive.
        if (!mCurrentState && !(mRunning && mPendingState)) {
            releaseGuiResources(context);
            // The result is KR_PLAYER_STEP_BAD_BEHAVIOUR when a PLAYERMSG_CANSTART message met an
            // undefined launch behaviour; otherwise it keeps its initial value.
            return mEndResult;
        }
        mParticipants.step(StepStage::MediaServices, step);
        mParticipants.step(StepStage::Drawing, step);
        // Follows the media and drawing stages so that the figures they feed belong to this step's
        // commit.
        mStatistics.commit();
        mParticipants.step(StepStage::Commit, step);
        return KR_PLAYER_STEP_CONTINUE;
    } catch (const BehaviorException& exception) {
        // This code has a result of its own: the shell gets the update address as an output
        // command and KR_PLAYER_STEP_UPDATE as the answer. When the command cannot be pushed, that
        // is logged and the answer stays the same.
        if (exception.code() == PlayerErrorNeedUpdate) {
            const int pushed = kr_player_push_output_command(io, KR_PLAYER_OUT_UPDATE, 0, 0,
                                                             mUrlSettings.updateApiUrl().c_str());
            if (pushed != KR_PLAYER_PUSH_OK)
                KR_LOG(KR_LOG_WARNING, "Sended output params to update were incorrect with result = %d.", pushed);
            return KR_PLAYER_STEP_UPDATE;
        }
        KR_LOG(KR_LOG_ERROR, "Player::step() BehaviorException: %s", exception.title().c_str());
        return KR_PLAYER_STEP_STOP;
    } catch (const std::exception& exception) {
        KR_LOG(KR_LOG_ERROR, "Player::step() exception: %s", exception.what());
        return KR_PLAYER_STEP_STOP;
    } catch (...) {
        KR_LOG(KR_LOG_ERROR, "Player::step() exception: %s", "not a standard exception");
        return KR_PLAYER_STEP_STOP;
    }
}

void Player::createGui(kr_context* context, kr_player_io& io)
{
    mSystemInfoCount = io.args.system_info_count;
    mSystemInfo = io.args.system_info;
    // Zero and negative values both turn UDP input off.
    mUdpInputsAllowed = mSettings.integer(KR_ENV_INPUTS_USE_UDP) > 0;

    mGui = mComponents->createGui(*this);
    mGui->setActive(mActive);
    mGui->setCursorPosition(kInitialCursorX, kInitialCursorY);
    // The GUI is given the language read back from mUrlSettings, so its texts and the site
    // addresses follow the same choice.
    mUrlSettings.setLanguage(io.args.language);
    mGui->setLanguage(mUrlSettings.language(), context);
    mGui->initialize(context);
    // Only the first gamepad slot counts here, and only the exact value 1 means present;
    // processState applies the same test in each step.
    const bool gamepad = io.input_devices.gamepads[0].present == 1;
    mGui->setGamepadPresent(gamepad);
    if (gamepad)
        mGui->showHotkeyHints();
    mGui->setCommandSlot([this](int32_t command) { onGuiCommand(command); });
}

// Does nothing before createGui has run. The GUI object itself stays, so later calls through mGui
// still find it.
void Player::releaseGuiResources(kr_context* context)
{
    if (mGui)
        mGui->releaseResources(context);
}

// Returns KR_PLAYER_STEP_CONTINUE when the session was started or a state now waits for an input
// device. With any other result step() releases the GUI's resources and hands the code to the
// shell.
int Player::startup(kr_context* context, kr_player_io& io)
{
    const kr_args& args = io.args;
    const uint16_t* version = args.interface_version;
    const uint16_t* const expected = kr_interface::kVersion;
    if (!std::equal(expected, expected + 4, version)) {
        KR_LOG(KR_LOG_ERROR,
               "The Korvane API header files version is incorrect, this may cause application crash:\n"
               "  * core library used version: %d.%d.%d.%d-%d\n"
               "  * context library used version: %d.%d.%d.%d-%d\n"
               "Please fix this issue and rebuild application.",
               expected[0], expected[1], expected[2], kDefaultBuildNumber, expected[3], version[0], version[1],
               version[2], args.build_number, version[3]);
        return KR_PLAYER_STEP_STOP;
    }

    // An empty id keeps the default name, as a build number of 0 below keeps the default number.
    if (args.software_id[0] != '\0' && mSoftwareId != args.software_id) {
        KR_LOG(KR_LOG_DEBUG,
               "Redefining default software name [%s] with software name [%s] passed in startup paramenters.",
               mSoftwareId.c_str(), args.software_id);
        mSoftwareId = args.software_id;
    }
    if (args.build_number != 0 && args.build_number != mBuildNumber) {
        KR_LOG(KR_LOG_DEBUG, "Redefining default version [%d] with version [%d] passed in startup paramenters.",
               mBuildNumber, args.build_number);
        mBuildNumber = args.build_number;
    }

    // Must be stored before the two calls that use it: rebuildSessionText shows it, and
    // makeAnalyticsClientId may derive the client id from it.
    mConnectionSessionId = args.session_id;
    rebuildSessionText();
    KR_LOG(KR_LOG_INFO, "ConnectionSessionId: %s", mConnectionSessionId.c_str());

    makeAnalyticsClientId(args);
    // A property id in the start-up block takes precedence over the one set at build time.
    const std::string property_id = args.ga_tid[0] != '\0' ? args.ga_tid : KR_PLAYER_GA_PROPERTY_ID;
    // Has to precede startSession, which sends the first analytics event through setGACategory.
    mAnalytics->initialize(property_id, mGAClientId);

    // The participants take over what the start-up block hands them (the host audio callback).
    mParticipants.start(context, args);

    // With a required device missing, the session is not started here. The waiting state takes
    // over, and the later PLAYERMSG_CANSTART message leads to the same startSession call.
    if (isInputDeviceMissing(io.args.input_device_mask, io.input_devices)) {
        setNextState(mComponents->createWaitForInputDevicesState(*this, context, io));
        return KR_PLAYER_STEP_CONTINUE;
    }
    // The participants are already started at this point, so the media services have their context
    // and the host's audio callback before a connection can begin.
    return startSession(io);
}

// Picks the client id in a fixed order: the one the shell gave, then one derived from the session
// id, then a generated one.
void Player::makeAnalyticsClientId(const kr_args& args)
{
    mGAClientId = args.ga_cid;
    if (!mGAClientId.empty())
        return;
    char text[32];
    if (!mConnectionSessionId.empty()) {
        // A stable id per session: the MD5 of the session id read as four 32-bit numbers.
        Md5 md5;
        const char* hex = md5.digest(mConnectionSessionId.data(), mConnectionSessionId.size());
        // Unsigned addition wraps at 32 bits, which is harmless for an id: ffffffff plus 00000002
        // gives 1. The four groups become two numbers, written as "first.second".
        const uint32_t first = hex_group(hex) + hex_group(hex + 8);
        const uint32_t second = hex_group(hex + 16) + hex_group(hex + 24);
        std::snprintf(text, sizeof text, "%u.%u", first, second);
        mGAClientId = text;
        return;
    }
    // This id depends on the processor clock reading instead of the session, so a later start need
    // not give the same one; the log line below records it.
    std::srand(static_cast<unsigned>(std::clock() * 5 + 4403));
    const unsigned first = static_cast<unsigned>(std::rand());
    const unsigned second = static_cast<unsigned>(std::rand());
    std::snprintf(text, sizeof text, "%u.%u", first, second);
    mGAClientId = text;
    KR_LOG(KR_LOG_DEBUG, "ConnectionSessionId is empty, generated GA cid: %s", mGAClientId.c_str());
}

// Called from startup, or from PLAYERMSG_CANSTART once the waiting for devices is over. An
// undefined behaviour is reported by the result, and each caller ends the core in its own way.
int Player::startSession(kr_player_io& io)
{
    // Comes before the behaviour is examined, so the opening event is sent for an undefined
    // behaviour too.
    setGACategory(GAEC_START_CLIENT);
    // The cast does not check the number; one that matches no listed behaviour ends up in the
    // default branch.
    switch (static_cast<kr_launch_behaviour>(io.args.behaviour)) {
    case KR_BEHAVIOUR_USERNAME:
    case KR_BEHAVIOUR_TOKEN:
    case KR_BEHAVIOUR_DIRECT:
    case KR_BEHAVIOUR_CONTEXT_TEST:
    case KR_BEHAVIOUR_PARTNER:
    case KR_BEHAVIOUR_RUN_DEMO:
        mComponents->startSession(*this, io);
        return KR_PLAYER_STEP_CONTINUE;
    default:
        KR_LOG(KR_LOG_WARNING, "startup->behaviour is undefined[%d]", static_cast<int>(io.args.behaviour));
        return KR_PLAYER_STEP_BAD_BEHAVIOUR;
    }
}

// Takes the step's input in a fixed order: shell commands, hot keys, pool messages, and last the
// state switch. What an earlier part posts or requests therefore takes effect within the same
// step.
void Player::processState(const StepContext& step)
{
    kr_context* const context = step.context;
    kr_player_io& io = *step.io;
    // Bounded by the slot count as well, so an input_count above KR_PLAYER_INPUT_SLOTS cannot read
    // past the array.
    for (uint8_t i = 0; i < io.input_count && i < KR_PLAYER_INPUT_SLOTS; ++i)
        onPlayerCommand(context, io.input[i], io);
    // Marks the commands as taken; without it the same ones would be handled again if the caller
    // left the count as it was.
    io.input_count = 0;

    if (mGui)
        mGui->setGamepadPresent(io.input_devices.gamepads[0].present == 1);
    mParticipants.step(StepStage::HotKeys, step);

    drainMessages(context, io);
    // Kept outside the drain because the switch destroys states, whose destructors may join
    // threads that are blocked posting into the pool.
    applyPendingState(context, io, step.delta_seconds);
}

void Player::drainMessages(kr_context* context, kr_player_io& io)
{
    // The pool stays locked while the handlers run: posts from other threads wait, and a
    // handler's own posts (the lock is re-entrant) are handled in this drain. So no handler may
    // wait for a thread that posts into this pool: that thread may be blocked in its post, and
    // both would wait for ever. A handler leaves such waits (closing the input link joins its
    // receive thread) to afterHandler; they run as soon as it returns, before the next message,
    // with the lock released, so the order of effects stays the handlers' own. A state stops
    // its worker by asking for the next state; its deactivate and destructor, which join, run
    // at the switch below, after the drain. A throwing handler ends the drain once what it left
    // has run; the iterator still destroys every message and releases the lock.
    for (ThreadMessageLockedIterator message(mPool); message.valid(); message.next()) {
        // Shared by the normal and the throwing path, so the pool is unlocked only when a handler
        // really left something to do.
        const auto run_left_work = [&] {
            if (!mAfterHandler.empty())
                message.unlocked([this] { runAfterHandler(); });
        };
        // While this is set, afterHandler queues its work instead of running it under the pool's
        // lock.
        mHandlingMessage = true;
        try {
            // A state that returns true keeps the message to itself; onMessage sees only what the
            // state declined, or everything when there is no state.
            if (!mCurrentState || !mCurrentState->processMessage(context, *message.current()))
                onMessage(context, io, *message.current());
        } catch (...) {
            mHandlingMessage = false;
            run_left_work();
            throw;
        }
        // Cleared before the left work runs, so a nested afterHandler call runs at once. stop()
        // depends on this: its left work calls disconnectServices and then starts the confirmation
        // time with the services already closed.
        mHandlingMessage = false;
        run_left_work();
    }
}

// Runs the work now, or after the current message handler when one is active. Queued work outlives
// the caller's local variables, so it must capture them by value, and its exceptions come out of
// the drain instead of this call. The flag and the list have no lock, so this is for the player
// thread only.
void Player::afterHandler(std::function<void()> work)
{
    if (!mHandlingMessage) {
        work();
        return;
    }
    mAfterHandler.push_back(std::move(work));
}

void Player::runAfterHandler()
{
    std::vector<std::function<void()>> work;
    // Empties the shared list before anything runs. If the second of three pieces throws, the
    // third is dropped and cannot turn up after a later, unrelated message.
    work.swap(mAfterHandler);
    for (const std::function<void()>& step : work)
        step();
}

// Makes at most one switch per step. While the Player runs, the current state stays until a
// successor exists and the device is usable; once mRunning is false, the current state is removed
// even without a successor.
void Player::applyPendingState(kr_context* context, kr_player_io& io, double delta_seconds)
{
    // States replaced before their turn are destroyed here, with the pool unlocked, because their
    // destructors may wait for worker threads.
    mDiscardedStates.clear();

    std::unique_ptr<AbstractPlayerState> target;
    if (kr_context_check_device(context) == KR_CONTEXT_OK && mPendingState)
        target = std::move(mPendingState);
    else if (mRunning)
        return;  // nothing to do, or the pending state waits for a usable device

    const PlayerStateContext state_context{this, context, &io, &io.input_state, &io.input_devices, delta_seconds};
    // The old state is deactivated and destroyed before the new one is activated. The new one was
    // already constructed when it was requested, so the two objects overlap and work that needs
    // the old one gone belongs in activate().
    if (mCurrentState) {
        mCurrentState->deactivate(state_context);
        mCurrentState.reset();
    }
    // Set before activate() so that calls made from there find the new state as the current one.
    // If the target is empty, no state is left and step() ends the session.
    mCurrentState = std::move(target);
    if (mCurrentState)
        mCurrentState->activate(state_context);
}

// Records a request; the switch itself happens in applyPendingState. The last request before the
// switch wins, and a null state asks for the end of the state machine.
void Player::setNextState(std::unique_ptr<AbstractPlayerState> state)
{
    if (!onPlayerThread()) {
        // Switching here would race with the step; the player thread ends the session instead.
        KR_LOG(KR_LOG_ERROR, "Player::setNextState called outside the player thread; the request is dropped");
        // The rejected state is destroyed on the calling thread. The critical error posted next
        // makes the player thread move to the finalization state.
        state.reset();
        mPool.post<ErrorMessage>("State change requested outside the player thread", PlayerErrorInternal, true);
        return;
    }
    // A replaced request is set aside and not destroyed here, because this may run inside the
    // drain with the pool locked. If A and then B are requested in one drain, B becomes current
    // and A is destroyed without having been activated.
    if (mPendingState)
        mDiscardedStates.push_back(std::move(mPendingState));
    mPendingState = std::move(state);
    // Without a successor, input is released and mRunning is cleared, which lets applyPendingState
    // remove the current state even when the device is unusable.
    if (!mPendingState) {
        deactivate();
        mRunning = false;
    }
}

void Player::finalize()
{
    KR_CHECK_THREAD(mPlayerThread);
    // A single stop request leaves the analytics running here; from the second request on they are
    // shut down before the finalization state is created.
    if (mStopRequests > 1)
        mAnalytics->uninitialize();
    setNextState(mComponents->createFinalizationState(*this, std::string(), PlayerErrorNone, std::string(),
                                                      BehaviorException::kDefaultMessageType, nullptr));
}

// Turns a failure into a state: finalization when critical, the error state otherwise. From
// another thread it becomes an ErrorMessage that Error() handles in the drain. That route carries
// title, text, code and the critical flag, but not the message type or the server message, so
// Error() uses the default type and none.
void Player::raiseBehaviorException(const BehaviorException& exception, bool critical)
{
    if (!onPlayerThread()) {
        mPool.post<ErrorMessage>(exception.title(), exception.text(), exception.code(), critical);
        return;
    }
    if (critical) {
        setNextState(mComponents->createFinalizationState(*this, exception.title(), exception.code(),
                                                          exception.text(), exception.messageType(),
                                                          exception.serverMessage()));
    } else {
        setNextState(mComponents->createErrorState(*this, exception.title(), exception.code(), exception.text()));
    }
}

void Player::onConnectionError(LinkId link, const std::string& text, PlayerError code, bool critical)
{
    KR_CHECK_THREAD(mPlayerThread);
    const bool showing_failure = mCurrentState && (mCurrentState->id() == PlayerStateIdError ||
                                                   mCurrentState->id() == PlayerStateIdFinalization);
    // The first failure stays on the screen: when one lost link is followed by a second, the later
    // error does not replace the state already showing the first. Errors the session does not
    // consider relevant for the link are dropped too.
    if (showing_failure || !mSession->IsErrorRelevant(link))
        return;
    raiseBehaviorException(BehaviorException(text, code, mGui.get()), critical);
}

void Player::reconnectManager(const std::string& host, uint16_t port, const std::string& token)
{
    KR_CHECK_THREAD(mPlayerThread);
    mComponents->reconnectManager(*this, host, port, token);
}

// Posts instead of drawing, so it can be called from any thread; the notice appears when the drain
// reaches the message.
void Player::notify(const std::string& text, NotifyIconType icon)
{
    mPool.post<TwoArgsMessageBase<std::string, NotifyIconType>>(PLAYERMSG_NOTIFY, text, icon);
}

void Player::Error(const ErrorMessage& message)
{
    KR_LOG(KR_LOG_ERROR, "PLAYERMSG_ERROR: ErrorMessage received: critical:%s, title:%s, msg:%s",
           bool_text(message.critical()), message.title().c_str(), message.text().c_str());
    if (message.critical()) {
        setNextState(mComponents->createFinalizationState(*this, message.title(), message.code(), message.text(),
                                                          BehaviorException::kDefaultMessageType, nullptr));
    } else {
        setNextState(mComponents->createErrorState(*this, message.title(), message.code(), message.text()));
    }
}

// GUI commands go to the current state alone; without a state they are dropped.
void Player::onGuiCommand(int32_t command)
{
    if (mCurrentState)
        mCurrentState->processCommand(command);
}

void Player::activate()
{
    KR_CHECK_THREAD(mPlayerThread);
    if (mActive)
        return;
    if (mGui)
        mGui->setActive(true);
    mActive = true;
}

void Player::deactivate()
{
    KR_CHECK_THREAD(mPlayerThread);
    if (!mActive)
        return;
    // Cleared before the calls below, so a repeated deactivation returns early and the
    // participants are told once per active period.
    mActive = false;
    if (mGui)
        mGui->setActive(false);
    mParticipants.deactivate();
    try {
        // A failing flush is logged and goes no further: setNextState(nullptr) calls this function
        // and must still clear mRunning afterwards.
        mInputService->requestFlush();
    } catch (const std::exception&) {
        KR_LOG(KR_LOG_ERROR, "input service disconnect exceptions");
    }
}

void Player::onPlayerCommand(kr_context* context, const kr_player_command& command, kr_player_io& io)
{
    if (mCurrentState)
        mCurrentState->processPlayerCommand(command, io);  // seen first; the Player handles every command

    switch (command.type) {
    case KR_PLAYER_CMD_STOP:
        KR_LOG(KR_LOG_DEBUG, "command: KR_PLAYER_CMD_STOP");
        // Commands are handled outside the message drain, so stop() does its disconnecting before
        // it returns.
        stop(context);
        sendGAEvent(GAEA_CLICK_CLOSE_WINDOW);
        break;
    case KR_PLAYER_CMD_ACTIVATE:
        KR_LOG(KR_LOG_DEBUG, "command: KR_PLAYER_CMD_ACTIVATE");
        activate();
        break;
    case KR_PLAYER_CMD_MOUSEACTIVATE:
        KR_LOG(KR_LOG_DEBUG, "command: KR_PLAYER_CMD_MOUSEACTIVATE at (%d, %d)", command.param1, command.param2);
        // Has to come before activate(), which sets mActive. The position is taken over only when
        // this click brings the Player back from the inactive state.
        if (!mActive && mGui)
            mGui->setCursorPosition(command.param1, command.param2);
        activate();
        break;
    case KR_PLAYER_CMD_DEACTIVATE:
        KR_LOG(KR_LOG_DEBUG, "command: KR_PLAYER_CMD_DEACTIVATE");
        deactivate();
        sendGAEvent(GAEA_CTRL_ALT);
        break;
    case KR_PLAYER_CMD_INPUT_EVENT:
        KR_LOG(KR_LOG_WARNING, "command: KR_PLAYER_CMD_INPUT_EVENT: %d, %d. Not implemented yet!", command.param1,
               command.param2);
        onPlayerCommandInputEvent(context, command, io);
        try {
            // The device list is passed on after the notice. A failure here is logged and does not
            // end the step.
            mInputService->setDevices(io.input_devices);
        } catch (const std::exception&) {
            KR_LOG(KR_LOG_ERROR, "mInputService->connect() failed!");
        }
        break;
    case KR_PLAYER_CMD_MOUSE_POSITION:
        if (!mActive && mGui)
            mGui->setCursorPosition(command.param1, command.param2);
        break;
    case KR_PLAYER_CMD_QUIT:
        KR_LOG(KR_LOG_DEBUG, "command: KR_PLAYER_CMD_QUIT");
        stop(context);
        break;
    case KR_PLAYER_CMD_SET_CLIPBOARD:
        // Goes through the pool, not straight to the input service, so the current state can take
        // it first. Commands precede the drain, so it is still handled in this step.
        mPool.post<ArgsMessageBase<std::string>>(PLAYERMSG_SEND_CLIPBOARD, std::string(command.text));
        break;
    case KR_PLAYER_CMD_CHANGE_LOCALE:
        // Remembered as well as sent, because sendKeyboardLocale sends the last layout again on
        // request.
        mKeyboardLocale = command.text;
        mInputService->changeLayout(mKeyboardLocale);
        break;
    case KR_PLAYER_CMD_SCREEN_MODE:
        sendGAEvent(GAEA_ALT_ENTER);
        break;
    case KR_PLAYER_CMD_OPEN_SITE:
        openSupportSite();
        break;
    case KR_PLAYER_CMD_NOTIFY:
        if (mGui)
            mGui->notify(context, command.text, NOTIFY_ICON_NONE);
        break;
    default:
        KR_LOG(KR_LOG_ERROR, "Unknown player command: %d param1: %d param2: %d", static_cast<int>(command.type),
               command.param1, command.param2);
        break;
    }
}

// Tells the user that an input device came or went. The second parameter depends on the kind: for
// a keyboard or mouse it says whether the device is connected, for a gamepad it is the slot
// number.
void Player::onPlayerCommandInputEvent(kr_context* context, const kr_player_command& command,
                                       const kr_player_io& io)
{
    const kr_input_devices& devices = io.input_devices;
    const int32_t kind = command.param1;
    const int32_t param = command.param2;
    std::string kind_name;
    const char* word;
    int32_t index = 0;
    int32_t new_state = param;
    int32_t present = 0;
    std::string text;
    // Without a GUI the text is empty; the event is still logged.
    auto language_text = [this](GUIText id) { return mGui ? mGui->text(static_cast<int32_t>(id)) : std::string(); };

    switch (kind) {
    case KR_CMD_INPUT_EVENT_KEYBOARD:
    case KR_CMD_INPUT_EVENT_MOUSE: {
        const bool keyboard = kind == KR_CMD_INPUT_EVENT_KEYBOARD;
        kind_name = keyboard ? "KR_CMD_INPUT_EVENT_KEYBOARD" : "KR_CMD_INPUT_EVENT_MOUSE";
        word = keyboard ? "Keyboard" : "Mouse";
        present = keyboard ? devices.keyboard : devices.mouse;
        KR_LOG(KR_LOG_INFO, "KR_PLAYER_CMD_INPUT_EVENT command received: %s, connected: %d, present: %d.",
               kind_name.c_str(), param, present);
        text = language_text(param ? GUIText::DEVICE_CONNECTED_FEMALE : GUIText::DEVICE_DISCONNECTED_FEMALE);
        break;
    }
    case KR_CMD_INPUT_EVENT_GAMEPAD:
        kind_name = "KR_CMD_INPUT_EVENT_GAMEPAD";
        word = "Gamepad";
        // The slot number comes from the command, so it is checked before it indexes the gamepad
        // table. One outside the table is reported as state -1, and its notice has no connected or
        // disconnected wording.
        if (param < 0 || param >= static_cast<int32_t>(KR_INPUT_GAMEPAD_COUNT)) {
            KR_LOG(KR_LOG_INFO, "KR_PLAYER_CMD_INPUT_EVENT command received: KR_CMD_INPUT_EVENT_GAMEPAD, id: %d",
                   param);
            new_state = -1;
        } else {
            index = param;
            present = devices.gamepads[param].present;
            // For a gamepad the state comes from the device table, not from the command: a
            // parameter of 2 reads slot 2, and only a present value of 1 counts as connected.
            new_state = present;
            text = language_text(present == 1 ? GUIText::DEVICE_CONNECTED_MALE : GUIText::DEVICE_DISCONNECTED_MALE);
        }
        break;
    default:
        kind_name = std::to_string(kind);
        word = "Device";
        text = language_text(param ? GUIText::DEVICE_CONNECTED_NEUTRAL : GUIText::DEVICE_DISCONNECTED_NEUTRAL);
        break;
    }

    const std::string notice = std::string(word) + " " + command.text + " " + text;
    KR_LOG(KR_LOG_INFO,
           "KR_PLAYER_CMD_INPUT_EVENT command received: %s, id: %d, new_state: %d, present: %d, name: %s.\n"
           "Notify Message: %s",
           kind_name.c_str(), index, new_state, present, command.text, notice.c_str());
    if (mGui)
        mGui->notify(context, notice, NOTIFY_ICON_NONE);
}

// Handles the messages the current state declined. Payloads are read through message_as and
// tested, so a message whose content has another type is passed over instead of being misread.
void Player::onMessage(kr_context* context, kr_player_io& io, const ThreadMessageBase& message)
{
    using TextMessage = ArgsMessageBase<std::string>;
    observeDirectionForExperiment(message, mSubscriptionExperiment);
    switch (message.type()) {
    case PLAYERMSG_ERROR:
        if (const auto* error = message_as<ErrorMessage>(message))
            Error(*error);
        break;
    case PLAYERMSG_NOTIFY:
        if (const auto* notify = message_as<TwoArgsMessageBase<std::string, NotifyIconType>>(message)) {
            KR_LOG(KR_LOG_DEBUG, "PLAYERMSG_NOTIFY received message: %s, with icon: %d", notify->first().c_str(),
                   static_cast<int>(notify->second()));
            showNotification(context, notify->first(), notify->second());
        }
        break;
    case PLAYERMSG_SET_LANGUAGE:
        if (const auto* language = message_as<ArgsMessageBase<GUILanguage>>(message); language && mGui)
            mGui->setLanguage(language->value(), context);
        break;
    case PLAYERMSG_CANSTART:
        KR_LOG(KR_LOG_DEBUG, "PLAYERMSG_CANSTART received");
        // An undefined launch behaviour ends the core with 3 here as at start-up: the waiting
        // state is left through the end of the state machine, and the step that ends it
        // answers 3.
        if (startSession(io) == KR_PLAYER_STEP_BAD_BEHAVIOUR) {
            // Stored before the machine is told to end, because step() returns this value once the
            // current state is gone.
            mEndResult = KR_PLAYER_STEP_BAD_BEHAVIOUR;
            setNextState(nullptr);
        }
        break;
    case PLAYERMSG_EXIT_GAME:
        KR_LOG(KR_LOG_DEBUG, "PLAYERMSG_EXIT_GAME received");
        setNextState(mComponents->createFinalizationState(*this, std::string(), PlayerErrorExitGame, std::string(),
                                                          BehaviorException::kDefaultMessageType, nullptr));
        break;
    case PLAYERMSG_SEND_KEYBOARD_LOCALE:
        sendKeyboardLocale();
        break;
    case PLAYERMSG_SET_HOST_CLIPBOARD:
        if (const auto* clipboard = message_as<TextMessage>(message)) {
            // Text from the host and text from the shell share this one field, so
            // PLAYERMSG_RESEND_CLIPBOARD repeats whichever came last.
            mClipboardText = clipboard->value();
            const int pushed =
                kr_player_push_output_command(&io, KR_PLAYER_OUT_SET_CLIPBOARD, 0, 0, mClipboardText.c_str());
            if (pushed != KR_PLAYER_PUSH_OK)
                KR_LOG(KR_LOG_WARNING, "Sended output params to set clipboard data were incorrect with result = %d.",
                       pushed);
        }
        break;
    case PLAYERMSG_SEND_CLIPBOARD:
        if (const auto* clipboard = message_as<TextMessage>(message)) {
            mClipboardText = clipboard->value();
            mInputService->send_clipboard_data(mClipboardText);
        }
        break;
    case PLAYERMSG_RESEND_CLIPBOARD:
        mInputService->send_clipboard_data(mClipboardText);
        break;
    case PLAYERMSG_BLOCK_SEND_INPUTS:
        if (const auto* block = message_as<ArgsMessageBase<bool>>(message)) {
            KR_LOG(KR_LOG_HI_DEBUG, "PLAYERMSG_BLOCK_SEND_INPUTS received: %s", bool_text(block->value()));
            setBlockSendInputs(block->value());
        }
        break;
    case PLAYERMSG_SET_PROGRESS:
        if (const auto* progress = message_as<SetProgressMessage>(message))
            set_progress(progress->percent(), progress->textIndex());
        break;
    case PLAYERMSG_SEND_RENEW_SUBSCRIPTION:
        KR_LOG(KR_LOG_DEBUG, "PLAYERMSG_SEND_RENEW_SUBSCRIPTION received");
        sendExtendSubscription();
        break;
    case PLAYERMSG_INPUTS_CONNECTION_RESET:
        KR_LOG(KR_LOG_DEBUG, "PLAYERMSG_INPUTS_CONNECTION_RESET received");
        sendInputStreamDisconnected();
        break;
    case PLAYERMSG_STOP_PLAYER:
        KR_LOG(KR_LOG_DEBUG, "PLAYERMSG_STOP_PLAYER received");
        // This call comes from inside the drain, so stop() leaves its disconnecting to
        // afterHandler and returns before it is done.
        stop(context);
        break;
    default:
        // The direction, stream-port and partner-launch messages belong to the session start;
        // the others to the states.
        mComponents->handleSessionMessage(*this, context, message);
        break;
    }
}

void Player::resumePlaying()
{
    KR_CHECK_THREAD(mPlayerThread);
    setNextState(mComponents->createRunningState(*this));
}

void Player::setBlockSendInputs(bool block)
{
    KR_CHECK_THREAD(mPlayerThread);
    mInputService->setBlockSendInputs(block);
}

void Player::setTimerEnabled(bool enabled)
{
    KR_CHECK_THREAD(mPlayerThread);
    // The countdown belongs to the drawing parts; the game controller's host reaches it.
    mGameControllerHost->setTimerEnabled(enabled);
}

void Player::setRemainingPlayTime(int64_t seconds)
{
    KR_CHECK_THREAD(mPlayerThread);
    mRemainingPlaySeconds = seconds;
    if (mGui)
        mGui->setRemainingSeconds(seconds);
}

// Closes the media and input streams, and with `full` the three control links as well. Inside a
// message handler this only queues the work, so a caller there must not assume that the links are
// closed on return.
void Player::disconnectServices(bool full)
{
    KR_CHECK_THREAD(mPlayerThread);
    // Closing the input link waits for its receive thread, which posts into the pool.
    afterHandler([this, full] {
        // The media streams (audio, then video), then the input link; every one is closed even
        // when an earlier one fails to close.
        disconnect_logged([this] { mParticipants.stop(); });
        disconnect_logged([this] { mInputService->Disconnect(); });
        // A partial disconnect keeps the control links open; stop() needs them while it waits for
        // the close confirmation.
        if (!full)
            return;
        for (const LinkId link : {LinkId::GameController, LinkId::GameServer, LinkId::Manager})
            disconnect_logged([this, link] { mSession->Disconnect(link); });
        mGameControllerConnected = false;
    });
}

void Player::stop(kr_context* context)
{
    KR_CHECK_THREAD(mPlayerThread);
    // Counted before the early return, so a repeated request still matters: finalize() shuts the
    // analytics down once there has been more than one.
    ++mStopRequests;
    // Nothing is left to do without a state, and a repeated request during the wait must not
    // restart the confirmation time.
    if (!mCurrentState || mAwaitingCloseConfirmation)
        return;
    // Sent while the services are still connected; the disconnecting follows in the work left
    // below.
    mSession->SendClientBeforeClose();
    bool wait = false;
    // Looks for at least one connected control link, because only then is there a side that could
    // confirm the close. The answer is taken now and carried by value into the work below.
    for (const LinkId link : kControlLinks)
        wait = wait || mSession->IsConnected(link);
    // The rest follows the services' disconnect, which waits for the input link's threads.
    afterHandler([this, context, wait] {
        disconnectServices(false);
        if (wait) {
            mAwaitingCloseConfirmation = true;
            const int seconds = mSettings.integerMapped(KR_ENV_PLAYER_TIMEOUT_BEFORE_CLOSE_CONFIRMATION, 0,
                                                        kDefaultCloseConfirmationSeconds);
            // Counted from the end of the disconnecting, so time spent waiting for threads does
            // not shorten it. The steady clock keeps it independent of changes to the system time.
            mCloseConfirmationDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            showSavingScreen(context);
        } else {
            // With no control link connected there is no confirmation to wait for, so the
            // finalization state is requested directly.
            finalize();
        }
        openDemoPage();
    });
}

void Player::showSavingScreen(kr_context* context)
{
    if (!mGui)
        return;
    ModalMessage modal = waiting_modal(mGui.get(), mGui->text(static_cast<int32_t>(GUIText::SAVING_GAME)),
                                       mGui->text(static_cast<int32_t>(GUIText::WINDOW_NOT_CLOSE)));
    modal.tips = 0;
    modal.progress = 1;
    showModal(context, modal);
    // Calls the GUI directly because mAwaitingCloseConfirmation is already set, and set_progress
    // would skip the change.
    mGui->setProgress(100, mGui->text(static_cast<int32_t>(GUIText::PROG_GOODBYE)), false);
}

void Player::openDemoPage()
{
    if (mComponents->isRunDemo())
        navigateToUrl(mUrlSettings.shortPaymentUrl());
}

void Player::BeforeCloseConfirmationTimeout()
{
    // The deadline is only examined once per step, so the end comes with the first step after it
    // has passed.
    if (!mAwaitingCloseConfirmation || std::chrono::steady_clock::now() <= mCloseConfirmationDeadline)
        return;
    KR_LOG(KR_LOG_INFO, "Timeout for close confirmation is expired!");
    finalize();
    // Cleared so that finalization is requested once, not in every step after the deadline.
    mAwaitingCloseConfirmation = false;
}

void Player::navigateToUrl(const std::string& url)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Navigating to URL: %s", url.c_str());
    // Passed on as given, like the payment page: the shell hands it to the browser as one
    // argument of its own (no command line to break) and escapes what an address cannot hold.
    // Encoding here would change addresses whose commas are meant as commas.
    mPendingOutput = OutputAction::OpenUrl;
    // Action and text form a single slot that emitPendingOutput empties once per step. A later
    // navigateToUrl, openPaymentUrl or setGameSessionId replaces a request that has not been sent
    // yet.
    mPendingOutputText = url;
}

void Player::openPaymentUrl(const std::string& url)
{
    KR_CHECK_THREAD(mPlayerThread);
    mPendingOutput = OutputAction::OpenPaymentUrl;
    mPendingOutputText = url;
}

void Player::setGameSessionId(const std::string& game_session_id)
{
    KR_CHECK_THREAD(mPlayerThread);
    mGameSessionId = game_session_id;
    // The combined text contains the game session id, so it is rebuilt before the shell is told
    // about the new one.
    rebuildSessionText();
    mPendingOutput = OutputAction::SetSessionId;
    mPendingOutputText = game_session_id;
}

void Player::openSupportSite() { navigateToUrl(mUrlSettings.supportSiteUrl()); }

void Player::rebuildSessionText()
{
    // A missing part is shown as a dash: connection session "abc" without a game session gives
    // "abc/-", and neither gives "-/-".
    mSessionText = (mConnectionSessionId.empty() ? "-" : mConnectionSessionId) + "/" +
                   (mGameSessionId.empty() ? "-" : mGameSessionId);
}

void Player::emitPendingOutput(kr_player_io& io)
{
    // Points into mPendingOutputText, so the string must stay unchanged until the pushes below are
    // done.
    const char* text = mPendingOutputText.c_str();
    int pushed = KR_PLAYER_PUSH_OK;
    switch (mPendingOutput) {
    case OutputAction::None:
        return;
    case OutputAction::OpenUrl:
        pushed = kr_player_push_output_command(&io, KR_PLAYER_OUT_OPEN_URL, 0, 0, text);
        if (pushed != KR_PLAYER_PUSH_OK)
            KR_LOG(KR_LOG_WARNING, "Sended output params to open url were incorrect with result = %d.", pushed);
        break;
    case OutputAction::OpenPaymentUrl:
        pushed = kr_player_push_output_command(&io, KR_PLAYER_OUT_OPEN_PAYMENT_URL, 0, 0, text);
        if (pushed != KR_PLAYER_PUSH_OK)
            KR_LOG(KR_LOG_WARNING, "Sended output params to open payment url were incorrect with result = %d.",
                   pushed);
        // A payment address is pushed a second time as an ordinary open request, whether or not
        // the first push succeeded.
        pushed = kr_player_push_output_command(&io, KR_PLAYER_OUT_OPEN_URL, 0, 0, text);
        if (pushed != KR_PLAYER_PUSH_OK)
            KR_LOG(KR_LOG_WARNING, "Sended output params to open url were incorrect with result = %d.", pushed);
        break;
    case OutputAction::SetSessionId:
        pushed = kr_player_push_output_command(&io, KR_PLAYER_OUT_SET_SESSION_ID, 0, 0, text);
        if (pushed != KR_PLAYER_PUSH_OK)
            KR_LOG(KR_LOG_WARNING, "Sended output params to set session id were incorrect with result = %d.",
                   pushed);
        break;
    }
    // The slot is emptied even after a failed push, so a refused command is logged once and not
    // tried again in the next step.
    mPendingOutput = OutputAction::None;
    mPendingOutputText.clear();
}

void Player::set_progress(int32_t percent, int32_t text_index)
{
    KR_CHECK_THREAD(mPlayerThread);
    const std::string text = mGui ? mGui->text(text_index) : std::string();
    KR_LOG(KR_LOG_DEBUG, "player set progress %d %s", percent, text.c_str());
    // Progress that arrives while the close confirmation is awaited is only logged, so a late
    // connection step cannot overwrite the saving screen.
    if (!mAwaitingCloseConfirmation && mGui)
        mGui->setProgress(percent, text, true);
}

void Player::showModal(kr_context* context, const ModalMessage& message)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (!mGui)
        return;
    // The loader is hidden first so that it does not stay up together with the message; the other
    // overload below does the same.
    mGui->hideLoader();
    mGui->showModalMessage(context, message);
}

void Player::showModalMessage(kr_context* context, const TextBlock& title, const TextBlock& text, int32_t button_set,
                              int32_t icon, const std::vector<std::string>& captions, const std::string& image)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (!mGui)
        return;
    mGui->hideLoader();
    mGui->showModalMessage(context, title, text, button_set, icon, captions, image);
}

void Player::showNotification(kr_context* context, const std::string& text, NotifyIconType icon)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (mGui)
        mGui->notify(context, text, icon);
}

void Player::setLastServerMessage(std::shared_ptr<const google::protobuf::Message> message)
{
    KR_CHECK_THREAD(mPlayerThread);
    mLastServerMessage = std::move(message);
}

bool Player::isNetworkTestDisabled() const
{
    return mSettings.integer(KR_ENV_PLAYER_DISABLE_NETTEST) != 0;
}

int Player::getKeepAliveTimeout() const
{
    return mSettings.integerMapped(KR_ENV_PLAYER_KEEP_ALIVE_TIMEOUT_IN_SEC, 0, kDefaultKeepAliveSeconds);
}

bool Player::hasManagerCapability(jx::network::protocol::CapabilitiesType type) const
{
    return CapabilitiesFactory::HasCapability(mManagerCapabilities, type);
}

void Player::stopInputConnect() { mInputService->requestConnectStop(); }

void Player::setInputDevices(const kr_input_devices& devices) { mInputService->setDevices(devices); }

// Choosing a category also sends its opening event. Later sendGAEvent calls are counted under this
// category until the next change.
void Player::setGACategory(int32_t category)
{
    KR_CHECK_THREAD(mPlayerThread);
    mGACategory = category;
    mAnalytics->Event(category, GAEA_OPEN);
}

void Player::sendGAEvent(int32_t action) { mAnalytics->Event(mGACategory, action); }

void Player::sendGAEventInCategory(int32_t category, int32_t action) { mAnalytics->Event(category, action); }

void Player::requestInputFlush() { mInputService->requestFlush(); }

// Sends the layout last stored by KR_PLAYER_CMD_CHANGE_LOCALE.
void Player::sendKeyboardLocale() { mInputService->changeLayout(mKeyboardLocale); }

void Player::sendExtendSubscription()
{
    // The null body means that the message type alone carries the request, as in the two functions
    // that follow.
    mSession->Send(LinkId::GameController, protocol::CS_EXTEND_SUBSCRIPTION, nullptr);
}

void Player::sendSubscriptionContinue()
{
    mSession->Send(LinkId::GameController, protocol::CS_SUBSCRIPTION_CONTINUE, nullptr);
}

void Player::sendSubscriptionLimitContinue()
{
    mSession->Send(LinkId::GameController, protocol::CS_SUBSCRIPTION_LIMIT_CONTINUE, nullptr);
}

bool Player::sendAssessment(int32_t video_quality, int32_t audio_quality, bool delay_noticed)
{
    KR_CHECK_THREAD(mPlayerThread);
    protocol::cs::UserAssessment assessment;
    assessment.set_video_quality(video_quality);
    assessment.set_audio_quality(audio_quality);
    assessment.set_delay_attended(delay_noticed);
    mSession->Send(LinkId::GameController, protocol::CS_USER_ASSESSMENT, &assessment);
    // The result says only that the assessment was handed to the session, not that it arrived.
    return true;
}

void Player::sendInputStreamDisconnected()
{
    KR_CHECK_THREAD(mPlayerThread);
    if (mInputStreamDisconnectedSent)
        return;
    // Set before the work is queued, so two reset messages in one drain lead to a single
    // disconnect and a single report.
    mInputStreamDisconnectedSent = true;
    // The rest follows the disconnect, which waits for the input link's receive thread.
    afterHandler([this] {
        mInputService->Disconnect();
        // Checked after the input link is closed, so that link is down even when the report cannot
        // be sent. If the work was queued, the exception leaves through the drain to step(), which
        // logs it and answers KR_PLAYER_STEP_STOP.
        if (!mSession->IsConnected(LinkId::GameController)) {
            throw BehaviorException("Can't send CS_INPUT_STREAM_DISCONNECTED, there isno Game Controller connection!",
                                    PlayerErrorConnectionLost, mGui.get());
        }
        KR_LOG(KR_LOG_INFO, "GC: sending CS_INPUT_STREAM_DISCONNECTED");
        mSession->Send(LinkId::GameController, protocol::CS_INPUT_STREAM_DISCONNECTED, nullptr);
    });
}
