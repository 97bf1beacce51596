// Feeds arbitrary launch texts and command lines to the start-up argument parser.
//
// Input: the first byte chooses the form, the rest is the text. Form 0: the text is the one
// argument (a launch URL). Form 1: the text is split at line breaks into several arguments.
// Form 2: the text is a query value that must survive encoding, splitting and masking.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desktop/kr_args.h"
#include "desktop/launch_url.h"

namespace {

#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition))     \
            std::abort();     \
    } while (0)

template <size_t N>
void check_terminated(const char (&field)[N])
{
    FUZZ_CHECK(strnlen(field, N) < N);
}

void check_fields(const kr_args& args)
{
    check_terminated(args.host);
    check_terminated(args.token);
    check_terminated(args.username);
    check_terminated(args.password);
    check_terminated(args.language);
    check_terminated(args.launch_url);
    check_terminated(args.session_id);
    check_terminated(args.device_uid);
    check_terminated(args.ga_tid);
    check_terminated(args.ga_cid);
    check_terminated(args.api_type);
    check_terminated(args.partner_user_id);
    check_terminated(args.partner_union_person_id);
    check_terminated(args.partner_union_auth_token);
    check_terminated(args.partner_remote_params);
    check_terminated(args.partner_game_id);
    check_terminated(args.partner_play_config);
    FUZZ_CHECK(args.input_device_mask <= 15);
}

void parse(const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv = {"korvane"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    auto args = std::make_unique<kr_args>();
    const int result = kr_args_parse(nullptr, static_cast<int>(argv.size()), argv.data(), args.get());
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(result != 0 || args->behaviour != 0);
    check_fields(*args);
    kr_args_show(args.get());
}

void check_value_round_trip(const std::string& value)
{
    const std::string url = "korvane://?password=" + url_encode(value) + "&x=" + url_encode(value);
    UrlQuery query;
    url_query_parse(url.substr(url.find('?') + 1), query);
    FUZZ_CHECK(query.size() == 2);
    FUZZ_CHECK(query.find("password")->second == value);
    FUZZ_CHECK(query.find("x")->second == value);
    // "x" is no key the parser reads: the log shows only the length of its part.
    FUZZ_CHECK(mask_launch_url(url) ==
               "korvane://?password=&<" + std::to_string(2 + url_encode(value).size()) + " characters>");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Arguments are C strings: they end at the first zero byte.
    const std::string argument = text.substr(0, text.find('\0'));
    switch (data[0] % 3) {
    case 0:
        parse({argument});
        mask_launch_url(argument);
        break;
    case 1: {
        std::vector<std::string> arguments;
        size_t begin = 0;
        for (size_t end; (end = argument.find('\n', begin)) != std::string::npos; begin = end + 1)
            arguments.push_back(argument.substr(begin, end - begin));
        arguments.push_back(argument.substr(begin));
        parse(arguments);
        break;
    }
    default:
        check_value_round_trip(text);
        break;
    }
    return 0;
}
