#include "desktop/command_line_mask.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "desktop/launch_url.h"

namespace {

constexpr const char* kMask = "***";

// What the log may show of an option's value.
enum class Value { None, Plain, Host, Secret };

struct Option {
    const char* name;  // null: letter only
    char letter;       // 0: long name only
    Value value;
};

// The client's options as its option parser knows them.
constexpr Option kOptions[] = {
    {"help", 0, Value::None},           {"host", 'h', Value::Host},          {"port", 'p', Value::Plain},
    {"game", 'g', Value::Plain},        {"username", 'u', Value::Plain},     {"password", 'c', Value::Secret},
    {"token", 't', Value::Secret},      {"port-audio", 'a', Value::Plain},   {"port-video", 'v', Value::Plain},
    {"port-input", 'i', Value::Plain},  {"token-audio", 'A', Value::Secret}, {"token-video", 'V', Value::Secret},
    {"token-input", 'I', Value::Secret}, {"multi-instance", 'm', Value::None}, {"language", 'l', Value::Plain},
    {"session-id", 's', Value::Plain},  {"uid", 'd', Value::Plain},          {"ga-tid", 'w', Value::Plain},
    {"ga-cid", 'q', Value::Plain},      {"api-type", 'r', Value::Plain},     {nullptr, 'X', Value::Plain},
    {nullptr, 'Y', Value::Plain},       {nullptr, 'Z', Value::Secret},       {nullptr, 'P', Value::Plain},
    {nullptr, 'G', Value::Plain},       {nullptr, 'C', Value::Plain},        {"run-demo", 0, Value::None},
    {"restart-flag", 'b', Value::Plain},
};

// The option a long name stands for, as the option parser reads it: the exact name, else the
// one name it begins (an ambiguous or unknown name stands for none).
const Option* LongOption(const std::string& name)
{
    const Option* found = nullptr;
    for (const Option& option : kOptions) {
        if (!option.name || name.empty() || std::strncmp(option.name, name.c_str(), name.size()) != 0)
            continue;
        if (name.size() == std::strlen(option.name))
            return &option;
        if (found)
            return nullptr;
        found = &option;
    }
    return found;
}

const Option* LetterOption(char letter)
{
    for (const Option& option : kOptions)
        if (option.letter != 0 && option.letter == letter)
            return &option;
    return nullptr;
}

// A misspelt option's name is worth seeing; anything else in its place may be a secret.
bool LooksLikeOptionName(const std::string& name)
{
    return !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") ==
                                std::string::npos;
}

// How the log shows a piece of an argument.
enum class Shown {
    AsWritten,  // option syntax: dashes, a known letter, "=", "--"
    Name,       // a long option's name: as written when it looks like one
    Opaque,     // an argument that is no option: what mask_launch_url shows
    Plain,      // a plain option's value
    Host,       // the host option's value
    Secret,     // masked whole
};

Shown ShownAs(Value value)
{
    switch (value) {
    case Value::Plain:
        return Shown::Plain;
    case Value::Host:
        return Shown::Host;
    default:
        return Shown::Secret;
    }
}

// A piece of an argument: the bytes [begin, end) (end npos: to the argument's end).
struct Piece {
    size_t begin;
    size_t end;
    Shown shown;
};

std::string ShownText(Shown shown, const std::string& text)
{
    switch (shown) {
    case Shown::AsWritten:
        return text;
    case Shown::Name:
        return LooksLikeOptionName(text) ? text : mask_launch_url(text);
    case Shown::Opaque:
        return mask_launch_url(text);
    case Shown::Plain:
        return loggable_value(text);
    case Shown::Host:
        return loggable_host(text);
    case Shown::Secret:
        break;
    }
    return kMask;
}

// Cuts each argument into pieces as the option parser reads it, one argument after the other.
class ArgumentReader {
public:
    std::vector<Piece> read(const std::string& argument)
    {
        if (pending_value_) {
            const Shown shown = *pending_value_;
            pending_value_.reset();
            return {{0, std::string::npos, shown}};
        }
        if (options_ended_ || argument.size() < 2 || argument[0] != '-')
            return {{0, std::string::npos, Shown::Opaque}};
        if (argument == "--") {
            options_ended_ = true;
            return {{0, std::string::npos, Shown::AsWritten}};
        }
        return argument[1] == '-' ? readLongOption(argument) : readLetters(argument);
    }

private:
    std::vector<Piece> readLongOption(const std::string& argument)
    {
        const size_t equals = argument.find('=');
        const size_t name_end = equals == std::string::npos ? argument.size() : equals;
        const Option* option = LongOption(argument.substr(2, name_end - 2));
        std::vector<Piece> pieces = {{0, 2, Shown::AsWritten}, {2, name_end, Shown::Name}};
        if (equals != std::string::npos) {
            pieces.push_back({equals, equals + 1, Shown::AsWritten});
            pieces.push_back({equals + 1, std::string::npos, option ? ShownAs(option->value) : Shown::Secret});
        } else if (option && option->value != Value::None) {
            pending_value_ = ShownAs(option->value);
        }
        return pieces;
    }

    // A cluster of letters: flags, then at most one letter that takes the rest (or the next
    // argument) as its value. After a letter the parser does not know, the rest is masked.
    std::vector<Piece> readLetters(const std::string& argument)
    {
        std::vector<Piece> pieces = {{0, 1, Shown::AsWritten}};
        for (size_t i = 1; i < argument.size(); ++i) {
            const Option* option = LetterOption(argument[i]);
            if (!option) {
                pieces.push_back({i, std::string::npos, Shown::Secret});
                break;
            }
            pieces.push_back({i, i + 1, Shown::AsWritten});
            if (option->value == Value::None)
                continue;
            if (i + 1 < argument.size())
                pieces.push_back({i + 1, std::string::npos, ShownAs(option->value)});
            else
                pending_value_ = ShownAs(option->value);
            break;
        }
        return pieces;
    }

    std::optional<Shown> pending_value_;  // the next argument is the value of an option
    bool options_ended_ = false;          // after "--" every argument is a plain argument
};

constexpr char kScrubbed = '*';

void OverwriteLaunchUrlCredentials(char* text, size_t length)
{
    for (const auto& [begin, end] : launch_url_credentials(std::string(text, length)))
        std::fill(text + begin, text + end, kScrubbed);
}

}  // namespace

std::vector<std::string> MaskCredentials(const std::vector<std::string>& arguments)
{
    ArgumentReader reader;
    std::vector<std::string> shown;
    for (const std::string& argument : arguments) {
        std::string text;
        for (const Piece& piece : reader.read(argument))
            text += ShownText(piece.shown, argument.substr(piece.begin, piece.end - piece.begin));
        shown.push_back(std::move(text));
    }
    return shown;
}

void ScrubCredentials(int argc, char* argv[])
{
    ArgumentReader reader;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        char* argument = argv[i];
        const size_t length = std::strlen(argument);
        for (const Piece& piece : reader.read(argument)) {
            const size_t end = std::min(piece.end, length);
            if (piece.shown == Shown::Secret)
                std::fill(argument + piece.begin, argument + end, kScrubbed);
            else if (piece.shown != Shown::AsWritten)
                OverwriteLaunchUrlCredentials(argument + piece.begin, end - piece.begin);
        }
    }
}

void ScrubLaunchUrls(int argc, char* argv[])
{
    for (int i = 1; i < argc && argv[i] != nullptr; ++i)
        OverwriteLaunchUrlCredentials(argv[i], std::strlen(argv[i]));
}
