/*
 * Flattens the gathered machine facts into an ordered list of text pairs. system_info_pairs walks
 * the facts once and appends through a local PairWriter, so the order of its calls is the order of
 * the result. Lists go out as a count followed by keys numbered from 0, and the decoder details
 * appear only when there is a decoder. The conversions to text are plain functions without shared
 * state.
 */
#include "system_info.h"

#include <cstdio>

namespace desktop {

namespace {

constexpr const char* kPlatform = "PC";
constexpr const char* kSystem = "Linux";
constexpr const char* kHardwareDecoderType = "DXVA2";
constexpr const char* kInstalledProgram = "installed-program";

// Numbers travel as signed 32-bit decimals, as the service reads them.
std::string number(uint64_t value)
{
    // The cast keeps the low 32 bits and reads them as signed: 8192 gives "8192", but 4294967295
    // gives "-1". A subsystem id with its top bit set therefore goes out as a negative number.
    return std::to_string(static_cast<int32_t>(value));
}

std::string flag(bool value)
{
    return value ? "1" : "0";
}

// Quotes get a backslash so that the name stays inside its quotes. So does a backslash: a name
// ending in one would otherwise escape its own closing quote and run into the next key.
std::string escaped_name(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Appends without looking for an equal key, which is what lets a key repeat. take moves the pairs
// out, so it has to be the last call.
class PairWriter {
public:
    void add(const std::string& key, std::string value) { pairs_.emplace_back(key, std::move(value)); }
    void add_numbered(const std::string& key, size_t index, std::string value)
    {
        // "monitor-width" with index 0 becomes "monitor-width-0".
        add(key + "-" + std::to_string(index), std::move(value));
    }
    SystemInfoPairs take() { return std::move(pairs_); }

private:
    SystemInfoPairs pairs_;
};

}  // namespace

std::string GuidToString(const Guid& guid)
{
    // 32 digits, 4 hyphens and the closing zero.
    char text[37];
    // The precisions and widths pad with zeros, so the length is fixed whatever the values. The
    // bytes of data4 are printed in storage order, the first two of them as the fourth group.
    std::snprintf(text, sizeof text, "%.8X-%.4hX-%.4hX-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.data1, guid.data2,
                  guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
                  guid.data4[6], guid.data4[7]);
    return text;
}

std::string input_device_description(const InputDeviceFacts& device)
{
    // The prefix "0x", eight digits and the closing zero; a 32-bit value never needs more digits.
    char type[11];
    std::snprintf(type, sizeof type, "0x%08x", device.device_type);
    return "{ \"instance_name\":\"" + escaped_name(device.instance_name) + "\", \"product_name\":\"" +
           escaped_name(device.product_name) + "\", \"device_type\":" + type + " }";
}

SystemInfoPairs system_info_pairs(const SystemFacts& facts)
{
    PairWriter out;
    out.add("platform", kPlatform);
    out.add("processor-name", facts.processor_name);
    out.add("processor-id", facts.processor_id);
    out.add("processor-mhz", std::to_string(facts.processor_mhz));
    out.add("processor-count", std::to_string(facts.processor_count));
    out.add("ram", number(facts.ram_mib));
    out.add("video-name", facts.video.description);
    out.add("video-ram", number(facts.video.video_ram_mib));
    // Keeps its full 64 bits, unlike the values that pass through number and are cut to 32.
    out.add("video-driver-version", std::to_string(facts.video.driver_version));
    out.add("video-vendor-id", number(facts.video.vendor_id));
    out.add("video-device-id", number(facts.video.device_id));
    out.add("video-subsys-id", number(facts.video.subsys_id));
    out.add("video-revision", number(facts.video.revision));
    out.add("video-device-identifier", GuidToString(facts.video.device_identifier));
    out.add("system", kSystem);
    out.add("system-version", facts.system_version);
    out.add("disk-free", number(facts.disk_free_gib));
    out.add("disk-total", number(facts.disk_total_gib));
    // Sent in either case. Without a decoder it is "0" and the more detailed decoder keys are
    // absent, not "0".
    out.add("decoder-hw", flag(facts.hardware_decoder.has_value()));
    if (const std::optional<HardwareDecoderFacts>& decoder = facts.hardware_decoder) {
        out.add("decoder-type", kHardwareDecoderType);
        out.add("decoder-720p", flag(decoder->h264_720p));
        out.add("decoder-1080p", flag(decoder->h264_1080p));
        out.add("decoder-h265-720p", flag(decoder->h265_720p));
        out.add("decoder-h265-1080p", flag(decoder->h265_1080p));
    }
    out.add("monitors-count", number(facts.monitors.size()));
    for (size_t i = 0; i < facts.monitors.size(); ++i) {
        out.add_numbered("monitor-width", i, std::to_string(facts.monitors[i].width));
        out.add_numbered("monitor-height", i, std::to_string(facts.monitors[i].height));
    }
    out.add("audios-count", number(facts.audio_device_names.size()));
    for (size_t i = 0; i < facts.audio_device_names.size(); ++i)
        out.add_numbered("audio-name", i, facts.audio_device_names[i]);
    out.add("inputs-count", number(facts.input_devices.size()));
    for (size_t i = 0; i < facts.input_devices.size(); ++i)
        out.add_numbered("inputs-info", i, input_device_description(facts.input_devices[i]));
    // One pair for each program under the same unnumbered key, with no count before them; the key
    // is absent when nothing was found.
    for (const std::string& program : facts.conflicting_programs)
        out.add(kInstalledProgram, program);
    return out.take();
}

}  // namespace desktop
