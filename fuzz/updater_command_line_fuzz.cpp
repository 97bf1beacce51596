// Feeds arbitrary command lines to the updater: the bytes split at NUL into the arguments,
// through the option reading and the line written to the log. Every option value read must be
// the argument after that option, and the last one given wins. The logged line masks the launch
// URL (its masking has a target of its own); here it is only built from any arguments, for the
// sanitizers to watch: nothing of it is checked.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "updater_options.h"

namespace {

// The value the reading must have taken for the option: the argument after its last
// occurrence that has one, or empty.
std::string expected_value(const std::vector<const char*>& argv, const char* option)
{
    std::string value;
    for (size_t i = 0; i + 1 < argv.size(); ++i)
        if (std::strcmp(argv[i], option) == 0)
            value = argv[i + 1];
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each argument a copy of its own, so that a read past one shows at once.
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0')
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    const int count = static_cast<int>(argv.size());

    const updater_options_s options = parse_command_line(argv.data(), count);
    const struct {
        const char* option;
        const std::string& value;
    } read[] = {{"-host", options.host}, {"-software", options.software}, {"-version", options.version},
                {"-url", options.url},   {"-path", options.path},         {"-language", options.language}};
    for (const auto& entry : read)
        if (entry.value != expected_value(argv, entry.option))
            std::abort();

    command_line_for_log(argv.data(), count);
    return 0;
}
