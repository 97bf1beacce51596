#include "client/common/ffmpeg/ffmpeg_common.h"

#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "logger/logger.h"

namespace {

std::mutex use_count_mutex;
int use_count = 0;  // guarded by use_count_mutex

}  // namespace

ffmpeg_common::ffmpeg_common()
{
    std::lock_guard<std::mutex> lock(use_count_mutex);
    if (use_count == 0) {
        av_log_set_callback(ffmpeg_log_callback);
        av_log_set_level(AV_LOG_DEBUG);
        // The library registers its codecs itself since its version 4; nothing else to set up.
        KR_LOG(KR_LOG_INFO, "Initialization");
    }
    ++use_count;
}

ffmpeg_common::~ffmpeg_common()
{
    std::lock_guard<std::mutex> lock(use_count_mutex);
    if (use_count > 1) {
        --use_count;
        return;
    }
    use_count = 0;
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(av_log_default_callback);
    KR_LOG(KR_LOG_INFO, "Deinitialization");
}

void ffmpeg_log_callback(void* /*context*/, int level, const char* format, va_list arguments)
{
    if (level >= AV_LOG_DEBUG)
        return;
    char text[512];
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    if (length < 0)
        return;
    // The library ends its lines with a line feed; only that is cut. A text that arrives without
    // one (a line split over several calls, an empty text) keeps every character, and an empty
    // text never makes us write before the buffer.
    const size_t kept = std::strlen(text);
    if (kept > 0 && text[kept - 1] == '\n')
        text[kept - 1] = '\0';
    KR_LOG(KR_LOG_WARNING, "[%d] %s", level, text);
}
