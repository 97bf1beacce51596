// Feeds arbitrary texts to the "settings.ini" reader: once parsed, with every kind of lookup
// read from the result, and once as the client reads its own settings file at start-up (the
// text written to a file of its own and loaded into the settings store, which reads every
// setting it knows from it). The store loads exactly the texts that parse.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "environment_system/environment_system.h"
#include "environment_system/ini_reader.h"
#include "scratch_folder.h"

namespace {

// Whether the text parses; its lookups checked when it does.
bool read_parsed(const std::string& text)
{
    std::istringstream input(text);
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
        return true;
    } catch (const kr_ini::ini_error& error) {
        // A syntax error names the text and a line, never the text's content.
        if (std::string(error.what()).rfind("settings.ini", 0) != 0)
            std::abort();
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFolder folder("ini_reader_fuzz");
    static const std::string path = folder.path() + "/" + kSettingsFileName;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool parses = read_parsed(text);

    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // A store of the input's own: what an earlier input loaded must not stay behind.
    environment_system::destroy_instance();
    if (environment_system::instance()->load_environment(path) != parses)
        std::abort();
    return 0;
}
