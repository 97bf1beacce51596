#pragma once
// Routes the network-test library's log records into the program's log. The manager and
// game-server dispatchers install it as the library's log callback around their network
// tests. Any thread (it runs on the test threads): it uses only its own buffer and the logger.

#include <cstdarg>

// level 1 to 7 keeps its level and tag ("XX", "!!", "EE", "WW", "II", "DD", "HI"); any other
// level is logged at level 4 with the tag "DD". The source file name is not used.
void dispatcher_log_callback(int level, const char* file, const char* function, int line, const char* format,
                             va_list args) __attribute__((format(printf, 5, 0)));

// Routes the library's records into the program's log for the life of one test thread (the
// zone pings, the game server's bandwidth tests). The routing is process-wide: a thread that
// ends while another still tests silences the other's later records, not its test.
class KrnetLogRouting {
public:
    explicit KrnetLogRouting(int level);
    ~KrnetLogRouting();
    KrnetLogRouting(const KrnetLogRouting&) = delete;
    KrnetLogRouting& operator=(const KrnetLogRouting&) = delete;
};
