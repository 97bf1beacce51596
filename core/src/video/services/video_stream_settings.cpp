/*
 * Fills the stream settings from environment values. The checksum is used only when its value is
 * exactly 1; any other number, such as 2, leaves it off.
 */
#include "video_host.h"

#include "environment_system/environment_system.h"

video_stream_settings video_stream_settings::from_environment()
{
    video_stream_settings settings;
    settings.quality = environment_system::get_int(KR_ENV_VIDEO_SERVER_QUALITY);
    settings.receive_buffer_kb =
        static_cast<uint32_t>(environment_system::get_int_mapped(KR_ENV_VIDEO_RCVBUF_LENGTH, 0, 8192));
    settings.use_checksum = environment_system::get_int(KR_ENV_VIDEO_USE_CHECKSUM) == 1;
    settings.dscp = environment_system::get_int(KR_ENV_NETWORK_VIDEO_DSCP);
    return settings;
}
