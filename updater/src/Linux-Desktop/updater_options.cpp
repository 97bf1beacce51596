/*
 * Turns the argument array into option values and into one line for the log. Parsing tries each
 * argument against a table that ties option names to the fields of the result.
 */
#include "updater_options.h"

#include <cstring>

#include "desktop/launch_url.h"

bool read_option_value(const char* const* argv, int index, int count, const char* option, std::string& field)
{
    // An option as the last argument has no value to read, so its field keeps what it had.
    if (std::strcmp(argv[index], option) != 0 || index + 1 >= count)
        return false;
    field = argv[index + 1];
    return true;
}

updater_options_s parse_command_line(const char* const* argv, int count)
{
    updater_options_s options;
    const struct {
        const char* option;
        std::string* field;
    } table[] = {
        {"-host", &options.host}, {"-software", &options.software}, {"-version", &options.version},
        {"-url", &options.url},   {"-path", &options.path},         {"-language", &options.language},
    };
    for (int i = 0; i < count; ++i) {
        for (const auto& entry : table) {
            // The index moves on by one even after a match: "-host -url x" gives host "-url" and
            // then url "x".
            if (read_option_value(argv, i, count, entry.option, *entry.field))
                break;
        }
    }
    return options;
}

std::string command_line_for_log(const char* const* argv, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        const bool is_url = i > 0 && std::strcmp(argv[i - 1], "-url") == 0;
        text += is_url ? mask_launch_url(argv[i]) : std::string(argv[i]);
    }
    return text;
}
