// Feeds arbitrary answers of the update service to the updater's reading of them: the XML
// answer into a file list (with every file name through the installation-relative check and
// every date through the date reader), and the same bytes as a file name and a date on their
// own. A list that is read must hold only names inside the installation, sizes that fit, and
// addresses under the answer's base address: the base, the software, the answer's version and
// the file's name within the installation, as this target reads them from the answer itself,
// the name percent-encoded so that it decodes to itself and nothing in it can end or change the
// address.

#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include <tinyxml.h>

#include "Updater/relative_path.h"
#include "Updater/update_exception.h"
#include "Updater/updater.h"

namespace {

// No element may climb out of the folder or name a root, however the name was written.
bool inside_installation(const boost::filesystem::path& name)
{
    if (name.empty() || name.has_root_path() || name.generic_string().find('\\') != std::string::npos)
        return false;
    for (const boost::filesystem::path& element : name)
        if (element.empty() || element == "." || element == "..")
            return false;
    return true;
}

void check_date(const std::string& text)
{
    const Updater::date_s date = Updater::parse_date(text);
    // Each field is at most four digits of the text, so it never leaves that range.
    for (int field : {date.day, date.month, date.year, date.hour, date.minute, date.second})
        if (field < -999 || field > 9999)
            std::abort();
}

// The "update-config" child's text, or empty.
std::string config_text(const std::string& answer, const char* name)
{
    TiXmlDocument document;
    document.Parse(answer.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* config = document.FirstChildElement("update-config");
    const TiXmlElement* element = config ? config->FirstChildElement(name) : nullptr;
    return element && element->GetText() ? element->GetText() : "";
}

// The name an address's path encodes: "%XX" decoded, every other byte an unreserved one or "/".
// Nothing when the path holds a byte that would end or change the address.
std::optional<std::string> decoded_path(const std::string& path)
{
    std::string name;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c == '%') {
            if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
                return std::nullopt;
            name += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            name += static_cast<char>(c);
        } else {
            return std::nullopt;
        }
    }
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_date(text);
    if (const auto relative = installation_relative_path(text); relative && !inside_installation(*relative))
        std::abort();

    static const Updater updater(Updater::server_info_s{"https://update.example/", "linux-desktop", "5"},
                                 "/nonexistent-installation", [](const event_update&) {});
    try {
        const Updater::file_list_ptr list = updater.parse_xml(text);
        if (list->empty())
            return 0;
        const std::string folder = config_text(text, "url") + "/linux-desktop/" + config_text(text, "version") + "/";
        for (const Updater::file_info_s& entry : *list) {
            if (!inside_installation(entry.filename) || entry.filesize < 0 || entry.filesize > INT32_MAX)
                std::abort();
            if (entry.url.compare(0, folder.size(), folder) != 0 ||
                decoded_path(entry.url.substr(folder.size())) != entry.filename.generic_string())
                std::abort();
        }
    } catch (const UpdateException&) {
        // A refused answer ends the run with this message; nothing else may escape.
    }
    return 0;
}
