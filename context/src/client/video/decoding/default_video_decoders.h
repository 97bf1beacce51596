#pragma once
// The decoders of this platform for the graphics context: the software H.264 decoder. Linux has
// no hardware decoding library, so no hardware decoder is ever made here.

#include <memory>

#include "client/video/decoding/video_decoder_factory.h"

std::shared_ptr<video_decoder_factory> make_default_video_decoders();
