/*
 * Keeps the GUI's current texts in an array and answers lookups by index or by session error code.
 * The constant arrays hold the English texts and key names, and the table copies the English ones
 * at construction. setLanguage either copies them again or loads the Russian resource and hands
 * its bytes to applyLanguageText, which replaces entries one by one. formatConversions guards that
 * step, since callers use some entries as printf formats.
 */
#include "ui/gui_language.h"

#include <cstring>
#include <map>

#include "logger/logger.h"
#include "resource/resource_manager.h"

#ifndef KR_SUPPORT_EMAIL_EN
#error "KR_SUPPORT_EMAIL_EN must be defined by the build"
#endif

namespace {

// Expanded from the same list as GUIText and kKeys, so one index means the same entry in all
// three.
const char* const kEnglishTexts[kGUITextKeyCount] = {
#define KR_GUI_TEXT_ENGLISH(key, english) english,
    KR_GUI_TEXTS(KR_GUI_TEXT_ENGLISH)
#undef KR_GUI_TEXT_ENGLISH
};

const char* const kKeys[kGUITextKeyCount] = {
#define KR_GUI_TEXT_KEY(key, english) #key,
    KR_GUI_TEXTS(KR_GUI_TEXT_KEY)
#undef KR_GUI_TEXT_KEY
};

struct ErrorText {
    int32_t code;  // PlayerError
    GUIText text;
};

// Several codes may share a text, as 258, 260 and 261 do. Each code appears once, so the order of
// the rows does not affect the search.
const ErrorText kErrorTexts[] = {
    {256, GUIText::E_INTERNAL},               // Internal
    {257, GUIText::E_CONNECTION_LOST},        // ConnectionLost
    {258, GUIText::E_HOST_NOT_RESPONDING},    // RemoteHostNotResponding
    {259, GUIText::E_FIREWALL},               // Firewall
    {260, GUIText::E_HOST_NOT_RESPONDING},    // RestApiNotResponding
    {261, GUIText::E_HOST_NOT_RESPONDING},    // RestApiError
    {515, GUIText::E_DIRECTX},                // InitDirectX
    {768, GUIText::E_UPDATE},                 // CannotUpdate
    {1024, GUIText::E_WRONG_AUTH},            // BadAuthorization
    {1025, GUIText::E_DUPLICATE_CLIENT},      // DuplicateClient
    {1026, GUIText::E_INACTIVE_TIMEOUT},      // SessionTimeout
    {1027, GUIText::E_GAME_NOT_FOUND},        // GameNotFound
    {1028, GUIText::E_NEED_UPDATE},           // NeedUpdate
    {1029, GUIText::E_DEMO_GAME_PLAY_END},    // DemoPlayEnd
    {1031, GUIText::E_PROFILE},               // Profile
    {1032, GUIText::E_SERVICE_NOT_AVAILABLE}, // ServiceNotAvailable
    {1033, GUIText::E_SERVICE_LEVELUP},       // ServiceLevelUp
    {1040, GUIText::E_CRASH_GAME},            // CrashGame
    {1041, GUIText::E_DEMO_GAME_PLAY_END},    // DemoGamePlayEnd
    {1042, GUIText::E_UNDEFINED_SOFTWARE},    // UndefinedSoftwareID
    {1043, GUIText::E_VIP_NOT_AVAILABLE},     // VipServiceNotAvailable
    {1280, GUIText::E_ALL_BUSY},              // NotServers
    {1281, GUIText::E_LOW_BANDWIDTH},         // LowBandwidth
};

constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

bool is_flag(char c)
{
    return std::strchr("-+ #0'", c) != nullptr;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_length(char c)
{
    return std::strchr("hlLqjzt", c) != nullptr;
}

}  // namespace

GUILanguageTable::GUILanguageTable()
{
    restoreEnglish();
}

void GUILanguageTable::restoreEnglish()
{
    for (int32_t index = 0; index < kGUITextKeyCount; ++index)
        texts_[index] = kEnglishTexts[index];
    // The slot after the last key is GUIText::EMPTY, which has no English text to copy.
    texts_[kGUITextKeyCount].clear();
}

const char* GUILanguageTable::englishText(GUIText id)
{
    const auto index = static_cast<int32_t>(id);
    return index >= 0 && index < kGUITextKeyCount ? kEnglishTexts[index] : "";
}

const char* GUILanguageTable::key(GUIText id)
{
    const auto index = static_cast<int32_t>(id);
    return index >= 0 && index < kGUITextKeyCount ? kKeys[index] : "";
}

const std::string& GUILanguageTable::text(GUIText id) const
{
    return text(static_cast<int32_t>(id));
}

const std::string& GUILanguageTable::text(int32_t index) const
{
    // Out-of-range indices are redirected to EMPTY, so a valid reference is returned in every
    // case. It refers to the stored entry, whose content changes when the language is switched.
    if (index < 0 || index >= kGUITextCount)
        index = static_cast<int32_t>(GUIText::EMPTY);
    return texts_[index];
}

const std::string& GUILanguageTable::getErrorText(int32_t code) const
{
    for (const ErrorText& entry : kErrorTexts)
        if (entry.code == code)
            return text(entry.text);
    return text(GUIText::EMPTY);
}

bool GUILanguageTable::setLanguage(GUILanguage language, kr_context* context, ResourceManager& resources)
{
    if (language == language_)
        return true;
    // Stored before anything is loaded, so a repeated request for the same language returns above
    // without loading again.
    language_ = language;
    if (language == GUI_LANGUAGE_ENGLISH) {
        restoreEnglish();
        return false;
    }
    if (language != GUI_LANGUAGE_RUSSIAN)
        return false;
    kr_resource* resource = resources.loadResource(context, kRussianResource);
    if (resource == nullptr) {
        KR_LOG_AS(KR_LOG_WARNING, "PlayerGUI::setLanguage", "GUI language resource [%s] not found!", kRussianResource);
        return false;
    }
    // The bytes are copied into the table's own strings, which is why the resource can be freed
    // right after.
    applyLanguageText(resource->data, resource->size);
    resources.free(context, resource);
    return true;
}

size_t GUILanguageTable::applyLanguageText(const uint8_t* data, size_t size)
{
    std::map<std::string, int32_t> keys;
    for (int32_t index = 0; index < kGUITextKeyCount; ++index)
        keys[kKeys[index]] = index;

    // Left in place, the mark would become part of the first key and that line would be skipped as
    // unknown.
    if (size >= sizeof kByteOrderMark && std::memcmp(data, kByteOrderMark, sizeof kByteOrderMark) == 0) {
        data += sizeof kByteOrderMark;
        size -= sizeof kByteOrderMark;
    }
    const std::string all(reinterpret_cast<const char*>(data), size);
    size_t applied = 0;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        // The last line may lack its LF and then runs to the end of the data.
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(start, end - start);
        start = end + 1;

        const size_t first_tab = line.find('\t');
        if (first_tab == std::string::npos)
            continue;
        auto found = keys.find(line.substr(0, first_tab));
        if (found == keys.end())
            continue;
        // The key ends at the first TAB but the text starts after the last one, so columns between
        // them are ignored: BTN_OK, TAB, note, TAB, Fine sets "Fine".
        std::string value = line.substr(line.rfind('\t') + 1);
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        for (size_t escape = value.find("\\n"); escape != std::string::npos; escape = value.find("\\n", escape + 1))
            value.replace(escape, 2, "\n");

        const int32_t index = found->second;
        // Count, order and spelling of the conversions must all match. For SPEED_FORMAT, "%.1f"
        // passes while "%d" or "%.2f" is refused, and a refused entry keeps the text it had.
        if (formatConversions(value) != formatConversions(kEnglishTexts[index])) {
            KR_LOG(KR_LOG_WARNING, "GUI language entry [%s] skipped: its format differs from the built-in text",
                   kKeys[index]);
            continue;
        }
        // If a key occurs twice the later line wins, and both are counted.
        texts_[index] = value;
        ++applied;
    }
    return applied;
}

// Walks each conversion in printf order: flags, width, precision, length, then one final
// character. A space is a flag, so "100% sure" yields "% s", and such a translation is refused
// when the English entry has no conversion. A lone percent sign at the end yields "%".
std::vector<std::string> GUILanguageTable::formatConversions(const std::string& text)
{
    std::vector<std::string> conversions;
    size_t at = text.find('%');
    while (at != std::string::npos) {
        size_t end = at + 1;
        while (end < text.size() && is_flag(text[end]))
            ++end;
        while (end < text.size() && (is_digit(text[end]) || text[end] == '*'))
            ++end;
        if (end < text.size() && text[end] == '.') {
            ++end;
            while (end < text.size() && (is_digit(text[end]) || text[end] == '*'))
                ++end;
        }
        while (end < text.size() && is_length(text[end]))
            ++end;
        if (end < text.size())
            ++end;  // the conversion character
        conversions.push_back(text.substr(at, end - at));
        // Continues after the whole conversion, otherwise the second sign of "%%" would be read as
        // the start of another one.
        at = text.find('%', end);
    }
    return conversions;
}
