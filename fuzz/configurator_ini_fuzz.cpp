// Feeds arbitrary "settings.ini" files to the configurator: the file is read as the dialog
// reads it, then written back as the dialog saves it. Every value read must be one the dialog
// offers, a save must keep every key the configurator does not own byte for byte, and the
// saved file must read back to the values that were saved.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "client_ini_format.h"
#include "configurator_values.h"
#include "scratch_folder.h"

namespace {

const std::string& folder()
{
    static const ScratchFolder scratch("configurator_ini_fuzz");
    return scratch.path();
}

// Every key of the file with its bytes, as the client's format reads them.
std::map<QString, QByteArray> all_keys(const QString& path)
{
    std::map<QString, QByteArray> keys;
    const QSettings settings(path, client_ini_format());
    for (const QString& key : settings.allKeys())
        keys[key] = settings.value(key).toByteArray();
    return keys;
}

// The fourteen keys a save writes.
bool owned_by_configurator(const QString& key)
{
    static const QStringList owned = {
        "Graphics/KR_VIDEO_SLOW_PC_AUTODETECT", "Graphics/KR_VIDEO_CLIENT_QUALITY",
        "Graphics/KR_VIDEO_SERVER_QUALITY",     "Graphics/KR_VIDEO_RESOLUTION",
        "Graphics/KR_VIDEO_FPS",                "Graphics/KR_VIDEO_DECODER",
        "Graphics/KR_VIDEO_FORCE_BITRATE_MIN",  "Graphics/KR_VIDEO_FORCE_BITRATE_MAX",
        "Graphics/KR_VIDEO_SLICES",             "Graphics/KR_VIDEO_DECODE_INCOMPLETE_FRAMES",
        "Graphics/KR_VIDEO_VSYNC",              "Graphics/KR_VIDEO_ADDITIONAL_DATA",
        "Inputs/KR_INPUTS_USE_UDP",             "Configurator/KR_CONFIGURATOR_SHOW_ON_START",
    };
    return owned.contains(key);
}

bool offered(const configurator_values& values)
{
    const auto in = [](int value, int low, int high) { return value >= low && value <= high; };
    const auto bitrate = [](int value) { return value == 0 || (value >= kLowestBitrate && value <= kHighestBitrate); };
    return in(values.client_quality, 1, 6) && in(values.video_profile, 1, 3) && in(values.video_resolution, 1, 3) &&
           in(values.video_fps, 1, 3) && in(values.video_decoder, 1, 3) && bitrate(values.min_bitrate) &&
           bitrate(values.max_bitrate) && !bitrates_cross(values.min_bitrate, values.max_bitrate) &&
           (values.slices == -1 || in(values.slices, 1, kMostSlices)) && in(values.decode_incomplete_frames, 0, 2) &&
           in(values.inputs_use_udp, 0, 1) && in(values.vsync, 0, 1) && in(values.additional_data, 0, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A file of its own each time: the settings library caches a file by name, size and time,
    // and two inputs of one size written within its clock's tick would read as the same file.
    static uint64_t serial = 0;
    const std::string file = folder() + "/settings" + std::to_string(serial++) + ".ini";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    const QString path = QString::fromStdString(file);

    const std::map<QString, QByteArray> before = all_keys(path);
    const configurator_values values = read_configurator_values(path);
    if (!offered(values))
        std::abort();
    write_configurator_values(path, values);
    if (read_configurator_values(path) != values)
        std::abort();
    const std::map<QString, QByteArray> after = all_keys(path);
    for (const auto& [key, bytes] : before) {
        if (owned_by_configurator(key))
            continue;
        const auto kept = after.find(key);
        if (kept == after.end() || kept->second != bytes)
            std::abort();
    }
    unlink(file.c_str());
    return 0;
}
