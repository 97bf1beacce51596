#pragma once
// The description of the machine that the client sends to the manager (and that the slow-PC
// detection reads): ordered key/value text pairs built from the facts gathered at start-up.
//
// Threads: any thread (pure functions over the facts).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktop {

// Keys may repeat ("installed-program"); values are UTF-8.
using SystemInfoPairs = std::vector<std::pair<std::string, std::string>>;

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in upper-case hexadecimal, without braces.
std::string GuidToString(const Guid& guid);

struct VideoAdapterFacts {
    std::string description;  // "software" when the machine has no graphics adapter
    uint64_t video_ram_mib = 0;
    int64_t driver_version = 0;
    uint32_t vendor_id = 0;
    uint32_t device_id = 0;
    uint32_t subsys_id = 0;  // subsystem device id in the high word, subsystem vendor id in the low
    uint32_t revision = 0;
    Guid device_identifier;
};

// What the hardware decoder could initialise, by codec and picture size.
struct HardwareDecoderFacts {
    bool h264_720p = false;
    bool h264_1080p = false;
    bool h265_720p = false;
    bool h265_1080p = false;
};

struct MonitorSize {
    int width = 0;
    int height = 0;
};

struct InputDeviceFacts {
    std::string instance_name;
    std::string product_name;
    uint32_t device_type = 0;  // low byte the type, second byte the subtype, bit 16 HID
};

struct SystemFacts {
    std::string processor_name;
    std::string processor_id;
    int32_t processor_mhz = 0;
    int32_t processor_count = 0;
    uint64_t ram_mib = 0;
    VideoAdapterFacts video;
    std::string system_version;  // "major.minor.build"
    uint64_t disk_free_gib = 0;
    uint64_t disk_total_gib = 0;
    std::optional<HardwareDecoderFacts> hardware_decoder;  // none without a hardware decoder
    std::vector<MonitorSize> monitors;
    std::vector<std::string> audio_device_names;
    std::vector<InputDeviceFacts> input_devices;
    // Software known to disturb the client, as found: "Dr.Web" when installed, then the name of
    // the Plays.TV module when loaded.
    std::vector<std::string> conflicting_programs;
};

// The pairs in the order the service expects them.
SystemInfoPairs system_info_pairs(const SystemFacts& facts);

// The JSON-like description of an input device sent as "inputs-info-<n>"; double quotes and
// backslashes in the names are escaped with a backslash.
std::string input_device_description(const InputDeviceFacts& device);

}  // namespace desktop
