/*
 * Passes each call on to the matching platform function of one kr_context and reduces the
 * platform's status to a bool that is true only for KR_CONTEXT_OK.
 */
#include "video_output.h"

#include "kr_context.h"

bool context_video_output::decode(const uint8_t* data, uint32_t size)
{
    return kr_context_stream_video_data(context_, data, size) == KR_CONTEXT_OK;
}

bool context_video_output::reset_decoder()
{
    return kr_context_reset_decoder(context_, false) == KR_CONTEXT_OK;
}

void context_video_output::set_decoding_active(bool active)
{
    kr_context_set_decoding_active(context_, active);
}

void context_video_output::draw(kr_video_draw_info* info)
{
    kr_context_draw_video(context_, info);
}
