/*
 * Keeps one process-wide table from text id to string, which the load fills from a built-in list
 * of English and Russian pairs and the lookups read. The load writes the entries in place and
 * nothing here takes a lock, so it has to be finished before other threads ask for texts.
 */
#include "message_texts.h"

#include <map>
#include <mutex>

namespace {

enum class TextSet { none, english, russian };

struct MessageTable {
    std::map<int, std::string> texts;
    TextSet loaded = TextSet::none;
    int language_id = 0;
};

MessageTable& table()
{
    static MessageTable instance;
    return instance;
}

struct TextPair {
    int id;
    const char* english;
    const char* russian;
};

// The Russian texts are UTF-8 here: the window layer shows UTF-8.
constexpr TextPair kTexts[] = {
    {MT_ERROR_CAPTION, "Error", "Ошибка"},
    {MT_CONTEXT_FAILED, "Failed to create DirectX context.", "Не удалось создать контекст DirectX."},
    {MT_STATUS_BEFORE_VERSION,
     "Press ALT+ENTER to toggle fullscreen mode. Press CTRL+ALT to release mouse cursor.     Version: ",
     "Нажми ALT+ENTER, чтобы переключиться в полноэкранный режим. Нажми CTRL+ALT, чтобы освободить курсор "
     "мыши.     Версия:"},
    {MT_FIREWALL_QUESTION, "Windows firewall is enabled, would you like to add an exception rule for Korvane client?",
     "Брендмауэр Windows включен, добавить Korvane в исключения?"},
    {MT_WINDOW_FAILED, "Cannot create player window!", "Не удалось создать окно плеера!"},
    {MT_DRWEB_ADVICE,
     "You have Dr.Web antivirus installed on your PC. \n\nPlease add Korvane.exe to the exception list in Dr. Web "
     "SpIDer Gate to play seamlessly.",
     "У вас установлен антивирус Dr.Web. \n\nДля комфортной игры добавьте Korvane в исключения Dr.web SpIDer Gate."},
    {MT_GAMING_SOFTWARE_ADVICE,
     "Plays.TV or AMD Gaming Evolved software are installed on your PC. \n\n It may cause crashes of the Korvane "
     "client app. \n\n Please remove it or disable while playing in Korvane.",
     "У вас установлен Plays.TV или AMD Gaming Evolved. \n\n Это может вызывать падение приложения Korvane. \n\n "
     "Пожалуйста, удалите их или отключите на время игры."},
    {MT_STATUS_BEFORE_SESSION, "     Session:", "     Сессия:"},
};

// The primary language sits in the low ten bits and the sublanguage above them: 0x09 with 1 << 10
// (0x400) gives 0x0409.
constexpr int kEnglishLanguageId = 0x09 | (1 << 10);
constexpr int kRussianLanguageId = 0x19 | (1 << 10);

}  // namespace

void LoadMessageTexts(const std::string& language)
{
    const TextSet choice =
        language == "ru" || language == "rus" || language == "russian" ? TextSet::russian : TextSet::english;
    MessageTable& messages = table();
    // Another choice overwrites the strings under the same ids, so a reference handed out earlier
    // stays valid but then reads the new language.
    if (!messages.texts.empty() && choice == messages.loaded)
        return;
    messages.loaded = choice;
    // These two are the same in both languages, so they are set apart from the pairs.
    messages.texts[MT_EMPTY] = "";
    messages.texts[MT_PROGRAM_CAPTION] = "Korvane";
    for (const TextPair& text : kTexts)
        messages.texts[text.id] = choice == TextSet::russian ? text.russian : text.english;
    messages.language_id = choice == TextSet::russian ? kRussianLanguageId : kEnglishLanguageId;
}

const std::string& GetMessageText(int id)
{
    MessageTable& messages = table();
    const auto found = messages.texts.find(id);
    if (found != messages.texts.end())
        return found->second;
    // Before the first load this inserts the empty entry, so even a lookup writes to the table
    // then; once loaded, the entry exists and lookups only read.
    return messages.texts[MT_EMPTY];
}

bool RussianTexts()
{
    return table().loaded == TextSet::russian;
}

int UILanguageId()
{
    return table().language_id;
}
