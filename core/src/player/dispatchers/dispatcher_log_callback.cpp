/*
 * Formats each record of the network-test library into a stack buffer and logs it under a mapped
 * level, for as long as a KrnetLogRouting object keeps the callback installed.
 */
#include "player/dispatchers/dispatcher_log_callback.h"

#include <cstdio>

#include "krnet/krnet.h"
#include "logger/logger.h"

namespace {

// One record as the library formats it, the terminating NUL included.
constexpr std::size_t kRecordBuffer = 2048;

// Indexed by level minus KR_LOG_FATAL: level 1 takes entry 0, "XX", and level 7 entry 6, "HI".
const char* const kLevelTags[] = {"XX", "!!", "EE", "WW", "II", "DD", "HI"};

}  // namespace

void dispatcher_log_callback(int level, const char* /*file*/, const char* function, int line, const char* format,
                             va_list args)
{
    char text[kRecordBuffer];
    // A null format logs an empty text. Longer records are cut to 2047 characters.
    text[0] = '\0';
    if (format && std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    const bool known = level >= KR_LOG_FATAL && level <= KR_LOG_HI_DEBUG;
    const char* tag = known ? kLevelTags[level - KR_LOG_FATAL] : "DD";
    const int log_level = known ? level : KR_LOG_WARNING;
    KR_LOG(log_level, "[%s] [krnet] %s(%d): %s", tag, function ? function : "", line, text);
}

KrnetLogRouting::KrnetLogRouting(int level)
{
    krnet_set_log_callback(&dispatcher_log_callback);
    krnet_set_log_level(level);
}

KrnetLogRouting::~KrnetLogRouting() { krnet_set_log_callback(nullptr); }
