#pragma once
// Audio decoders over the codec library: AudioDecoder decodes with the library decoder of its
// codec id and converts every frame to interleaved signed 16-bit samples (libswresample; only
// the sample format changes, channel layout and rate pass through); AudioDecoderAAC is the one
// the client uses.
//
// The converter is set up from the first decoded frame and kept for the decoder's life. A later
// frame with another channel count or sample format is dropped (logged): converting it with the
// first frame's layout would read planes the frame does not have. A changed sample rate alone
// converts as before.
//
// Threads: as AbstractAudioDecoder. Creation opens the codec and throws std::runtime_error when
// it cannot.

#include <optional>
#include <vector>

extern "C" {
#include <libswresample/swresample.h>
}

#include "client/audio/decoding/abstract_audio_decoder.h"
#include "client/common/ffmpeg/av_holders.h"
#include "client/common/ffmpeg/av_input_packet.h"
#include "client/common/ffmpeg/ffmpeg_common.h"

struct swr_context_deleter {
    void operator()(SwrContext* context) const noexcept { swr_free(&context); }
};
using swr_context_ptr = std::unique_ptr<SwrContext, swr_context_deleter>;

class AudioDecoder : public AbstractAudioDecoder {
public:
    // Bytes of samples one decode can return; a packet's frames beyond it are dropped.
    static constexpr size_t kOutputBufferSize = 1024000;

    ~AudioDecoder() override;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    int decode(const uint8_t** samples, const uint8_t* data, uint32_t size) override;
    int getSampleRate() const override;

    // Opens the codec of codec_id_; throws std::runtime_error when it cannot.
    virtual void initialize();
    // Closes the codec and drops the converter; initialize may open it again.
    virtual void deinitialize();

protected:
    AudioDecoder();

    AVCodecID codec_id_ = AV_CODEC_ID_NONE;

private:
    // Appends the frame's samples to the output; false when the frame had to be dropped.
    bool convert_frame(const AVFrame& frame, size_t* written);
    bool create_converter(const AVFrame& frame);

    // Declared first so that it goes last: the library set-up outlives the context.
    std::optional<ffmpeg_common> library_;
    av_codec_context_ptr codec_context_;
    av_frame_ptr frame_;
    av_input_packet input_;
    swr_context_ptr converter_;
    int converter_channels_ = 0;
    int converter_sample_format_ = AV_SAMPLE_FMT_NONE;
    bool frame_mismatch_logged_ = false;
    std::vector<uint8_t> output_;
};

class AudioDecoderAAC final : public AudioDecoder {
public:
    AudioDecoderAAC();
    ~AudioDecoderAAC() override;

    void initialize() override;
};
