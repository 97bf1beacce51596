/*
 * Calls on the service become messages in a shared pool, and the analytics thread works them off
 * in the order it iterates them. Each round it moves the waiting messages into a pool of its own
 * and acts on their type. The local flag sending decides the fate of an event: it is false until
 * an initialize message succeeds, and events met before that are discarded.
 */
#include "ga/ga_service.h"

#include "ga/google_analytics_api.h"
#include "logger/logger.h"
#include "thread_monitor/thread_monitor_service.h"

void GAService::initialize(const std::string& property_id, const std::string& client_id)
{
    queue_.post<GAInitializeMessage>(property_id, client_id);
}

void GAService::uninitialize()
{
    queue_.post<GAUninitializeMessage>();
}

void GAService::Event(int32_t category, int32_t action)
{
    // Tested before the range check, so that this category stays silent even when it comes with an
    // action outside the table.
    if (category == GAEC_NONE)
        return;
    if (category < 0 || category > GAEC_LAST || action < 0 || action > GAEA_LAST) {
        KR_LOG(KR_LOG_ERROR, "GA: invalid event arguments [%i, %i]", category, action);
        return;
    }
    const char* category_text = ga_category_text(category);
    const char* action_text = ga_action_text(action);
    if (!category_text || !*category_text) {
        KR_LOG(KR_LOG_ERROR, "Event_category is empty for category: %d", category);
        return;
    }
    if (!action_text || !*action_text) {
        KR_LOG(KR_LOG_ERROR, "event_type is empty for event: %d", action);
        return;
    }
    // The message keeps these two pointers and not copies of the texts. That works because they
    // point into static tables; a text built on the fly could be gone when the thread reads it.
    queue_.post<GAEventMessage>(category_text, action_text);
}

// MessageThread is the first base and so is constructed first, which means pool() exists when
// GAService binds its reference to it. The thread starts in the body, after collector_address_ is
// set, because execute reads that member.
GAServiceThread::GAServiceThread(std::string collector_address)
    : GAService(pool()), collector_address_(std::move(collector_address))
{
    start();
}

GAServiceThread::~GAServiceThread()
{
    // Stopping belongs in this destructor, while collector_address_ still exists. Base destructors
    // run only after the members of this class are gone.
    stop();
}

void GAServiceThread::execute()
{
    std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread(kThreadName);
    auto sender = std::make_unique<GoogleAnalyticsAPI>(collector_address_);
    // Its owner stops it on the player thread, which must not wait for the collector.
    sender->abortWhen(stop_flag());
    // Without a collection address there is nowhere to send: the events are not sent at all,
    // rather than each failing as a request that was never made.
    const bool configured = !collector_address_.empty();
    if (configured)
        KR_LOG(KR_LOG_INFO, "GA: collection address [%s]", collector_address_.c_str());
    else
        KR_LOG(KR_LOG_INFO, "GA: analytics off: no collection address");
    ThreadMessagePool queued(pool().capacity());
    bool sending = false;
    while (!is_stop_requested()) {
        monitor->tick();
        // Posters wait only while the bytes move, never while an event is sent.
        queued.take_all(pool());
        for (ThreadMessageIterator message(queued); message.valid(); message.next()) {
            switch (message.current()->type()) {
            case GA_MESSAGE_INITIALIZE: {
                const auto* init = static_cast<const GAInitializeMessage*>(message.current());
                // The order of the conditions matters: without an address or a usable sender,
                // initialize is not called at all. Since uninitialize makes the sender unusable, a
                // later initialize message leaves sending false.
                sending = configured && sender->usable() && sender->initialize(init->property_id, init->client_id);
                break;
            }
            case GA_MESSAGE_UNINITIALIZE:
                sender->uninitialize();
                sending = false;
                break;
            case GA_MESSAGE_EVENT:
                if (sending) {
                    const auto* event = static_cast<const GAEventMessage*>(message.current());
                    sender->sendEvent(event->category, event->action);
                }
                break;
            default:
                break;
            }
        }
        sleep_milliseconds(kPollMs);
    }
}
