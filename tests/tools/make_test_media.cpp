// make_test_media: writes a short H.264 stream and an AAC tone for the session peer
// (tests/peers/session_peer.py), encoded with the codec library's own encoders.
//
//   make_test_media --video FILE --audio FILE [--picture pattern|demo] [--width 640] [--height 360] [--fps 30]
//                   [--seconds 5] [--bit-rate-kbit 1000, 2500 for the demo picture] [--slices 1] [--key-interval 30]
//                   [--sample-rate 48000] [--channels 2]
//
// Unit file format (both files; all integers little-endian):
//   8 bytes   "KRUNITS1"
//   u32       units per second, numerator    (video: frame rate; audio: sample rate)
//   u32       units per second, denominator  (video: 1; audio: 1024 samples per AAC frame)
//   then per unit: u32 length, that many bytes
// A video unit is one Annex B access unit (the first and every key-interval-th an IDR picture
// with its parameter sets); an audio unit is one ADTS frame (header and AAC-LC block), which is
// what the client's audio decoder takes per audio datagram: it is opened without codec
// configuration, so every payload must carry its own ADTS header.
//
// Exit status: 0 written, 1 encoder or file failure, 2 bad command line.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media_streams.h"

namespace {

struct media_options {
    std::string video_path;
    std::string audio_path;
    int seconds = 5;
    int sample_rate = 48000;
    int channels = 2;
    kr_media_test::h264_stream_options video;
};

constexpr int kSamplesPerAacFrame = 1024;

void put_u32(std::string* out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back(char((value >> shift) & 0xFF));
}

bool write_units(const std::string& path, uint32_t rate, uint32_t scale, const kr_media_test::encoded_units& units)
{
    std::string bytes = "KRUNITS1";
    put_u32(&bytes, rate);
    put_u32(&bytes, scale);
    for (const auto& unit : units) {
        put_u32(&bytes, uint32_t(unit.size()));
        bytes.append(reinterpret_cast<const char*>(unit.data()), unit.size());
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "make_test_media: cannot open %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        std::fprintf(stderr, "make_test_media: cannot write %s\n", path.c_str());
    return written && closed;
}

// A positive number from the command line, bounded so that the encoders get sane values.
bool read_number(const char* text, long low, long high, int* out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < low || value > high)
        return false;
    *out = int(value);
    return true;
}

bool parse(int argc, char** argv, media_options* options)
{
    auto& video = options->video;
    video.width = 640;
    video.height = 360;
    video.frame_rate = 30;
    video.bit_rate = 1000000;
    video.key_frame_interval = 30;
    video.noise = 0;
    int bit_rate_kbit = -1;  // not given
    struct numeric {
        const char* name;
        int* target;
        long low, high;
    } numbers[] = {
        {"--width", &video.width, 16, 3840},       {"--height", &video.height, 16, 2160},
        {"--fps", &video.frame_rate, 1, 240},      {"--seconds", &options->seconds, 1, 600},
        {"--slices", &video.slices, 1, 16},        {"--key-interval", &video.key_frame_interval, 0, 100000},
        {"--sample-rate", &options->sample_rate, 8000, 96000}, {"--channels", &options->channels, 1, 2},
        {"--bit-rate-kbit", &bit_rate_kbit, 0, 200000},
    };
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc)
            return false;
        const std::string name = argv[i];
        if (name == "--video") {
            options->video_path = argv[i + 1];
            continue;
        }
        if (name == "--audio") {
            options->audio_path = argv[i + 1];
            continue;
        }
        if (name == "--picture") {
            const std::string picture = argv[i + 1];
            if (picture != "pattern" && picture != "demo")
                return false;
            video.picture = picture == "demo" ? kr_media_test::test_picture::demo : kr_media_test::test_picture::pattern;
            continue;
        }
        bool known = false;
        for (const auto& number : numbers) {
            if (name == number.name) {
                if (!read_number(argv[i + 1], number.low, number.high, number.target))
                    return false;
                known = true;
            }
        }
        if (!known)
            return false;
    }
    // Even sizes: 4:2:0 chroma planes are half the picture.
    video.width &= ~1;
    video.height &= ~1;
    const bool demo = video.picture == kr_media_test::test_picture::demo;
    if (bit_rate_kbit < 0)
        bit_rate_kbit = demo ? kr_media_test::kDemoBitRateKbit : 1000;
    video.bit_rate = int64_t(bit_rate_kbit) * 1000;
    video.frames = video.frame_rate * options->seconds;
    return !options->video_path.empty() || !options->audio_path.empty();
}

}  // namespace

int main(int argc, char** argv)
{
    media_options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: make_test_media [--video FILE] [--audio FILE] [--picture pattern|demo]\n"
                     "       [--width N] [--height N] [--fps N]\n"
                     "       [--seconds N] [--bit-rate-kbit N (0: constant quality)] [--slices N]\n"
                     "       [--key-interval N (0: one IDR)] [--sample-rate N] [--channels 1|2]\n");
        return 2;
    }
    if (!options.video_path.empty()) {
        // The pattern alone compresses to almost nothing; a little noise gives the stream a
        // realistic size per picture. The demo picture is for watching, so it stays clean.
        options.video.noise = options.video.picture == kr_media_test::test_picture::demo ? 0 : 6;
        const auto units = kr_media_test::encode_h264(options.video);
        if (units.empty()) {
            std::fprintf(stderr, "make_test_media: the H.264 encoder failed\n");
            return 1;
        }
        if (!write_units(options.video_path, uint32_t(options.video.frame_rate), 1, units))
            return 1;
        std::printf("VIDEO %zu units %dx%d at %d fps\n", units.size(), options.video.width, options.video.height,
                    options.video.frame_rate);
    }
    if (!options.audio_path.empty()) {
        kr_media_test::aac_stream_options audio;
        audio.sample_rate = options.sample_rate;
        audio.channels = options.channels;
        audio.frames = int((int64_t(options.sample_rate) * options.seconds + kSamplesPerAacFrame - 1) /
                           kSamplesPerAacFrame);
        audio.amplitude = 0.25;
        const auto units = kr_media_test::encode_aac_adts(audio);
        if (units.empty()) {
            std::fprintf(stderr, "make_test_media: the AAC encoder failed\n");
            return 1;
        }
        if (!write_units(options.audio_path, uint32_t(audio.sample_rate), kSamplesPerAacFrame, units))
            return 1;
        std::printf("AUDIO %zu units at %d Hz, %d channels\n", units.size(), audio.sample_rate, audio.channels);
    }
    return 0;
}
