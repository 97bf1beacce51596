#include <gtest/gtest.h>

#include "Updater/update_exception.h"
#include "Updater/xml_nesting.h"
#include "log_capture.h"
#include "test_certificates.h"
#include "updater_fixture.h"

namespace {

std::string config(const std::string& files, const std::string& version = "<version>7</version>",
                   const std::string& software = "<software>linux-desktop</software>")
{
    return "<update-config>" + software + version + "<url>https://cdn.example/r</url><files>" + files +
           "</files></update-config>";
}

std::string file(const std::string& name, const std::string& size = "10")
{
    return "<file><filename>" + name + "</filename><checksum>abc</checksum>"
           "<last-modified>17.12.2026 23:40:05</last-modified><filesize>" + size + "</filesize></file>";
}

class UpdateAnswer : public UpdaterFixture {
protected:
    // The exception text, or "" when the answer was read.
    std::string parse(const std::string& answer, Updater::file_list_ptr* list = nullptr)
    {
        auto updater = make_updater("https://update.example/");
        try {
            Updater::file_list_ptr result = updater->parse_xml(answer);
            if (list)
                *list = result;
            return std::string();
        } catch (const UpdateException& error) {
            return error.what();
        }
    }
};

TEST_F(UpdateAnswer, MalformedAndErrorAnswersAreRefused)
{
    const struct {
        std::string answer;
        std::string expected;
    } cases[] = {
        {"<error><message>down</message><internal>db</internal></error>",
         "Remote service error - Message: \"down\" Additional message: \"db\""},
        {"<error/>", "Remote service error -"},
        {"<error><message>x</message></error>" + config(file("a")), "Remote service error - Message: \"x\""},
        {"<html><body>500 Internal Server Error</body></html>", "Section 'update-config' is missing."},
        {"", "Section 'update-config' is missing."},
        {config(file("a"), "<version>7</version>", "<software>other</software>"),
         "Different software in received update information"},
        {config(file("a"), "<version>0</version>"), "Update information is corrupted version cannot be null"},
        {config(file("a"), ""), "Section 'update-config' must have 'version' section but did not."},
        {"<update-config><version>7</version><files/></update-config>",
         "Section 'update-config' must have 'url' section but did not."},
        {"<update-config><version>7</version><url>u</url></update-config>",
         "Section 'update-config' must have 'files' section but did not."},
        {config(file("a", "-5")), "Update information is corrupted, file size of a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(parse(c.answer), c.expected);
    }
}

TEST_F(UpdateAnswer, AMissingVersionIsWarnedAboutBeforeTheAnswerIsRefused)
{
    LogCapture log;
    EXPECT_EQ(parse(config(file("a"), "")), "Section 'update-config' must have 'version' section but did not.");
    log.flush();
    const std::string warning = "Updater::parse_xml: Section 'update-config' must have 'version' section but did not.";
    EXPECT_EQ(log.matching(warning).size(), 1u);
}

TEST_F(UpdateAnswer, AnswersNestedDeeperThanAnyReleaseAreRefusedBeforeTheyAreRead)
{
    // About 150 KB, well inside the size an answer may have; read, it would exhaust the stack.
    std::string nested;
    for (int i = 0; i < 50000; ++i)
        nested += "<a>";
    const std::string refused = "Update information is corrupted, it is nested too deeply";
    EXPECT_EQ(parse(nested), refused);
    EXPECT_EQ(parse(config(file("a") + "<file>" + nested + "</file>")), refused);
    EXPECT_EQ(parse("<!-- " + std::string(40, 'x') + " -->" + config("<x a='<b>'>" + nested + "</x>")), refused);

    // What a service writes is read: a declaration, comments, attributes, empty elements.
    Updater::file_list_ptr list;
    ASSERT_EQ(parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- release 7 -->" +
                        config("<file kind=\"binary\">" + file("a").substr(6) + "<file/>"),
                    &list),
              "");
    EXPECT_EQ(list->size(), 1u);
}

// The bound is what the answer's reader could build at most, whatever the text hides in
// comments, sections and attribute values.
TEST(XmlNesting, TheBoundIsNeverBelowTheDepthTheReaderBuilds)
{
    const struct {
        std::string text;
        size_t bound;
    } cases[] = {
        {"", 0},
        {"plain text", 0},
        {config(file("a") + file("b")), 4},
        {"<?xml version=\"1.0\"?><a><b/><b x='1' y = \"2\"/></a><a></a>", 2},
        {"<a>1 &lt; 2</a><!DOCTYPE x></x></x><a><b>", 2},
        // Closings the reader never sees must not lower the count.
        {"<a><!-- </a></a> --><b><c>", 3},
        {"<a><![CDATA[</a></a>]]><b>", 2},
        {"<a x=\"</a></a>\"><b><c>", 3},
        {"<a x=\"'\"></a><b><c>", 3},
        {"<a x=y\"z\"></a><b><c>", 3},
        {"<?xml a=\"b version='c\" > </x></x> ' ?><a><b>", 2},
        {"<a></a", 1},
        {"<a><b", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xml_nesting_bound(c.text), c.bound) << c.text;
}

TEST_F(UpdateAnswer, FileNamesMustStayInsideTheInstallation)
{
    const char* refused[] = {"../x", "a/../../x", "/etc/passwd", "\\windows\\x", "C:\\x", "C:x",
                             "a\\..\\..\\b", ".", "./a", "a//b", "\\\\server\\share\\x", "a/"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(parse(config(file("a") + file(name))),
                  std::string("Update information names a file outside the installation: ") + name);
    }
}

TEST_F(UpdateAnswer, AnswersThatAreNoUtf8TextAreRefused)
{
    const std::string refused[] = {
        config(file("a")) + "\xC5",            // the last character cut short
        config(file("a")) + "<x\xE2\x82",       // inside a name
        config(file("a\xF0\x9F\x98")),          // inside a file name
        config(file("a")) + std::string("\xC5\0<y/>", 6),  // a continuation that is a NUL
        config(file("\x80")),                  // a lone continuation byte
        config(file("a\xF8\x80\x80\x80\x80")),  // no lead byte of UTF-8
    };
    for (const std::string& answer : refused) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(parse(answer), "Update information is not UTF-8 text");
    }
    Updater::file_list_ptr list;
    ASSERT_EQ(parse(config(file("\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE/\xE2\x82\xAC\xF0\x9F\x98\x80")), &list), "");
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->at(0).filename.generic_string(), "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE/\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST_F(UpdateAnswer, EntriesAreReadInDocumentOrder)
{
    Updater::file_list_ptr list;
    const std::string incomplete = "<file><filename>no-size</filename><checksum>c</checksum>"
                                   "<last-modified>01.01.2020 00:00:00</last-modified></file>";
    ASSERT_EQ(parse(config(file("bin\\app", "2147483647") + incomplete + file("b.txt", " 12kb")),
                    &list), "");
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(0).filename.generic_string(), "bin/app");
    EXPECT_EQ(list->at(0).url, "https://cdn.example/r/linux-desktop/7/bin/app");
    EXPECT_EQ(list->at(0).filesize, 2147483647);
    EXPECT_EQ(list->at(1).filesize, 12);
    EXPECT_EQ(list->at(1).last_modified.year, 2026);
    EXPECT_EQ(list->at(1).last_modified.second, 5);

    // A version with letters after its number passes and goes into every address as written.
    ASSERT_EQ(parse(config(file("a")), &list), "");
    ASSERT_EQ(parse(config(file("a"), "<version>12beta</version>"), &list), "");
    EXPECT_EQ(list->at(0).url, "https://cdn.example/r/linux-desktop/12beta/a");
    ASSERT_EQ(parse(config(incomplete), &list), "");
    EXPECT_TRUE(list->empty());
}

TEST_F(UpdateAnswer, ShortDatesAreReadAsFarAsTheyGo)
{
    const Updater::date_s full = Updater::parse_date("05.11.2024 09:08:07");
    EXPECT_EQ(std::vector<int>({full.day, full.month, full.year, full.hour, full.minute, full.second}),
              std::vector<int>({5, 11, 2024, 9, 8, 7}));
    const Updater::date_s cut = Updater::parse_date("05.1");
    EXPECT_EQ(std::vector<int>({cut.day, cut.month, cut.year, cut.hour}), std::vector<int>({5, 1, 0, 0}));
}

TEST_F(UpdateAnswer, TheQueryPostsEscapedValues)
{
    UpdateServicePeer service;
    service.serve({"5", {}}, {"7", {}});
    auto updater = make_updater(service.address());
    const std::string answer = updater->request_update_info(service.address(), "linux-desktop", "1234");
    EXPECT_NE(answer.find("<update-config>"), std::string::npos);
    EXPECT_EQ(service.next_request(), "POST /update &software=linux-desktop&version=1234");
    updater->request_update_info(service.address(), "a&version=2147483647", "5 6");
    EXPECT_EQ(service.next_request(), "POST /update &software=a%26version%3D2147483647&version=5%206");
}

TEST_F(UpdateAnswer, TheQueryRefusesHugeAnswersAndReadsErrorPages)
{
    UpdateServicePeer service;
    service.serve(ServedList::raw_answer(std::string(2 * 1024 * 1024, 'x')), ServedList::raw_answer("<html>oops</html>", 500));
    auto updater = make_updater(service.address());
    try {
        updater->request_update_info(service.address(), "linux-desktop", "5");
        ADD_FAILURE() << "a 2 MiB answer was accepted";
    } catch (const UpdateException& error) {
        EXPECT_EQ(std::string(error.what()), "The update service's answer is larger than 1048576 bytes, it is refused");
    }
    // An error page is an answer like any other and fails in the reading.
    const std::string page = updater->request_update_info(service.address(), "linux-desktop", "2147483647");
    EXPECT_EQ(parse(page), "Section 'update-config' is missing.");
}

TEST_F(UpdateAnswer, HttpsVerifiesTheServer)
{
    TestCertificates certificates;
    UpdateServicePeer trusted({"--cert", certificates.server_cert, "--key", certificates.server_key});
    UpdateServicePeer rogue({"--cert", certificates.rogue_cert, "--key", certificates.rogue_key});
    TransferSettings settings = fast_transfers();
    settings.ca_file = certificates.ca_cert;

    write("a.bin", "old");
    trusted.serve({"5", {{"a.bin", "old"}}}, {"7", {{"a.bin", "new over tls"}}});
    auto updater = make_updater(trusted.address("https"), settings);
    updater->update();
    EXPECT_EQ(read("a.bin"), "new over tls");

    auto fooled = make_updater(rogue.address("https"), settings);
    try {
        fooled->update();
        ADD_FAILURE() << "an untrusted server was accepted";
    } catch (const UpdateException& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Curl error: (60)", 0), 0u) << error.what();
    }
}

}  // namespace
