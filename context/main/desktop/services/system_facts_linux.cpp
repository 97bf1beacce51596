/*
 * Collects facts about the machine for the system information report: processor, memory, kernel,
 * disk, video cards, monitors, audio and input devices, and conflicting programs.
 * gather_desktop_info sets up the registry and the conflict checks, collect_system_facts fills one
 * SystemFacts from the helpers, and system_info_pairs turns it into pairs. The sources are text
 * files under the given paths, system calls, SDL, OpenAL and the input layer. A source that gives
 * nothing leaves a zero, an empty text or an empty list, so one failed query does not stop the
 * rest.
 */
#include "system_facts_linux.h"

#include <AL/alc.h>
#include <SDL2/SDL.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

#include "common/parse_integer.h"
#include "dinput8/dinput8.h"
#include "dxva2/dxva2.h"
#include "environment_system/environment_system.h"
#include "logger/logger.h"
#include "os/loaded_modules.h"

namespace desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSoftwareAdapter = "software";
constexpr const char* kCardPrefix = "card";
constexpr const char* kDecodingLibrary = "dxva2.dll";
constexpr const char* kAllDevicesExtension = "ALC_ENUMERATE_ALL_EXT";
constexpr int kMibShift = 20;
constexpr int kGibShift = 30;

// The stream is read to its end instead of by file size, because files under /proc report a size
// of zero. A file that cannot be opened reads as empty text.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    return text.str();
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Text of blanks only has no first character to cut from, so it is handled before the substr
    // below.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The number a sysfs file holds: hexadecimal after "0x", else decimal; 0 when it holds none or
// one above max.
uint64_t file_number(const fs::path& path, uint64_t max)
{
    IntegerRules rules;
    rules.base = 0;
    rules.allow_sign = false;
    rules.min = 0;
    // The limit is lowered to kIntegerBoundLimit before the cast, so a large unsigned max cannot
    // turn into a negative bound.
    rules.max = static_cast<int64_t>(std::min(max, kIntegerBoundLimit));
    return static_cast<uint64_t>(parse_integer(trimmed(read_file(path)), rules).value_or(0));
}

// The "key : value" lines of the first block of /proc/cpuinfo (the first processor).
std::map<std::string, std::string> first_processor_fields(const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    std::string line;
    // A blank line separates the processors, so the loop ends at the first one and later
    // processors are not read.
    while (std::getline(lines, line) && !trimmed(line).empty()) {
        const size_t colon = line.find(':');
        // Only the first colon splits the line, so a value may contain colons itself. Lines
        // without one are ignored, and emplace keeps the first of two equal keys.
        if (colon != std::string::npos)
            fields.emplace(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return fields;
}

// A clock in MHz as the text gives it, cut to whole MHz; 0 unless a finite number in range.
int32_t whole_mhz(const std::string& text)
{
    const std::string number = trimmed(text);
    if (number.empty())
        return 0;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // The whole text must be a number: "2400.75" gives 2400, while "2400 MHz" gives 0. The range
    // is checked before the cast, because converting a double that does not fit an int32_t is
    // undefined.
    if (end != number.c_str() + number.size() || !std::isfinite(value) || value < 0 ||
        value > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(value);
}

// The index n of a folder named "card<n>" (connectors such as "card0-HDMI-A-1" are not cards).
bool card_index(const std::string& name, unsigned& index)
{
    const std::string prefix = kCardPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    IntegerRules rules;
    rules.allow_sign = false;
    rules.min = 0;
    const std::optional<int64_t> number = parse_integer(std::string_view(name).substr(prefix.size()), rules);
    if (!number)
        return false;
    index = static_cast<unsigned>(*number);
    return true;
}

// Reads one card from its sysfs folder. An id file that is missing or malformed gives 0 through
// file_number, so the adapter is still listed.
VideoAdapterFacts read_adapter(const fs::path& card)
{
    const fs::path device = card / "device";
    const auto id = [&device](const char* file) {
        return static_cast<uint32_t>(file_number(device / file, std::numeric_limits<uint32_t>::max()));
    };
    VideoAdapterFacts adapter;
    std::error_code error;
    // The driver entry is a link whose last component is the driver's name: a target ending in
    // "drivers/i915" gives "i915". Without a readable link the folder name, such as "card0",
    // serves as the description.
    const fs::path driver = fs::read_symlink(device / "driver", error);
    adapter.description = error ? card.filename().string() : driver.filename().string();
    adapter.vendor_id = id("vendor");
    adapter.device_id = id("device");
    // The device goes in the upper half and the vendor in the lower: device 0x1234 and vendor
    // 0x5678 give 0x12345678.
    adapter.subsys_id = id("subsystem_device") << 16 | (id("subsystem_vendor") & 0xFFFF);
    adapter.revision = id("revision");
    // Only drivers with dedicated video memory say how much there is.
    adapter.video_ram_mib = file_number(device / "mem_info_vram_total", kIntegerBoundLimit) >> kMibShift;
    return adapter;
}

// A subsystem of SDL held for the queries. SDL counts these, so a subsystem the shell runs
// already stays running afterwards.
class SdlSubsystem {
public:
    explicit SdlSubsystem(uint32_t flags) : flags_(flags), ok_(SDL_InitSubSystem(flags) == 0) {}
    ~SdlSubsystem()
    {
        // Only a successful start is given back; an extra quit would lower SDL's count for a
        // subsystem the shell still uses.
        if (ok_)
            SDL_QuitSubSystem(flags_);
    }
    // A copy would quit the same subsystem a second time, so copying is ruled out.
    SdlSubsystem(const SdlSubsystem&) = delete;
    SdlSubsystem& operator=(const SdlSubsystem&) = delete;
    bool ok() const { return ok_; }

private:
    uint32_t flags_;
    bool ok_;
};

std::vector<MonitorSize> monitors()
{
    std::vector<MonitorSize> sizes;
    const SdlSubsystem video(SDL_INIT_VIDEO);
    if (!video.ok())
        return sizes;
    const int count = SDL_GetNumVideoDisplays();
    // SDL reports a failed count as a negative number, and then the loop does not run.
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds;
        // A display whose bounds cannot be read is left out, so a position in the result need not
        // equal SDL's display index.
        if (SDL_GetDisplayBounds(i, &bounds) == 0)
            sizes.push_back({bounds.w, bounds.h});
    }
    return sizes;
}

std::vector<std::string> audio_device_names()
{
    // The specifier asked for below belongs to this extension, so it must be present first. The
    // null device asks about the system rather than one opened device.
    if (alcIsExtensionPresent(nullptr, kAllDevicesExtension) != ALC_TRUE)
        return {};
    // OpenAL returns the names one after the other, each ended by a zero byte, which
    // split_name_list takes apart.
    return split_name_list(alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER));
}

// Turns the low byte of a device type into its name for the log. The table must stay in numeric
// order from 0x11: 0x15 gives index 4, DI8DEVTYPE_GAMEPAD.
const char* device_type_name(uint32_t type)
{
    static const char* const kNames[] = {
        "DI8DEVTYPE_DEVICE",   "DI8DEVTYPE_MOUSE",       "DI8DEVTYPE_KEYBOARD",     "DI8DEVTYPE_JOYSTICK",
        "DI8DEVTYPE_GAMEPAD",  "DI8DEVTYPE_DRIVING",     "DI8DEVTYPE_FLIGHT",       "DI8DEVTYPE_1STPERSON",
        "DI8DEVTYPE_DEVICECTRL", "DI8DEVTYPE_SCREENPOINTER", "DI8DEVTYPE_REMOTE",   "DI8DEVTYPE_SUPPLEMENTAL",
    };
    constexpr uint32_t kFirstType = 0x11;
    const uint32_t kind = type & 0xFF;
    // The lower bound is tested before the subtraction, which would wrap around for a smaller
    // unsigned value.
    if (kind < kFirstType || kind >= kFirstType + std::size(kNames))
        return "DI8DEVTYPE_?";
    return kNames[kind - kFirstType];
}

// Called by EnumDevices for a device found; context is the vector that input_devices passed in, so
// it must point to one of that type.
dinput8::BOOL input_device_enum_proc(const dinput8::DIDEVICEINSTANCE* instance, void* context)
{
    auto& devices = *static_cast<std::vector<InputDeviceFacts>*>(context);
    devices.push_back({instance->tszInstanceName, instance->tszProductName, instance->dwDevType});
    const uint32_t type = instance->dwDevType;
    const std::string type_name =
        std::string(device_type_name(type)) + ((type & dinput8::DIDEVTYPE_HID) != 0 ? " | DIDEVTYPE_HID" : "");
    // The low byte is the type and the next one the subtype: 0x0215 is logged as devtype 0x15,
    // subtype 0x02.
    KR_LOG(KR_LOG_DEBUG, "..Input device found: [%s | %s] type:0x%08x devtype:0x%02x (%s), subtype:0x%02x",
           instance->tszInstanceName.c_str(), instance->tszProductName.c_str(), type, type & 0xFF, type_name.c_str(),
           (type >> 8) & 0xFF);
    // Asks for the next device; stopping here would leave the list with one entry.
    return dinput8::DIENUM_CONTINUE;
}

std::vector<InputDeviceFacts> input_devices()
{
    std::vector<InputDeviceFacts> devices;
    const SdlSubsystem joysticks(SDL_INIT_JOYSTICK);
    // Declared after the subsystem so that it is destroyed before it: the input object is gone by
    // the time SDL's joysticks are given back.
    std::unique_ptr<dinput8::IDirectInput8> input;
    if (!joysticks.ok() || dinput8::FAILED(dinput8::DirectInput8Create(&input)) || !input)
        return devices;
    input->EnumDevices(dinput8::DI8DEVCLASS_ALL, input_device_enum_proc, &devices, 0);
    return devices;
}

// The hardware decoder is probed only where its decoding library exists; Linux has none, so the
// client decodes in software and reports no hardware decoder.
std::optional<HardwareDecoderFacts> hardware_decoder()
{
    if (!dxva2::LoadLibrary(kDecodingLibrary))
        KR_LOG(KR_LOG_DEBUG, "Library %s not found!", kDecodingLibrary);
    return std::nullopt;
}

VideoAdapterFacts chosen_adapter(const std::string& drm_folder)
{
    const std::vector<VideoAdapterFacts> adapters = read_drm_adapters(drm_folder);
    // Without any card a stand-by entry named "software" is reported, with its other fields at
    // their defaults. This also keeps the list below from being empty, which the indexing at the
    // end relies on.
    if (adapters.empty()) {
        VideoAdapterFacts software;
        software.description = kSoftwareAdapter;
        return software;
    }
    const size_t chosen = choose_adapter(environment_system::get_int(KR_ENV_VIDEO_ADAPTER), adapters.size());
    KR_LOG(KR_LOG_INFO, "Selected Video Adapter %u of %u", static_cast<unsigned>(chosen),
           static_cast<unsigned>(adapters.size()));
    for (size_t i = 0; i < adapters.size(); ++i)
        KR_LOG(KR_LOG_INFO, "Video Adapter #%u: %s [%s]", static_cast<unsigned>(i), i == chosen ? " =>" : "    ",
               adapters[i].description.c_str());
    return adapters[chosen];
}

// Fills in the parts that come from files and system calls. Each result is checked on its own, and
// a failed call leaves its fields as they were in the new SystemFacts.
void read_machine(SystemFacts& facts, const SystemFactPaths& paths)
{
    // Must come before the clock fallback, which runs only when this gives 0 MHz; there 1800000
    // kHz becomes 1800.
    const ProcessorFacts processor = parse_cpuinfo(read_file(paths.cpuinfo));
    facts.processor_name = processor.name;
    facts.processor_id = processor.id;
    facts.processor_mhz = processor.mhz;
    // Processors without a clock in /proc/cpuinfo (ARM) give their highest one here, in kHz.
    if (facts.processor_mhz == 0)
        facts.processor_mhz = static_cast<int32_t>(
            std::min<uint64_t>(file_number(paths.processor_max_khz, kIntegerBoundLimit) / 1000,
                               std::numeric_limits<int32_t>::max()));
    // Counts the processors online now, not those fitted. The call returns -1 on failure, which is
    // reported as 0.
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    facts.processor_count = processors > 0 ? static_cast<int32_t>(std::min<long>(processors, INT32_MAX)) : 0;
    struct sysinfo memory {};
    // The total is counted in units of mem_unit bytes. It is widened to 64 bits before the
    // multiplication, which could overflow where long has 32 bits.
    if (sysinfo(&memory) == 0)
        facts.ram_mib = (uint64_t{memory.totalram} * memory.mem_unit) >> kMibShift;
    utsname system {};
    if (uname(&system) == 0)
        facts.system_version = kernel_version(system.release);
    struct statvfs volume {};
    if (statvfs(paths.system_volume.c_str(), &volume) == 0) {
        // f_bavail leaves out the blocks reserved for the superuser, so this is what an ordinary
        // user can still fill. Both counts are in units of f_frsize: 26214400 blocks of 4096 bytes
        // are 100 GiB.
        facts.disk_free_gib = (uint64_t{volume.f_bavail} * volume.f_frsize) >> kGibShift;
        facts.disk_total_gib = (uint64_t{volume.f_blocks} * volume.f_frsize) >> kGibShift;
    }
}

}  // namespace

ProcessorFacts parse_cpuinfo(const std::string& text)
{
    const std::map<std::string, std::string> fields = first_processor_fields(text);
    const auto field = [&fields](const char* key) {
        const auto found = fields.find(key);
        return found == fields.end() ? std::string() : found->second;
    };
    ProcessorFacts processor;
    processor.name = field("model name");
    const std::string vendor = field("vendor_id");
    const std::string family = field("cpu family");
    const std::string model = field("model");
    const std::string stepping = field("stepping");
    // The identifier is built only from all four parts, so it is either complete or empty. Family
    // 6, model 158 and stepping 10 give the vendor followed by "Family 6 Model 158 Stepping 10".
    if (!vendor.empty() && !family.empty() && !model.empty() && !stepping.empty())
        processor.id = vendor + " Family " + family + " Model " + model + " Stepping " + stepping;
    // A missing clock field arrives as empty text and gives 0, which read_machine takes as the
    // sign to use the other source.
    processor.mhz = whole_mhz(field("cpu MHz"));
    return processor;
}

// Reduces a release text to three numbers: "5.15.0-91-generic" gives "5.15.0" and "6.1-rc3" gives
// "6.1.0". Text that does not begin with a number gives "0.0.0".
std::string kernel_version(const std::string& release)
{
    IntegerRules rules;
    rules.allow_sign = false;
    // The number may be followed by other text; consumed then tells where to go on.
    rules.whole_text = false;
    rules.min = 0;
    int64_t parts[3] = {0, 0, 0};
    std::string_view rest = release;
    for (int64_t& part : parts) {
        size_t consumed = 0;
        const std::optional<int64_t> number = parse_integer(rest, rules, &consumed);
        if (!number)
            break;
        part = *number;
        rest.remove_prefix(consumed);
        // Only a dot leads to a further part, so a suffix such as "-91" ends the loop and the
        // parts not reached stay 0.
        if (rest.empty() || rest.front() != '.')
            break;
        rest.remove_prefix(1);
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::vector<VideoAdapterFacts> read_drm_adapters(const std::string& drm_folder)
{
    // Directory entries come in no set order, so the map sorts the cards by number, with card2
    // before card10. The setting for the adapter counts positions in this order, not card numbers:
    // if card1 is the only card, it is at position 0.
    std::map<unsigned, fs::path> cards;
    std::error_code error;
    fs::directory_iterator entry(drm_folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        unsigned index = 0;
        if (card_index(entry->path().filename().string(), index))
            cards.emplace(index, entry->path());
    }
    std::vector<VideoAdapterFacts> adapters;
    for (const auto& [index, card] : cards)
        adapters.push_back(read_adapter(card));
    return adapters;
}

// A negative or too large setting falls back to the first adapter: of two adapters, 1 picks the
// second, while 2 and -1 pick the first. With a count of 0 the result is still 0, so the caller
// must deal with an empty list before indexing.
size_t choose_adapter(int setting, size_t adapter_count)
{
    return setting >= 0 && static_cast<size_t>(setting) < adapter_count ? static_cast<size_t>(setting) : 0;
}

// Splits a list in which each name ends with a zero byte and an empty name ends the whole:
// "A\0B\0\0" gives "A" and "B". A null pointer gives no names.
std::vector<std::string> split_name_list(const char* list)
{
    std::vector<std::string> names;
    for (const char* name = list; name != nullptr && *name != '\0'; name += std::strlen(name) + 1)
        names.emplace_back(name);
    return names;
}

SystemFacts collect_system_facts(const SystemFactPaths& paths, const ConflictingSoftware& conflicts)
{
    SystemFacts facts;
    read_machine(facts, paths);
    facts.video = chosen_adapter(paths.drm_folder);
    facts.hardware_decoder = hardware_decoder();
    facts.monitors = monitors();
    facts.audio_device_names = audio_device_names();
    facts.input_devices = input_devices();
    if (conflicts.IsDrWebInstalled())
        facts.conflicting_programs.push_back(kDrWebName);
    // An empty name means that no such module was found, and then nothing is added.
    if (std::string module = conflicts.FindRaptrModule(); !module.empty())
        facts.conflicting_programs.push_back(std::move(module));
    return facts;
}

SystemInfoPairs gather_desktop_info()
{
    // Declared before conflicts, which is built on it, so that it is also destroyed after it.
    const std::unique_ptr<AbstractRegistry> registry = open_user_registry();
    const ConflictingSoftware conflicts(*registry, kr_os::loaded_module_names);
    return system_info_pairs(collect_system_facts(SystemFactPaths(), conflicts));
}

}  // namespace desktop
