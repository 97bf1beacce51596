// Checks the property of the log's command-line mask: a token, password or key value given in
// any form never reaches the masked text, whatever else the command line holds.
//
// Input: 32 choice bytes (missing ones read as 0), then text whose lines are further arguments
// (real launch texts and options make good seeds). The choices build one credential carrier -
// an option in long, abbreviated, misspelt, upper-case, letter or clustered form, or a launch
// URL (key name with changed case, percent-encoded once or twice, a zero byte after it; the
// secret in the query or in user information; scheme in any case, blanks before it; the whole
// URL encoded once or twice; the URL alone, among options or as an option's value) - whose
// secret is written plainly or percent-encoded. The carrier stands among the text's arguments.
// The masked arguments, decoded up to twice and in any letter case, must not contain the
// secret; nor may the credentials the parser reads from the arguments once they are scrubbed.
// Inputs whose own text already holds the secret prove nothing and are skipped.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desktop/command_line_mask.h"
#include "desktop/kr_args.h"
#include "desktop/launch_url.h"

namespace {

constexpr size_t kChoiceBytes = 32;
constexpr size_t kMaxTextArguments = 4;

// The choice bytes, read in order; 0 once they are used up.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size < kChoiceBytes ? size : kChoiceBytes) {}
    uint8_t byte() { return next_ < size_ ? data_[next_++] : 0; }
    size_t below(size_t count) { return byte() % count; }
    bool flag() { return (byte() & 1) != 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
};

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string escape(unsigned char byte)
{
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string("%") + kDigits[byte >> 4] + kDigits[byte & 15];
}

// Each character whose bit in mask is set (cycling through the mask's 8 bits) is written as a
// percent escape; twice: the escape's "%" is escaped again.
std::string encode_some(const std::string& text, uint8_t mask, bool twice)
{
    std::string encoded;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((mask >> (i % 8)) & 1)
            encoded += twice ? "%25" + escape(c).substr(1) : escape(c);
        else
            encoded += text[i];
    }
    return encoded;
}

std::string flip_case(const std::string& text, uint8_t mask)
{
    std::string flipped = text;
    for (size_t i = 0; i < flipped.size(); ++i)
        if ((mask >> (i % 8)) & 1)
            flipped[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(flipped[i])));
    return flipped;
}

// Every "%XX" decoded once; a "%" without two hexadecimal digits is kept (unlike url_decode,
// which ends there and could hide what follows).
std::string decode_leniently(const std::string& text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool reveals(const std::string& text, const std::string& secret)
{
    std::string shown = text;
    for (int round = 0; round < 3; ++round) {
        if (lower(shown).find(lower(secret)) != std::string::npos)
            return true;
        shown = decode_leniently(shown);
    }
    return false;
}

struct Credential {
    const char* name;
    char letter;
};
constexpr Credential kCredentials[] = {{"password", 'c'},    {"token", 't'},       {"token-audio", 'A'},
                                       {"token-video", 'V'}, {"token-input", 'I'}, {nullptr, 'Z'}};
// Options whose value a launch URL may be given as.
constexpr const char* kValueOptions[] = {"--host", "-h", "--session-id", "-l", "--username", "-P", "--password"};
constexpr const char* kUrlKeys[] = {"token", "password"};

std::string misspelt(const std::string& name, Choices& in)
{
    std::string changed = name;
    const size_t at = in.below(changed.size());
    switch (in.below(3)) {
    case 0:
        changed.erase(at, 1);
        break;
    case 1:
        changed.insert(at, 1, changed[at]);
        break;
    default:
        changed[at] = static_cast<char>('a' + in.below(26));
        break;
    }
    return changed;
}

// An option that carries the secret.
std::vector<std::string> option_carrier(const std::string& secret, Choices& in)
{
    const Credential& credential = kCredentials[in.below(sizeof kCredentials / sizeof kCredentials[0])];
    const bool glued = in.flag();
    const auto long_form = [&](const std::string& name) {
        return glued ? std::vector<std::string>{"--" + name + "=" + secret}
                     : std::vector<std::string>{"--" + name, secret};
    };
    const std::string name = credential.name ? credential.name : "password";
    switch (in.below(5)) {
    case 0:
        return long_form(name);
    case 1:
        return long_form(name.substr(0, 1 + in.below(name.size())));  // an abbreviation
    case 2:
        return long_form(misspelt(name, in));
    case 3:
        return long_form(flip_case(name, in.byte()));
    default: {
        const std::string flags = in.flag() ? "m" : "";
        return glued ? std::vector<std::string>{"-" + flags + credential.letter + secret}
                     : std::vector<std::string>{"-" + flags + credential.letter, secret};
    }
    }
}

// A launch URL that carries the secret.
std::string url_carrier(const std::string& secret, const std::vector<std::string>& text, Choices& in)
{
    std::string url = std::string(in.below(3), ' ') + flip_case("korvane://", in.byte());
    switch (in.below(4)) {
    case 0:
        break;
    case 1:
        url += "h.example:13000";
        break;
    case 2:
        url += "user:" + secret + "@h.example";
        break;
    default:
        url += text.empty() ? "h" : text[0];
        break;
    }
    url += in.flag() ? "/?" : "?";
    if (in.flag() && text.size() > 1)
        url += text[1] + "&";
    std::string key = kUrlKeys[in.below(2)];
    key = flip_case(key, in.flag() ? in.byte() : 0);
    key = encode_some(key, in.byte(), in.flag());
    if (in.flag())
        key += in.flag() ? "%00" : "%00x";
    url += key + "=" + secret;
    if (in.flag())
        url += "&language=en";
    for (size_t times = in.below(3); times > 0; --times)
        url = url_encode(url);
    return url;
}

void fail(const std::vector<std::string>& arguments, const std::string& shown, const std::string& secret)
{
    std::fprintf(stderr, "secret %s shown as: %s\narguments:\n", secret.c_str(), shown.c_str());
    for (const std::string& argument : arguments)
        std::fprintf(stderr, "  [%s]\n", argument.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Choices in(data, size);
    const size_t header = size < kChoiceBytes ? size : kChoiceBytes;
    // Arguments are C strings: the text ends at its first zero byte.
    std::string text(reinterpret_cast<const char*>(data + header), size - header);
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> text_arguments;
    for (size_t begin = 0; begin <= text.size() && text_arguments.size() < kMaxTextArguments;) {
        const size_t end = text.find('\n', begin);
        text_arguments.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }

    // Letters, digits and both cases: no word the mask writes of its own holds it.
    const std::string plain_secret = "S3cr" + std::to_string(in.byte() * 256 + in.byte()) + "Tk";
    for (const std::string& argument : text_arguments)
        if (reveals(argument, plain_secret))
            return 0;
    const uint8_t value_mask = in.flag() ? in.byte() : 0;
    const std::string secret = encode_some(plain_secret, value_mask, in.flag());

    std::vector<std::string> carrier;
    if (in.flag()) {
        carrier = option_carrier(secret, in);
    } else {
        const std::string url = url_carrier(secret, text_arguments, in);
        switch (in.below(3)) {
        case 0:
            carrier = {url};
            break;
        case 1:
            carrier = {"-m", url};
            break;
        default: {
            const std::string option = kValueOptions[in.below(sizeof kValueOptions / sizeof kValueOptions[0])];
            carrier = in.flag() ? std::vector<std::string>{option, url}
                                : std::vector<std::string>{option + (option[1] == '-' ? "=" : "") + url};
            break;
        }
        }
    }

    std::vector<std::string> arguments = text_arguments;
    const size_t at = in.below(arguments.size() + 1);
    arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(at), carrier.begin(), carrier.end());

    for (const std::string& shown : MaskCredentials(arguments))
        if (reveals(shown, plain_secret))
            fail(arguments, shown, plain_secret);

    // What the scrub leaves in the argument memory gives the parser no credential holding it.
    std::string program = "korvane";
    std::vector<std::string> scrubbed = arguments;
    std::vector<char*> argv = {program.data()};
    for (std::string& argument : scrubbed)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ScrubCredentials(static_cast<int>(argv.size()) - 1, argv.data());
    auto parsed = std::make_unique<kr_args>();
    std::memset(parsed.get(), 0, sizeof(kr_args));
    kr_args_parse(nullptr, static_cast<int>(argv.size()) - 1, argv.data(), parsed.get());
    for (const char* credential : {parsed->token, parsed->password, parsed->partner_union_auth_token})
        if (reveals(credential, plain_secret))
            fail(arguments, std::string("scrubbed, then parsed: ") + credential, plain_secret);
    return 0;
}
