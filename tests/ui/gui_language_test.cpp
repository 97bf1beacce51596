/*
 * Tests the table of interface texts: its English defaults, the mapping from error codes, the
 * parsing of a language resource and the switch between languages. The fixture supplies a fake
 * context, a resource manager and a fresh table for each test. Parsing is tested by handing bytes
 * straight to the table, while language switches go through setLanguage() and find RUS.TXT among
 * the embedded resources a test has added. Checks on log output flush the capture first, so that
 * the awaited lines have been delivered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "embedded_test_resources.h"
#include "fake_context.h"
#include "log_capture.h"
#include "resource/resource_manager.h"
#include "ui/gui_language.h"

namespace {

// Reads the file in binary mode, so its CR LF line ends reach the parser unchanged.
std::string client_russian_texts()
{
    std::ifstream file(KR_CLIENT_RUSSIAN_TEXTS, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

class GUILanguageTest : public ::testing::Test {
protected:
    // Feeds text to the parser without a resource or a language change; returns the number of
    // entries it applied.
    size_t apply(const std::string& text)
    {
        return table_.applyLanguageText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    // Must stay ahead of context_, whose initializer calls it: members are initialized in the
    // order of declaration.
    FakeContext fake_;
    kr_context* context_ = fake_.context();
    ResourceManager manager_;
    GUILanguageTable table_;
};

// The client's own Russian texts, as the program embeds them.
class ClientRussianTest : public GUILanguageTest {
protected:
    ClientRussianTest() : russian_({{"RUS.TXT", client_russian_texts()}}) {}

    // A member rather than a local, so the resource stays registered for the whole test body.
    EmbeddedTestResources russian_;
};

TEST_F(GUILanguageTest, StartsWithTheEnglishTexts)
{
    EXPECT_EQ(table_.language(), GUI_LANGUAGE_ENGLISH);
    EXPECT_EQ(table_.text(GUIText::BTN_OK), "OK");
    EXPECT_EQ(table_.text(GUIText::BTN_EXIT), "Quit");
    EXPECT_EQ(table_.text(GUIText::LOSS_FORMAT), "%.1f%%");
    EXPECT_EQ(table_.text(GUIText::BTN_RENEW_FOR_WEEK), "Renew for a week");
    // The same entry by its plain index, which pins its position in the enumeration.
    EXPECT_EQ(table_.text(109), "Renew for a week");
    EXPECT_EQ(table_.text(GUIText::ERROR_SUPPORT_SERVICE), "Support service:\n" KR_SUPPORT_EMAIL_EN "\n");
    EXPECT_EQ(table_.text(GUIText::EMPTY), "");
    // Indexes outside the table, below and above, give the empty text.
    EXPECT_EQ(table_.text(-1), "");
    EXPECT_EQ(table_.text(111), "");
    EXPECT_STREQ(GUILanguageTable::key(GUIText::LG_ON_KORVANE), "LG_ON_KORVANE");
    EXPECT_EQ(static_cast<int>(GUIText::LG_ON_KORVANE), 81);
}

TEST_F(GUILanguageTest, ErrorCodesMapOntoTheirTexts)
{
    // Several codes may share a text, as 258, 260 and 261 do. The last group has no text: 1030 is
    // a gap between two known codes, and 1282 lies just past the last one.
    const struct {
        int32_t code;
        GUIText text;
    } cases[] = {
        {256, GUIText::E_INTERNAL},         {257, GUIText::E_CONNECTION_LOST},
        {258, GUIText::E_HOST_NOT_RESPONDING}, {259, GUIText::E_FIREWALL},
        {260, GUIText::E_HOST_NOT_RESPONDING}, {261, GUIText::E_HOST_NOT_RESPONDING},
        {515, GUIText::E_DIRECTX},          {768, GUIText::E_UPDATE},
        {1024, GUIText::E_WRONG_AUTH},      {1025, GUIText::E_DUPLICATE_CLIENT},
        {1026, GUIText::E_INACTIVE_TIMEOUT}, {1027, GUIText::E_GAME_NOT_FOUND},
        {1028, GUIText::E_NEED_UPDATE},     {1029, GUIText::E_DEMO_GAME_PLAY_END},
        {1031, GUIText::E_PROFILE},         {1032, GUIText::E_SERVICE_NOT_AVAILABLE},
        {1033, GUIText::E_SERVICE_LEVELUP}, {1040, GUIText::E_CRASH_GAME},
        {1041, GUIText::E_DEMO_GAME_PLAY_END}, {1042, GUIText::E_UNDEFINED_SOFTWARE},
        {1043, GUIText::E_VIP_NOT_AVAILABLE}, {1280, GUIText::E_ALL_BUSY},
        {1281, GUIText::E_LOW_BANDWIDTH},
        {1030, GUIText::EMPTY},             {0, GUIText::EMPTY},
        {-1, GUIText::EMPTY},               {1282, GUIText::EMPTY},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.code);
        // Comparing addresses shows that the very entry of the table is returned, which equal
        // wording alone would not.
        EXPECT_EQ(&table_.getErrorText(test.code), &table_.text(test.text));
    }
    EXPECT_EQ(table_.getErrorText(1030), "");
}

TEST_F(ClientRussianTest, RussianComesFromTheResourceAndEnglishComesBack)
{
    EXPECT_TRUE(table_.setLanguage(GUI_LANGUAGE_RUSSIAN, context_, manager_));
    EXPECT_EQ(table_.language(), GUI_LANGUAGE_RUSSIAN);
    EXPECT_EQ(table_.text(GUIText::BTN_CANCEL), "Отмена");
    EXPECT_EQ(table_.text(GUIText::LG_ON_KORVANE), "НА KORVANE");
    // Texts written with backslash-n hold line breaks; CR of the CR LF line ends is dropped.
    EXPECT_EQ(table_.text(GUIText::ERROR_SUPPORT_SERVICE).find('\n'), std::string("Служба поддержки:").size());
    EXPECT_EQ(table_.text(GUIText::BTN_RENEW_FOR_WEEK), "Продлить на неделю");
    // The text resource is not left loaded in the manager once its lines have been applied.
    EXPECT_EQ(manager_.loadedResources(), 0);

    // Every entry is translated (these read the same in both languages).
    for (int32_t index = 0; index < kGUITextKeyCount; ++index) {
        const auto id = static_cast<GUIText>(index);
        if (id != GUIText::BTN_OK && id != GUIText::LG_BATMAN && id != GUIText::LOSS_FORMAT) {
            // An entry missing from the Russian file would keep its English text and fail here
            // under its key.
            EXPECT_NE(table_.text(id), GUILanguageTable::englishText(id)) << GUILanguageTable::key(id);
        }
    }

    EXPECT_TRUE(table_.setLanguage(GUI_LANGUAGE_RUSSIAN, context_, manager_));  // current already
    // Going back to English returns false, yet the English texts are in place afterwards.
    EXPECT_FALSE(table_.setLanguage(GUI_LANGUAGE_ENGLISH, context_, manager_));
    EXPECT_EQ(table_.text(GUIText::BTN_CANCEL), "Cancel");
}

// A Russian text that is a printf format must take the same arguments as the English one,
// or the callers' formatting would read missing or wrongly typed arguments.
TEST_F(ClientRussianTest, RussianFormatsTakeTheEnglishArguments)
{
    // Fatal on failure, because the loop would otherwise compare the English texts with themselves
    // and pass.
    ASSERT_TRUE(table_.setLanguage(GUI_LANGUAGE_RUSSIAN, context_, manager_));
    int formats = 0;
    for (int32_t index = 0; index < kGUITextKeyCount; ++index) {
        const auto id = static_cast<GUIText>(index);
        const auto english = GUILanguageTable::formatConversions(GUILanguageTable::englishText(id));
        // The conversions are compared as text and in order, so even %.2f in place of %.1f fails.
        EXPECT_EQ(GUILanguageTable::formatConversions(table_.text(id)), english) << GUILanguageTable::key(id);
        formats += english.empty() ? 0 : 1;
    }
    // The fixed count shows that the loop met real formats; were no conversions found at all, the
    // comparisons above would pass on empty lists.
    EXPECT_EQ(formats, 6);
}

TEST_F(GUILanguageTest, FormatConversionsAreReadLikePrintf)
{
    using Conversions = std::vector<std::string>;
    // The escaped percent sign is listed as well, so a translation that loses it is noticed.
    EXPECT_EQ(GUILanguageTable::formatConversions("%.1f%%"), (Conversions{"%.1f", "%%"}));
    // Flags, width, precision and length modifier stay part of the conversion, and a lone % at the
    // end is reported as it stands.
    EXPECT_EQ(GUILanguageTable::formatConversions("a %s b %-08.3lf c %d%"), (Conversions{"%s", "%-08.3lf", "%d", "%"}));
    EXPECT_TRUE(GUILanguageTable::formatConversions("no format").empty());
}

TEST_F(GUILanguageTest, LanguageLinesAreReadAsTheFormatSays)
{
    // The byte-order mark is a literal of its own because a hex escape takes in every hex digit
    // that follows: joined to BTN_OK, the B would become part of the last escape.
    const std::string text = "\xEF\xBB\xBF"
                             "BTN_OK\tfirst\tsecond\r\n"    // the text after the last TAB
                             "BTN_NO\tone\\ntwo\n"          // backslash-n is a line break
                             "BTN_YES no tab\n"             // skipped
                             "LG_ON_KORVANE \tnot a key\n"  // keys compare exactly
                             "btn_retry\tlower case\n"
                             "PING_FORMAT\t%s ms\n"         // another conversion: refused
                             "SPEED_FORMAT\t%.1f Мбит/с\r\r\n"
                             "BTN_EXIT\t";  // the last line may lack its end
    LogCapture capture;
    // The four are BTN_OK, BTN_NO, SPEED_FORMAT and BTN_EXIT.
    EXPECT_EQ(apply(text), 4u);
    EXPECT_EQ(table_.text(GUIText::BTN_OK), "second");
    EXPECT_EQ(table_.text(GUIText::BTN_NO), "one\ntwo");
    EXPECT_EQ(table_.text(GUIText::BTN_YES), "Yes");
    EXPECT_EQ(table_.text(GUIText::LG_ON_KORVANE), "ON KORVANE");
    EXPECT_EQ(table_.text(GUIText::BTN_RETRY), "Retry");
    // Refusing the %s line keeps the English format, which callers fill with a floating-point
    // number.
    EXPECT_EQ(table_.text(GUIText::PING_FORMAT), "%.1f ms");
    EXPECT_EQ(table_.text(GUIText::SPEED_FORMAT), "%.1f Мбит/с\r");  // only one CR is dropped
    // Nothing after the TAB is a valid, empty text, not a reason to skip the line.
    EXPECT_EQ(table_.text(GUIText::BTN_EXIT), "");
    capture.flush();
    EXPECT_EQ(capture.matching("GUI language entry [PING_FORMAT] skipped").size(), 1u);

    // Without a byte-order mark the first line counts too.
    EXPECT_EQ(apply("BTN_OK\tOK again"), 1u);
    EXPECT_EQ(table_.text(GUIText::BTN_OK), "OK again");
}

TEST_F(GUILanguageTest, AMissingResourceAndOtherLanguagesKeepTheTexts)
{
    LogCapture capture;
    // False tells that no texts were loaded; the language itself still changes, as the next line
    // shows.
    EXPECT_FALSE(table_.setLanguage(GUI_LANGUAGE_RUSSIAN, context_, manager_));
    EXPECT_EQ(table_.language(), GUI_LANGUAGE_RUSSIAN);
    EXPECT_EQ(table_.text(GUIText::BTN_CANCEL), "Cancel");
    capture.flush();
    EXPECT_THAT(capture.entries(), ::testing::Contains("WW PlayerGUI::setLanguage: GUI language resource [rus.txt] not found!"));

    // A language other than the two named ones: the first call returns false but records it, so
    // the repeated call finds it current and returns true.
    EXPECT_FALSE(table_.setLanguage(static_cast<GUILanguage>(2), context_, manager_));
    EXPECT_EQ(table_.language(), 2);
    EXPECT_TRUE(table_.setLanguage(static_cast<GUILanguage>(2), context_, manager_));

    // Added when the current language is 2. Had it still been Russian, the next call would have
    // returned true as already current without reading the resource.
    EmbeddedTestResources russian({{"RUS.TXT", "BTN_CANCEL\tОтмена\r\n"}});
    EXPECT_TRUE(table_.setLanguage(GUI_LANGUAGE_RUSSIAN, context_, manager_));
    EXPECT_EQ(table_.text(GUIText::BTN_CANCEL), "Отмена");
    // The resource holds a single entry, and a key it lacks keeps its earlier text.
    EXPECT_EQ(table_.text(GUIText::BTN_RETRY), "Retry");
    EXPECT_EQ(manager_.loadedResources(), 0);
}

}  // namespace
