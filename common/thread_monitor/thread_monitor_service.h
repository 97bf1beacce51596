#pragma once
// The watchdog: long-running threads register by name, tick in their loop and may report
// errors; a thread that has not ticked for longer than the time-out is warned about once.
// All reports travel as thread messages into the watchdog's pool, so a monitored thread never
// waits for the watchdog beyond a pool lock. The watchdog only logs.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "common/thread.h"
#include "thread_messaging/thread_message.h"

// Handed to a registered thread; releasing the last copy reports the thread as stopped.
// May outlive the service: its reports are then dropped.
class IThreadMonitor {
public:
    virtual ~IThreadMonitor() = default;
    // The registered thread: posts a tick at most once per tick interval.
    virtual void tick() = 0;
    // The registered thread: reports a caught failure; true when the report was posted.
    virtual bool error(const std::string& text) = 0;
};

// One record per registered thread; read and written by the watchdog thread under the list lock.
struct MonitoredThread {
    std::string thread_id_text;
    uint32_t sequence_number = 0;
    std::string name;
    bool hang_reported = false;
    bool tick_logged = false;
    int64_t deadline_ns = 0;
    int64_t tick_interval_ms = 0;
    int64_t next_tick_ns = 0;  // used for the watchdog's own record only
};

class ThreadMonitorService final : public MessageThread {
public:
    using Clock = std::function<int64_t()>;  // monotonic nanoseconds

    struct Options {
        int64_t timeout_ms = 1000;
        uint32_t period_ms = 10;
        Clock now_ns;  // the monotonic clock when empty
    };

    ThreadMonitorService() : ThreadMonitorService(Options{}) {}
    explicit ThreadMonitorService(Options options);
    ~ThreadMonitorService();

    // The process-wide service as a caller holds it: the handle keeps the singleton lock until
    // it goes, normally at the end of the statement that asked for it
    // (ThreadMonitorService::instance()->registerThread(...)). So destroy_instance, which
    // destroys under that lock, never frees the service under a caller. Keep a handle only
    // briefly: destroy_instance and every other caller wait for it.
    class InstanceHandle {
    public:
        InstanceHandle(const InstanceHandle&) = delete;
        InstanceHandle& operator=(const InstanceHandle&) = delete;
        ThreadMonitorService* operator->() const { return service_; }

    private:
        friend class ThreadMonitorService;
        InstanceHandle();  // takes the lock, creates the service when there is none

        CriticalSectionLock lock_;
        ThreadMonitorService* service_;
    };

    // The process-wide service, created on first use (not started). Any thread.
    static InstanceHandle instance();
    // Destroys the process-wide service under the singleton lock, after every handle given out
    // before has gone. Monitors handed out before keep working as no-ops. Any thread that
    // holds no handle.
    static void destroy_instance();

    // Called on the thread being registered.
    std::shared_ptr<IThreadMonitor> registerThread(const std::string& name);

    // One watchdog cycle: handles the queued reports, then warns about overdue threads.
    // The watchdog thread calls it every period; tests may call it on a service they did not start.
    void check();

    struct Link;  // what monitors share with the service they report to

private:
    void execute() override;
    MonitoredThread& add_record(const std::string& name);
    void remove_thread(const MonitoredThread& record);
    int64_t now() const;

    Options options_;
    uint32_t next_sequence_number_ = 0;
    std::list<MonitoredThread> threads_;  // records never move while listed
    CriticalSection list_lock_;
    std::shared_ptr<Link> link_;
};
