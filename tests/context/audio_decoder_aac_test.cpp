#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/audio/decoding/ffmpeg/audio_decoder.h"
#include "log_capture.h"
#include "media_streams.h"

namespace {

using kr_media_test::aac_stream_options;
using kr_media_test::encode_aac_adts;
using kr_media_test::encoded_units;

std::vector<uint8_t> decode_packet(AbstractAudioDecoder& decoder, const std::vector<uint8_t>& packet)
{
    const uint8_t* samples = nullptr;
    const int size = decoder.decode(&samples, packet.data(), uint32_t(packet.size()));
    if (size <= 0)
        return {};
    return std::vector<uint8_t>(samples, samples + size);
}

int peak(const std::vector<uint8_t>& bytes)
{
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int16_t sample;
        std::memcpy(&sample, &bytes[i], sizeof sample);
        peak = std::max(peak, std::abs(int(sample)));
    }
    return peak;
}

encoded_units stream(int sample_rate, int channels, int frames)
{
    aac_stream_options options;
    options.sample_rate = sample_rate;
    options.channels = channels;
    options.frames = frames;
    return encode_aac_adts(options);
}

// Each AAC frame of 1024 samples gives exactly its converted samples: two bytes per sample and
// channel. A mono frame gives 2048 bytes, not the 4096 of a padded two-channel block.
TEST(AudioDecoderAAC, FrameGivesExactlyItsSamples)
{
    struct Case {
        int sample_rate, channels, bytes;
    } cases[] = {{48000, 2, 4096}, {48000, 1, 2048}, {44100, 2, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sample_rate << " Hz, " << c.channels << " channels");
        const encoded_units packets = stream(c.sample_rate, c.channels, 4);
        ASSERT_EQ(packets.size(), 4u);
        AudioDecoderAAC decoder;
        for (const std::vector<uint8_t>& packet : packets) {
            const std::vector<uint8_t> samples = decode_packet(decoder, packet);
            EXPECT_EQ(samples.size(), size_t(c.bytes));
        }
        EXPECT_EQ(decoder.getSampleRate(), c.sample_rate);
        // The sine of half full scale comes through, well away from silence and clipping.
        const int last_peak = peak(decode_packet(decoder, packets[3]));
        EXPECT_GT(last_peak, 8000);
        EXPECT_LT(last_peak, 24000);
    }
}

// Two frames in one packet come out one after the other, as they would from two packets.
TEST(AudioDecoderAAC, PacketWithTwoFramesGivesBoth)
{
    const encoded_units packets = stream(48000, 2, 3);
    ASSERT_EQ(packets.size(), 3u);
    AudioDecoderAAC separate;
    decode_packet(separate, packets[0]);
    std::vector<uint8_t> expected = decode_packet(separate, packets[1]);
    const std::vector<uint8_t> second = decode_packet(separate, packets[2]);
    expected.insert(expected.end(), second.begin(), second.end());
    ASSERT_EQ(expected.size(), 8192u);

    AudioDecoderAAC joined;
    decode_packet(joined, packets[0]);
    std::vector<uint8_t> both = packets[1];
    both.insert(both.end(), packets[2].begin(), packets[2].end());
    EXPECT_EQ(decode_packet(joined, both), expected);
}

// A packet the library rejects gives 0 bytes; the next packet decodes as usual.
TEST(AudioDecoderAAC, JunkPacketGivesNothingAndTheNextDecodes)
{
    const encoded_units packets = stream(48000, 2, 2);
    ASSERT_EQ(packets.size(), 2u);
    const struct Case {
        const char* name;
        std::vector<uint8_t> packet;
    } cases[] = {
        {"noise", std::vector<uint8_t>(200, 0x5A)},
        {"empty", {}},
        {"header only", {packets[1].begin(), packets[1].begin() + 7}},
        {"truncated frame", {packets[1].begin(), packets[1].begin() + packets[1].size() / 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioDecoderAAC decoder;
        EXPECT_EQ(decode_packet(decoder, packets[0]).size(), 4096u);
        EXPECT_TRUE(decode_packet(decoder, c.packet).empty());
        EXPECT_EQ(decode_packet(decoder, packets[1]).size(), 4096u);
    }
}

// The converter keeps the first frame's layout: a changed rate still converts, a frame with
// another channel count is dropped (converting it would read a plane it does not have) and the
// stream goes on when the first layout returns.
TEST(AudioDecoderAAC, LaterFramesAreConvertedWithTheFirstLayout)
{
    const encoded_units stereo = stream(48000, 2, 2);
    const encoded_units other_rate = stream(44100, 2, 1);
    const encoded_units mono = stream(48000, 1, 1);
    ASSERT_EQ(stereo.size() + other_rate.size() + mono.size(), 4u);
    LogCapture capture;
    AudioDecoderAAC decoder;
    EXPECT_EQ(decode_packet(decoder, stereo[0]).size(), 4096u);
    EXPECT_EQ(decode_packet(decoder, other_rate[0]).size(), 4096u);
    EXPECT_TRUE(decode_packet(decoder, mono[0]).empty());
    EXPECT_EQ(decode_packet(decoder, stereo[1]).size(), 4096u);
    capture.flush();
    EXPECT_EQ(capture.matching("Audio frame of 1 channels").size(), 1u);
}

}  // namespace
