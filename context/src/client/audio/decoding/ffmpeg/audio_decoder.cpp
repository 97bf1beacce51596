/*
 * Drives the codec library from packet to PCM. initialize opens the codec named by codec_id_,
 * which a derived class sets first; decode then sends one packet, takes out its frames and lets
 * convert_frame append each to output_. The converter is made lazily, because the channel layout
 * and sample format are read from the first decoded frame. The output buffer is reused by every
 * decode, so the samples must be consumed before the next call.
 */
#include "client/audio/decoding/ffmpeg/audio_decoder.h"

#include <stdexcept>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "logger/logger.h"

namespace {

constexpr AVSampleFormat kOutputSampleFormat = AV_SAMPLE_FMT_S16;
constexpr int kOutputBytesPerSample = 2;

}  // namespace

AudioDecoder::AudioDecoder() : output_(kOutputBufferSize, 0)
{
    KR_LOG(KR_LOG_INFO, "AudioDecoder");
}

AudioDecoder::~AudioDecoder() = default;

void AudioDecoder::initialize()
{
    if (codec_id_ == AV_CODEC_ID_NONE)
        KR_LOG(KR_LOG_FATAL, "AudioDecoder: Codec is not defined!");
    library_.emplace();
    const AVCodec* codec = avcodec_find_decoder(codec_id_);
    // A converter left from an earlier stream would be taken as fitting the new one; the next
    // frame builds a fresh one.
    converter_.reset();

    KR_LOG(KR_LOG_INFO, "Allocate memory for codec context");
    codec_context_.reset(avcodec_alloc_context3(codec));
    if (!codec_context_)
        throw std::runtime_error("Memory allocation for codec context failed");

    KR_LOG(KR_LOG_INFO, "Trying to open codec");
    if (avcodec_open2(codec_context_.get(), codec, nullptr) < 0)
        throw std::runtime_error("Failed to open codec");

    frame_.reset(av_frame_alloc());
    if (!frame_ || !input_.valid())
        throw std::runtime_error("Failed to alloc frame");
    KR_LOG(KR_LOG_INFO, "Codec successfully opened");
}

void AudioDecoder::deinitialize()
{
    // The frame and the context go before library_, which has to outlive them.
    frame_.reset();
    codec_context_.reset();
    converter_.reset();
    converter_channels_ = 0;
    converter_sample_format_ = AV_SAMPLE_FMT_NONE;
    library_.reset();
    KR_LOG(KR_LOG_INFO, "Audio codec deinitialized");
}

int AudioDecoder::getSampleRate() const
{
    // 0 while no codec is open.
    return codec_context_ ? codec_context_->sample_rate : 0;
}

int AudioDecoder::decode(const uint8_t** samples, const uint8_t* data, uint32_t size)
{
    *samples = output_.data();
    AVCodecContext* context = codec_context_.get();
    AVPacket* packet = input_.assign(data, size);
    // An empty packet would tell the library that the stream ended.
    if (!context || !frame_ || !packet)
        return 0;
    if (avcodec_send_packet(context, packet) < 0)
        return 0;

    // A packet may hold several frames. Every one is taken out of the library, also after a
    // failure, or the next packet would find the library still busy with this one.
    size_t written = 0;
    // Once a frame fails to convert, the rest of the packet is only drained, not appended. The
    // samples before the failure are still returned.
    bool converting = true;
    while (avcodec_receive_frame(context, frame_.get()) >= 0) {
        if (converting)
            converting = convert_frame(*frame_, &written);
        av_frame_unref(frame_.get());
    }
    return static_cast<int>(written);
}

bool AudioDecoder::create_converter(const AVFrame& frame)
{
    if (frame.ch_layout.nb_channels <= 0)
        return false;
    // The library's signature lacks the const; it only reads the layout.
    AVChannelLayout* layout = const_cast<AVChannelLayout*>(&frame.ch_layout);
    SwrContext* converter = nullptr;
    // Layout and rate are the same on both sides, so only the sample format is converted.
    if (swr_alloc_set_opts2(&converter, layout, kOutputSampleFormat, frame.sample_rate, layout,
                            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr) < 0)
        return false;
    converter_.reset(converter);
    if (swr_init(converter) < 0) {
        // convert_frame takes any non-null converter as ready, so one that failed to initialise
        // must not stay; a later packet tries again.
        converter_.reset();
        return false;
    }
    converter_channels_ = frame.ch_layout.nb_channels;
    converter_sample_format_ = frame.format;
    return true;
}

bool AudioDecoder::convert_frame(const AVFrame& frame, size_t* written)
{
    if (!converter_ && !create_converter(frame))
        return false;
    if (frame.ch_layout.nb_channels != converter_channels_ || frame.format != converter_sample_format_) {
        // One warning for each run of mismatched frames; a frame that fits arms it again.
        if (!frame_mismatch_logged_)
            KR_LOG(KR_LOG_WARNING, "Audio frame of %d channels in format %d dropped: the stream began with %d in %d",
                   frame.ch_layout.nb_channels, frame.format, converter_channels_, converter_sample_format_);
        frame_mismatch_logged_ = true;
        return true;  // later frames of the packet may fit again
    }
    frame_mismatch_logged_ = false;

    // Only the converted samples are kept, never the padding of a sample block.
    const size_t bytes_per_sample_frame = size_t(converter_channels_) * kOutputBytesPerSample;
    // Counted in samples per channel. Stereo takes 2 * 2 = 4 bytes each, so an empty buffer has
    // room for 256000, and after a frame of 1024 (4096 bytes) for 254976.
    const size_t room = (output_.size() - *written) / bytes_per_sample_frame;
    if (frame.nb_samples <= 0 || size_t(frame.nb_samples) > room)
        return false;
    uint8_t* destination = output_.data() + *written;
    // extended_data holds one pointer per channel for planar formats and a single one for
    // interleaved formats. The output is interleaved, so one destination pointer is enough.
    const int converted = swr_convert(converter_.get(), &destination, frame.nb_samples,
                                      const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (converted < 0)
        return false;
    *written += size_t(converted) * bytes_per_sample_frame;
    return true;
}

AudioDecoderAAC::AudioDecoderAAC()
{
    // The base constructor cannot open the codec, since codec_id_ is not set yet at that point.
    // The qualified name shows that no further override is called from a constructor.
    AudioDecoderAAC::initialize();
}

AudioDecoderAAC::~AudioDecoderAAC()
{
    deinitialize();
}

void AudioDecoderAAC::initialize()
{
    // Set before the base call, which looks the decoder up by this id.
    codec_id_ = AV_CODEC_ID_AAC;
    AudioDecoder::initialize();
}
