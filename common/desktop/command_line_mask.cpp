#include "command_line_mask.h"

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

std::string ShownValue(Value kind, const std::string& value)
{
    switch (kind) {
    case Value::Plain:
        return loggable_value(value);
    case Value::Host:
        return loggable_host(value);
    default:
        return kMask;
    }
}

// The masked arguments, built while the arguments are read in the option parser's way.
class ArgumentMask {
public:
    void add(const std::string& argument)
    {
        if (pending_value_) {
            shown_.push_back(ShownValue(*pending_value_, argument));
            pending_value_.reset();
        } else if (options_ended_ || argument.size() < 2 || argument[0] != '-') {
            // Not an option: a launch URL shows what it may, anything else only its length.
            shown_.push_back(mask_launch_url(argument));
        } else if (argument == "--") {
            shown_.push_back(argument);
            options_ended_ = true;
        } else if (argument[1] == '-') {
            addLongOption(argument);
        } else {
            addLetters(argument);
        }
    }

    std::vector<std::string> take() { return std::move(shown_); }

private:
    void addLongOption(const std::string& argument)
    {
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const Option* option = LongOption(name);
        std::string shown = LooksLikeOptionName(name) ? "--" + name : "--" + mask_launch_url(name);
        if (equals != std::string::npos)
            shown += "=" + ShownValue(option ? option->value : Value::Secret, argument.substr(equals + 1));
        else if (option && option->value != Value::None)
            pending_value_ = option->value;
        shown_.push_back(shown);
    }

    // A cluster of letters: flags, then at most one letter that takes the rest (or the next
    // argument) as its value. After a letter the parser does not know, the rest is masked.
    void addLetters(const std::string& argument)
    {
        std::string shown = "-";
        for (size_t i = 1; i < argument.size(); ++i) {
            const Option* option = LetterOption(argument[i]);
            if (!option) {
                shown += kMask;
                break;
            }
            shown += argument[i];
            if (option->value == Value::None)
                continue;
            if (i + 1 < argument.size())
                shown += ShownValue(option->value, argument.substr(i + 1));
            else
                pending_value_ = option->value;
            break;
        }
        shown_.push_back(shown);
    }

    std::vector<std::string> shown_;
    std::optional<Value> pending_value_;  // the next argument is the value of an option
    bool options_ended_ = false;          // after "--" every argument is a plain argument
};

}  // namespace

std::vector<std::string> MaskCredentials(const std::vector<std::string>& arguments)
{
    ArgumentMask mask;
    for (const std::string& argument : arguments)
        mask.add(argument);
    return mask.take();
}
