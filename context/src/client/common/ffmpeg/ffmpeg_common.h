#pragma once
// The codec library's process-wide set-up: its log lines routed into the program's log. Every
// decoder holds one ffmpeg_common while it has a codec open; the first holder installs the set-up
// and the last one removes it again.
//
// Threads: any. Video decoders take it on the decode thread, the audio decoder on the player
// thread; the use count is guarded by a lock.

#include <cstdarg>

class ffmpeg_common {
public:
    ffmpeg_common();   // acquire
    ~ffmpeg_common();  // release
    ffmpeg_common(const ffmpeg_common&) = delete;
    ffmpeg_common& operator=(const ffmpeg_common&) = delete;
};

// Installed into the library while a holder exists. Library debug and trace lines are dropped;
// every other line becomes a warning "[level] text" of at most 511 characters. Called on the
// library's threads too (slice threads), so it only formats and logs.
// The format and its arguments come from the codec library, as printf takes them.
__attribute__((format(printf, 3, 0))) void ffmpeg_log_callback(void* context, int level, const char* format,
                                                               va_list arguments);
