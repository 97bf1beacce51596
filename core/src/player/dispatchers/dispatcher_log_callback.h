#pragma once
// Routes the network-test library's log records into the program's log. The manager and
// game-server dispatchers install it as the library's log callback around their network
// tests. Any thread (it runs on the test threads): it uses only its own buffer and the logger.

#include <cstdarg>

// level 1 to 7 keeps its level and tag ("XX", "!!", "EE", "WW", "II", "DD", "HI"); any other
// level is logged at level 4 with the tag "DD". The source file name is not used.
void dispatcher_log_callback(int level, const char* file, const char* function, int line, const char* format,
                             va_list args) __attribute__((format(printf, 5, 0)));
