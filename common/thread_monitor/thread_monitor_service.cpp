#include "thread_monitor/thread_monitor_service.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "logger/logger.h"

namespace {

enum ThreadMonitorMessageKind : int32_t { kStarted = 0, kTick = 1, kStopped = 2, kError = 3 };

class ThreadMonitorMessageBase : public ThreadMessage<ThreadMonitorMessageBase> {
public:
    ThreadMonitorMessageBase(int32_t kind, MonitoredThread* record) : ThreadMessage(kind), record(record) {}
    MonitoredThread* record;
};

class ThreadMonitorMessageError : public ThreadMessage<ThreadMonitorMessageError> {
public:
    ThreadMonitorMessageError(MonitoredThread* record, std::string text)
        : ThreadMessage(kError), record(record), text(std::move(text))
    {
    }
    MonitoredThread* record;
    std::string text;
};

int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

std::string hex_thread_id()
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", current_thread_os_id());
    return text;
}

CriticalSection g_instance_lock;
ThreadMonitorService* g_instance = nullptr;

}  // namespace

// Monitors post through the link; the service cuts it before it goes, so a monitor that
// outlives its service finds no service instead of freed memory.
struct ThreadMonitorService::Link {
    std::mutex lock;
    ThreadMonitorService* service;
    Clock now_ns;

    template <typename T, typename... Args>
    bool post(Args&&... args)
    {
        std::lock_guard<std::mutex> guard(lock);
        return service && service->pool().post<T>(std::forward<Args>(args)...);
    }
};

namespace {

class ThreadMonitorRaii : public IThreadMonitor {
public:
    ThreadMonitorRaii(std::shared_ptr<ThreadMonitorService::Link> link, MonitoredThread* record, int64_t now_ns)
        : link_(std::move(link)), record_(record), tick_interval_ns_(record->tick_interval_ms * 1000000),
          next_tick_ns_(now_ns)
    {
        link_->post<ThreadMonitorMessageBase>(kStarted, record_);
    }

    ~ThreadMonitorRaii() override { link_->post<ThreadMonitorMessageBase>(kStopped, record_); }

    void tick() override
    {
        const int64_t now = link_->now_ns();
        if (now <= next_tick_ns_)
            return;
        link_->post<ThreadMonitorMessageBase>(kTick, record_);
        next_tick_ns_ = now + tick_interval_ns_;
    }

    bool error(const std::string& text) override { return link_->post<ThreadMonitorMessageError>(record_, text); }

private:
    std::shared_ptr<ThreadMonitorService::Link> link_;
    MonitoredThread* record_;  // owned by the service; touched only through the link's posts
    const int64_t tick_interval_ns_;
    int64_t next_tick_ns_;  // this thread's alone
};

}  // namespace

ThreadMonitorService::ThreadMonitorService(Options options) : options_(std::move(options))
{
    if (!options_.now_ns)
        options_.now_ns = monotonic_ns;
    link_ = std::make_shared<Link>();
    link_->service = this;
    link_->now_ns = options_.now_ns;
}

ThreadMonitorService::~ThreadMonitorService()
{
    stop();
    std::lock_guard<std::mutex> guard(link_->lock);
    link_->service = nullptr;
}

ThreadMonitorService::InstanceHandle::InstanceHandle() : lock_(g_instance_lock)
{
    if (!g_instance)
        g_instance = new ThreadMonitorService;
    service_ = g_instance;
}

ThreadMonitorService::InstanceHandle ThreadMonitorService::instance()
{
    return InstanceHandle();
}

void ThreadMonitorService::destroy_instance()
{
    // Destroyed (the watchdog joined) under the lock that every caller of instance() holds
    // while it uses the service: a caller that has the service finishes with it first, one
    // that asks meanwhile waits (at most one watchdog cycle) and gets a new service. Monitors
    // reach the service through its link, which the destructor cuts.
    CriticalSectionLock lock(g_instance_lock);
    delete g_instance;
    g_instance = nullptr;
}

int64_t ThreadMonitorService::now() const
{
    return options_.now_ns();
}

MonitoredThread& ThreadMonitorService::add_record(const std::string& name)
{
    const int64_t registered = now();
    MonitoredThread record;
    record.thread_id_text = hex_thread_id();
    record.sequence_number = next_sequence_number_++;
    record.name = name;
    record.tick_interval_ms = options_.timeout_ms / 2;
    record.deadline_ns = registered;
    record.next_tick_ns = registered;
    threads_.push_back(std::move(record));
    return threads_.back();
}

std::shared_ptr<IThreadMonitor> ThreadMonitorService::registerThread(const std::string& name)
{
    // The system's view of the thread carries the name too (top -H, /proc/<pid>/task), so that
    // its CPU time can be told apart. Never the main thread: its name is the program's.
    if (syscall(SYS_gettid) != getpid())
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    CriticalSectionLock lock(list_lock_);
    MonitoredThread& record = add_record(name);
    return std::make_shared<ThreadMonitorRaii>(link_, &record, record.next_tick_ns);
}

void ThreadMonitorService::remove_thread(const MonitoredThread& record)
{
    const uint32_t sequence_number = record.sequence_number;
    threads_.remove_if([sequence_number](const MonitoredThread& t) { return t.sequence_number == sequence_number; });
}

// One cycle of the watchdog's thread body: its lines carry the body's name.
constexpr const char* kCycleLogName = "ThreadMonitorService::execute";

void ThreadMonitorService::check()
{
    CriticalSectionLock lock(list_lock_);
    const int64_t timeout_ns = options_.timeout_ms * 1000000;
    {
        ThreadMessageLockedIterator messages(pool());
        for (; messages.valid(); messages.next()) {
            ThreadMessageBase* message = messages.current();
            const int64_t handled = now();
            if (message->type() == kError) {
                auto* error = static_cast<ThreadMonitorMessageError*>(message);
                MonitoredThread& t = *error->record;
                // Clears the hang flag without moving the deadline: a thread still overdue is
                // warned about again in the next cycle.
                t.hang_reported = false;
                KR_LOG_AS(KR_LOG_INFO, kCycleLogName, "thread #%u(%s) error \"%s\" (%s)", t.sequence_number, t.thread_id_text.c_str(),
                       error->text.c_str(), t.name.c_str());
                continue;
            }
            MonitoredThread& t = *static_cast<ThreadMonitorMessageBase*>(message)->record;
            switch (message->type()) {
            case kStarted:
                t.deadline_ns = handled + timeout_ns;
                KR_LOG_AS(KR_LOG_INFO, kCycleLogName, "thread #%u(%s) started (%s)", t.sequence_number, t.thread_id_text.c_str(),
                       t.name.c_str());
                break;
            case kTick:
                t.deadline_ns = handled + timeout_ns;
                if (!t.tick_logged) {
                    t.hang_reported = false;
                    t.tick_logged = true;
                    KR_LOG_AS(KR_LOG_INFO, kCycleLogName, "thread #%u(%s) tick (%s)", t.sequence_number, t.thread_id_text.c_str(),
                           t.name.c_str());
                }
                break;
            case kStopped:
                KR_LOG_AS(KR_LOG_INFO, kCycleLogName, "thread #%u(%s) stopped (%s)", t.sequence_number, t.thread_id_text.c_str(),
                       t.name.c_str());
                remove_thread(t);
                break;
            default:
                break;
            }
        }
    }
    const int64_t checked = now();
    for (MonitoredThread& t : threads_) {
        const int64_t overdue_ms = (checked - t.deadline_ns) / 1000000;
        if (!t.hang_reported && overdue_ms > 0) {
            t.hang_reported = true;
            t.tick_logged = false;
            KR_LOG_AS(KR_LOG_WARNING, kCycleLogName, "thread #%u(%s) does not respond %lld ms (%s)", t.sequence_number,
                   t.thread_id_text.c_str(), static_cast<long long>(overdue_ms), t.name.c_str());
        }
    }
}

void ThreadMonitorService::execute()
{
    MonitoredThread* self = nullptr;
    {
        CriticalSectionLock lock(list_lock_);
        self = &add_record("Thread Monitor Service");
    }
    const int64_t tick_interval_ns = self->tick_interval_ms * 1000000;
    int64_t next_tick_ns = self->next_tick_ns;
    while (!is_stop_requested()) {
        const int64_t current = now();
        if (current > next_tick_ns) {
            pool().post<ThreadMonitorMessageBase>(kTick, self);
            next_tick_ns = current + tick_interval_ns;
        }
        check();
        sleep_milliseconds(options_.period_ms);
    }
}
