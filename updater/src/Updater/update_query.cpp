// The query of the update service and the reading of its XML answer.

#include <tinyxml.h>

#include <memory>

#include "Updater/relative_path.h"
#include "Updater/update_exception.h"
#include "Updater/xml_nesting.h"
#include "Updater/updater.h"
#include "common/parse_integer.h"
#include "logger/logger.h"

namespace {

// A genuine answer is a few kilobytes; anything beyond this is refused, not collected.
constexpr size_t kMaxAnswerBytes = 1024 * 1024;
// A genuine answer is four elements deep (update-config, files, file, filename); this leaves
// room for what a service might add, and keeps the reader's recursion shallow.
constexpr size_t kMaxAnswerNesting = 32;

// Called by libcurl on the update thread for every received block.
struct AnswerBuffer {
    std::string text;
    std::string refusal;  // why the answer was not taken whole
    static size_t append(char* data, size_t size, size_t count, void* context)
    {
        auto* buffer = static_cast<AnswerBuffer*>(context);
        const size_t bytes = size * count;
        if (bytes > kMaxAnswerBytes - buffer->text.size()) {
            buffer->refusal = "The update service's answer is larger than " + std::to_string(kMaxAnswerBytes) +
                              " bytes, it is refused";
            return 0;  // fails the transfer with a write error
        }
        buffer->text.append(data, bytes);
        return bytes;
    }
};

// White space, an optional sign and digits; anything after them is ignored; 0 without digits.
// Bounds far beyond any real size, so that an absurd one is seen and refused, not clamped.
int64_t leading_number(const char* text)
{
    IntegerRules rules = IntegerRules::leading_decimal_clamped();
    rules.min = -static_cast<int64_t>(kIntegerBoundLimit);
    rules.max = static_cast<int64_t>(kIntegerBoundLimit);
    return parse_integer(text, rules).value_or(0);
}

// The length of the UTF-8 character that starts with the byte; 0 for a byte no character
// starts with (a continuation byte, or none of UTF-8's lead bytes).
size_t utf8_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return lead < 0xF8 ? 4 : 0;
}

// Whether every byte above 0x7F belongs to a whole multi-byte character: a lead byte followed
// by as many continuation bytes as it announces.
bool whole_utf8_characters(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8_length(static_cast<unsigned char>(text[i]));
        if (length == 0 || length > text.size() - i)
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

const char* element_text(const TiXmlElement* parent, const char* name)
{
    const TiXmlElement* element = parent->FirstChildElement(name);
    return element ? element->GetText() : nullptr;
}

std::string escaped(CURL* handle, const std::string& value)
{
    char* text = curl_easy_escape(handle, value.data(), static_cast<int>(value.size()));
    if (!text)
        throw_curl_error(CURLE_OUT_OF_MEMORY, handle);
    std::string result(text);
    curl_free(text);
    return result;
}

// The file's place below the release's address: each element percent-encoded, so that a blank,
// a line break, "#", "?" or "%" in a name stays part of the name instead of ending or changing
// the address.
std::string address_path(const boost::filesystem::path& relative)
{
    std::string path;
    for (const boost::filesystem::path& element : relative)
        path += (path.empty() ? "" : "/") + escaped(nullptr, element.string());
    return path;
}

[[noreturn]] void throw_error_answer(const TiXmlElement& error)
{
    std::string text = "Remote service error -";
    if (const TiXmlElement* message = error.FirstChildElement("message"))
        text += std::string(" Message: \"") + (message->GetText() ? message->GetText() : "") + "\"";
    if (const TiXmlElement* internal = error.FirstChildElement("internal"))
        text += std::string(" Additional message: \"") + (internal->GetText() ? internal->GetText() : "") + "\"";
    throw UpdateException(text);
}

// The "update-config" children that every file address needs.
const char* required_text(const TiXmlElement& config, const char* name)
{
    const char* text = element_text(&config, name);
    if (!text)
        throw UpdateException(std::string("Section 'update-config' must have '") + name + "' section but did not.");
    return text;
}

}  // namespace

std::string Updater::request_update_info(const std::string& host, const std::string& software,
                                         const std::string& version)
{
    Transfer transfer(host, transfer_);
    AnswerBuffer answer;
    // Escaped, so that a value cannot add fields of its own to the body.
    const std::string body =
        "&software=" + escaped(transfer.handle(), software) + "&version=" + escaped(transfer.handle(), version);
    transfer.set(CURLOPT_POST, 1L);
    transfer.set(CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    transfer.set(CURLOPT_POSTFIELDS, body.c_str());
    transfer.set(CURLOPT_WRITEDATA, &answer);
    transfer.set(CURLOPT_WRITEFUNCTION, &AnswerBuffer::append);
    transfer.perform(&answer.refusal);
    return answer.text;
}

Updater::file_list_ptr Updater::parse_xml(const std::string& answer) const
{
    // The XML reader steps over a character by the length its first byte announces, and so
    // past the end of the text when the last character is cut short. An answer that is no
    // UTF-8 text is refused before the reader sees it.
    if (!whole_utf8_characters(answer))
        throw UpdateException("Update information is not UTF-8 text");
    // The reader descends once per element level on this thread's stack; a real answer is a
    // few levels deep.
    if (xml_nesting_bound(answer) > kMaxAnswerNesting) {
        KR_LOG(KR_LOG_ERROR, "The answer is nested deeper than %zu elements, refused", kMaxAnswerNesting);
        throw UpdateException("Update information is corrupted, it is nested too deeply");
    }
    TiXmlDocument document;
    // The parse result itself does not matter: text that is no XML lacks the elements below.
    document.Parse(answer.c_str(), nullptr, TIXML_ENCODING_UTF8);

    if (const TiXmlElement* error = document.FirstChildElement("error"))
        throw_error_answer(*error);
    const TiXmlElement* config = document.FirstChildElement("update-config");
    if (!config)
        throw UpdateException("Section 'update-config' is missing.");

    if (const TiXmlElement* software = config->FirstChildElement("software")) {
        if (!software->GetText() || server_.software != software->GetText())
            throw UpdateException("Different software in received update information");
    } else {
        KR_LOG(KR_LOG_WARNING, "Section 'update-config' must have 'software' section but did not.");
    }
    // Every file address holds the version, so an answer without one cannot be used.
    if (!config->FirstChildElement("version"))
        KR_LOG(KR_LOG_WARNING, "Section 'update-config' must have 'version' section but did not.");
    const std::string version = required_text(*config, "version");
    if (leading_number(version.c_str()) == 0)
        throw UpdateException("Update information is corrupted version cannot be null");
    const std::string base_url = required_text(*config, "url");
    const TiXmlElement* files = config->FirstChildElement("files");
    if (!files)
        throw UpdateException("Section 'update-config' must have 'files' section but did not.");

    auto list = std::make_shared<file_list>();
    for (const TiXmlElement* file = files->FirstChildElement("file"); file; file = file->NextSiblingElement("file")) {
        const char* name = element_text(file, "filename");
        const char* checksum = element_text(file, "checksum");
        const char* last_modified = element_text(file, "last-modified");
        const char* size = element_text(file, "filesize");
        if (!name || !checksum || !last_modified || !size)
            continue;  // incomplete entries are skipped
        const std::optional<boost::filesystem::path> relative = installation_relative_path(name);
        if (!relative) {
            KR_LOG(KR_LOG_ERROR, "File name [%s] leaves the installation folder", name);
            throw UpdateException(std::string("Update information names a file outside the installation: ") + name);
        }
        // Else the first file-system call on it fails with a library's text about the length.
        if (!fits_the_file_system(base_directory_, *relative)) {
            KR_LOG(KR_LOG_ERROR, "File name [%s] is too long for the file system", name);
            throw UpdateException(std::string("Update information names a file whose path is longer than the file "
                                              "system allows: ") + name);
        }
        const int64_t filesize = leading_number(size);
        if (filesize < 0 || filesize > INT32_MAX) {
            KR_LOG(KR_LOG_ERROR, "File [%s] has an impossible size %s", name, size);
            throw UpdateException(std::string("Update information is corrupted, file size of ") + name);
        }
        file_info_s entry;
        entry.filename = *relative;
        entry.written_name = name;
        entry.checksum = checksum;
        entry.last_modified = parse_date(last_modified);
        entry.filesize = filesize;
        entry.url = base_url + "/" + server_.software + "/" + version + "/" + address_path(*relative);
        list->push_back(std::move(entry));
    }
    return list;
}

Updater::date_s Updater::parse_date(const std::string& text)
{
    // Fixed positions "dd.mm.yyyy hh:mm:ss"; a short text yields what it holds, never a failure.
    auto piece = [&text](size_t position, size_t length) -> int {
        if (position >= text.size())
            return 0;
        return static_cast<int>(leading_number(text.substr(position, length).c_str()));
    };
    date_s date;
    date.day = piece(0, 2);
    date.month = piece(3, 2);
    date.year = piece(6, 4);
    date.hour = piece(11, 2);
    date.minute = piece(14, 2);
    date.second = piece(17, 2);
    return date;
}
