#pragma once
// Gathers the facts of this Linux machine for the system information: /proc/cpuinfo, sysconf,
// sysinfo, uname and statvfs; the graphics adapters under /sys/class/drm; the monitors from SDL,
// the audio devices from OpenAL, the input devices from the DirectInput layer; the conflicting
// software. The file sources are paths so that tests read fixtures.
//
// Threads: the UI thread at start-up, before any window exists (it holds SDL's video and
// joystick subsystems for the queries).

#include <string>
#include <vector>

#include "conflicting_software.h"
#include "system_info.h"

namespace desktop {

struct ProcessorFacts {
    std::string name;
    std::string id;
    int32_t mhz = 0;
};

// The first processor's "model name", its identification from "vendor_id", "cpu family",
// "model" and "stepping" (empty when one is missing), and "cpu MHz" (0 when missing or not a
// usable number).
ProcessorFacts parse_cpuinfo(const std::string& text);

// "major.minor.patch" from the leading numbers of a kernel release ("6.1.0-13-amd64" gives
// "6.1.0"); missing parts are 0.
std::string kernel_version(const std::string& release);

// The graphics adapters, the folders "card<n>" of a DRM class folder in the order of n; the
// description is the driver's name (the folder's name when no driver is bound). Files that are
// missing or hold no number give 0.
std::vector<VideoAdapterFacts> read_drm_adapters(const std::string& drm_folder);

// The adapter the setting names when there is one of that index, else the first.
size_t choose_adapter(int setting, size_t adapter_count);

// The names of a list of zero-terminated names that ends with an empty name.
std::vector<std::string> split_name_list(const char* list);

struct SystemFactPaths {
    std::string cpuinfo = "/proc/cpuinfo";
    std::string processor_max_khz = "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq";
    std::string drm_folder = "/sys/class/drm";
    std::string system_volume = "/";
};

// Every fact of this machine; a source that fails leaves its facts empty or 0.
SystemFacts collect_system_facts(const SystemFactPaths& paths, const ConflictingSoftware& conflicts);

// The system information of this machine, for the start-up block (SystemInfoList): the facts of
// the standard sources, the user's registry and the modules loaded into this process.
SystemInfoPairs gather_desktop_info();

}  // namespace desktop
