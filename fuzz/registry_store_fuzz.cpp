// Feeds arbitrary store files to the registry store: the bytes become the folder's "registry"
// file and are opened as the programs open it. A store that opens must save, and what it saved
// must open again and save to the very same bytes: a save may never write a file that the store
// later refuses or reads differently.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "os/registry_store.h"
#include "scratch_folder.h"

namespace {

const std::string& folder()
{
    static const ScratchFolder scratch("registry_store_fuzz");
    return scratch.path();
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = kr_os::RegistryStore::file_in(folder());
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    const auto store = kr_os::RegistryStore::open(folder());
    if (!store)
        return 0;
    if (!store->save())
        std::abort();
    const std::string saved = read_file(file);
    const auto reopened = kr_os::RegistryStore::open(folder());
    if (!reopened || !reopened->save() || read_file(file) != saved)
        std::abort();
    return 0;
}
