#include "command_line_mask.h"

#include <cstring>

#include "desktop/launch_url.h"

namespace {

constexpr const char* kMask = "***";
// Letters of options whose value is a credential.
constexpr const char* kCredentialLetters = "ctZAVI";
constexpr const char* kCredentialNames[] = {"password", "token", "token-audio", "token-video", "token-input"};
// Letters of options that take a value (the rest of a cluster after one of them is its value).
constexpr const char* kValueLetters = "hpguctaviAVIlsdwqrXYZPGCb";

// The option parser accepts any unambiguous beginning of a long name, so a beginning of a
// credential's name is treated as that credential.
bool IsCredentialName(const std::string& name)
{
    if (name.empty())
        return false;
    for (const char* credential : kCredentialNames)
        if (std::strncmp(credential, name.c_str(), name.size()) == 0)
            return true;
    return false;
}

}  // namespace

std::vector<std::string> MaskCredentials(const std::vector<std::string>& arguments)
{
    std::vector<std::string> masked;
    bool value_is_secret = false;
    for (const std::string& argument : arguments) {
        if (value_is_secret) {
            masked.push_back(kMask);
            value_is_secret = false;
            continue;
        }
        if (argument.rfind("--", 0) == 0) {
            const size_t equals = argument.find('=');
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            if (!IsCredentialName(name)) {
                masked.push_back(argument);
            } else if (equals == std::string::npos) {
                masked.push_back(argument);
                value_is_secret = true;
            } else {
                masked.push_back(argument.substr(0, equals + 1) + kMask);
            }
            continue;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            // A cluster of letters: the first letter that takes a value takes the rest (or the
            // next argument).
            std::string shown = "-";
            for (size_t i = 1; i < argument.size(); ++i) {
                const char letter = argument[i];
                shown += letter;
                if (!std::strchr(kValueLetters, letter))
                    continue;
                const bool secret = std::strchr(kCredentialLetters, letter) != nullptr;
                if (i + 1 < argument.size())
                    shown += secret ? kMask : argument.substr(i + 1);
                else
                    value_is_secret = secret;
                break;
            }
            masked.push_back(shown);
            continue;
        }
        // A launch URL shows its parameters without the credentials; other values stay.
        masked.push_back(split_launch_url(argument) ? mask_launch_url(argument) : argument);
    }
    return masked;
}
