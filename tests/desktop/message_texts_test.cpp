/*
 * Checks that the language given to LoadMessageTexts picks the Russian or the English set, from
 * which GetMessageText, RussianTexts and UILanguageId then answer, so each test loads a set before
 * it reads.
 */
#include "message_texts.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageTextsTest, TheLanguageChoosesTheSetExactly)
{
    struct Case {
        const char* language;
        bool russian;
    };
    // The whole string has to match, case included: "RU" and "ru-RU" get the English set, as does
    // an empty language.
    const Case cases[] = {{"ru", true},  {"rus", true},  {"russian", true}, {"RU", false},
                          {"ru-RU", false}, {"", false}, {"en", false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.language);
        LoadMessageTexts(test.language);
        EXPECT_EQ(RussianTexts(), test.russian);
        EXPECT_EQ(GetMessageText(MT_ERROR_CAPTION), test.russian ? "Ошибка" : "Error");
        EXPECT_EQ(GetMessageText(MT_PROGRAM_CAPTION), "Korvane");
        EXPECT_EQ(UILanguageId(), test.russian ? 0x0419 : 0x0409);
    }
}

TEST(MessageTextsTest, StatusTextsKeepTheirBlanksAndUnknownIdsGiveTheEmptyText)
{
    LoadMessageTexts("en");
    const std::string& before_version = GetMessageText(MT_STATUS_BEFORE_VERSION);
    EXPECT_EQ(before_version.back(), ' ');
    EXPECT_EQ(GetMessageText(MT_STATUS_BEFORE_SESSION), "     Session:");
    EXPECT_EQ(GetMessageText(1234), "");
    LoadMessageTexts("ru");
    // The two sets differ here: the English text ends in a blank, the Russian one does not.
    EXPECT_NE(GetMessageText(MT_STATUS_BEFORE_VERSION).back(), ' ');
    EXPECT_EQ(GetMessageText(MT_STATUS_BEFORE_SESSION), "     Сессия:");
}

}  // namespace
