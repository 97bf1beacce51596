// Feeds arbitrary texts to the "settings.ini" reader and reads every setting from the result.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "environment_system/environment_system.h"
#include "environment_system/ini_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const kr_ini::IniFile file = kr_ini::parse_ini(input, "settings.ini");
        const char* paths[] = {"Graphics.KR_VIDEO_FPS", "Graphics.KR_VIDEO_SLICES", "Network.KR_NETWORK_VIDEO_DSCP",
                               "a.b", ".", "", "Graphics."};
        for (const char* path : paths) {
            const int value = environment_system::read_int_in_range(file, path, -1, 16, -1);
            if (value < -1 || value > 16)
                std::abort();
            const int listed = environment_system::read_int_from_list(file, path, {0, 8, 46}, 0);
            if (listed != 0 && listed != 8 && listed != 46)
                std::abort();
        }
    } catch (const kr_ini::ini_error& error) {
        // A syntax error names the text and a line, never the text's content.
        if (std::string(error.what()).rfind("settings.ini", 0) != 0)
            std::abort();
    }
    return 0;
}
