/*
 * Decides by text which names may be used inside the installation, and makes and recognises the
 * temporary names a run leaves there. A listed name is first turned into a checked relative path;
 * the length and folder checks then take such a path together with the installation's base. Making
 * and recognising a temporary name go through the same models and suffixes, because the clean-up
 * after an interrupted run finds leftovers by name alone. Nothing here changes the disk, and only
 * non_folder_on_the_way looks at it.
 */
#include "Updater/relative_path.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

constexpr const char* kBackupFolderModel = "%%%%-%%%%-%%%%-%%%%";
constexpr const char* kSiblingUniqueModel = "%%%%-%%%%-%%%%";

// "restore" is the longest at 7 bytes, which kSiblingExtraBytes counts; a longer suffix needs that
// constant raised.
const char* purpose_suffix(SiblingPurpose purpose)
{
    switch (purpose) {
    case SiblingPurpose::staged:
        return "new";
    case SiblingPurpose::restore:
        return "restore";
    case SiblingPurpose::aside:
        return "old";
    }
    return "";
}

// True when the text is what unique_path makes of the model: a lower-case hexadecimal digit
// for every "%", the other characters as they stand.
bool matches_unique_model(const std::string& text, const std::string& model)
{
    if (text.size() != model.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The cast matters: isdigit is undefined for a negative char, which a byte of a non-ASCII
        // name can be.
        const bool hex_digit = std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
        if (model[i] == '%' ? !hex_digit : c != model[i])
            return false;
    }
    return true;
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::optional<boost::filesystem::path> installation_relative_path(const std::string& name)
{
    std::string generic = name;
    std::replace(generic.begin(), generic.end(), '\\', '/');
    // A NUL would end the name early in system calls and in the commit journal.
    if (generic.empty() || generic.front() == '/' || generic.find('\0') != std::string::npos)
        return std::nullopt;

    size_t begin = 0;
    for (;;) {
        const size_t end = std::min(generic.find('/', begin), generic.size());
        // A doubled or trailing slash shows up here as an empty element: "a/" gives "a", then ""
        // at begin 2, and is refused.
        const std::string element = generic.substr(begin, end - begin);
        // A drive or stream name ("C:", "file:stream") changes what Windows-written answers mean.
        if (element.empty() || element == "." || element == ".." || element.find(':') != std::string::npos)
            return std::nullopt;
        if (end == generic.size())
            break;
        begin = end + 1;
    }
    return boost::filesystem::path(generic);
}

namespace {

// Short enough that a name beside a file stays within the file system's 255 bytes for any file.
constexpr size_t kKeptNameBytes = 200;
// What a name beside a file adds at most: ".", ".", the unique part, "." and the longest purpose.
constexpr size_t kSiblingExtraBytes = 3 + 14 + 7;

}  // namespace

bool fits_the_file_system(const boost::filesystem::path& base, const boost::filesystem::path& relative)
{
    for (const boost::filesystem::path& element : relative) {
        if (element.size() > NAME_MAX)
            return false;
    }
    // PATH_MAX counts the closing NUL, hence "<". With 4096, the longest accepted path is 4071
    // bytes, leaving 24 for a name beside it.
    return (base / relative).size() + kSiblingExtraBytes < PATH_MAX;
}

std::optional<boost::filesystem::path> non_folder_on_the_way(const boost::filesystem::path& base,
                                                             const boost::filesystem::path& folder)
{
    namespace fs = boost::filesystem;
    fs::path relative;
    for (const fs::path& element : folder) {
        relative /= element;
        boost::system::error_code error;
        // The status of the link itself is read, so a link to a folder also counts as a
        // non-folder: with "a/b/c" and "b" a link, the result is "a/b".
        const fs::file_type type = fs::symlink_status(base / relative, error).type();
        if (type == fs::file_not_found || error)
            return std::nullopt;
        if (type != fs::directory_file)
            return relative;
    }
    return std::nullopt;
}

// Staying in the target's folder keeps the later rename within one file system. The unique part
// separates long names that share their first 200 bytes.
boost::filesystem::path sibling_path(const boost::filesystem::path& target, SiblingPurpose purpose)
{
    const std::string name = target.filename().string().substr(0, kKeptNameBytes);
    const std::string unique = boost::filesystem::unique_path(kSiblingUniqueModel).string();
    return target.parent_path() / ("." + name + "." + unique + "." + purpose_suffix(purpose));
}

// Matches are deleted with their contents by finish_interrupted_run, so a looser test could remove
// installed files.
bool is_sibling_name(const std::string& name)
{
    // "." target "." unique "." purpose, the target's name at least one character long.
    const size_t unique_bytes = std::char_traits<char>::length(kSiblingUniqueModel);
    for (const SiblingPurpose purpose : {SiblingPurpose::staged, SiblingPurpose::restore, SiblingPurpose::aside}) {
        const std::string suffix = std::string(".") + purpose_suffix(purpose);
        // The shortest match is ".a.0123-4567-89ab.new", 21 bytes; the size test keeps
        // unique_start at 3 or more.
        if (!ends_with(name, suffix) || name.size() < 3 + unique_bytes + suffix.size() || name.front() != '.')
            continue;
        const size_t unique_start = name.size() - suffix.size() - unique_bytes;
        if (name[unique_start - 1] == '.' &&
            matches_unique_model(name.substr(unique_start, unique_bytes), kSiblingUniqueModel))
            return true;
    }
    return false;
}

boost::filesystem::path backup_folder_name()
{
    return boost::filesystem::unique_path(kBackupFolderModel);
}

bool is_backup_folder_name(const std::string& name)
{
    return matches_unique_model(name, kBackupFolderModel);
}
