/*
 * Drives the REST client against a Python HTTP server that each networked test starts as a child
 * process on the loopback address. The server's path picks the behaviour under test: a status, a
 * body size, a stall or an echo of the request. A test then compares the boolean result with
 * http_status() and last_result(), which together tell an answer with a bad status from a transfer
 * that failed. The client keeps state between requests, such as its run of time-outs, so the order
 * of requests within a test matters. Environment overrides are set before the client that needs
 * them is built.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "environment_system/environment_system.h"
#include "log_capture.h"
#include "child_process.h"
#include "test_certificates.h"
#include "restapi/rest_api.h"

namespace {

class HttpService {
public:
    // The argument list is built by a lambda called on the spot, because process_ has to be given
    // its full command line in the initializer list. The TLS arguments go after the script path,
    // so they reach the script and not the interpreter.
    explicit HttpService(std::vector<std::string> tls = {})
        : process_([&] {
              std::vector<std::string> argv = {kPeerPython, peers_dir() + "/http_service.py"};
              argv.insert(argv.end(), tls.begin(), tls.end());
              return argv;
          }())
    {
        // The port is not chosen here but read from the child, so base() has a usable address only
        // once the constructor has finished.
        port_ = process_.read_port();
    }
    std::string base(const char* scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    int port() const { return port_; }

private:
    ChildProcess process_;
    int port_ = 0;
};

// A loopback port with nothing listening on it.
std::string refused_base()
{
    return "http://127.0.0.1:1";
}

TEST(RestApi, StatusCodesOtherThan200Fail)
{
    HttpService service;
    // Without a port each request below would fail for reasons unrelated to status codes, so the
    // test stops here.
    ASSERT_GT(service.port(), 0);
    RestAPI api(service.base());
    struct Case {
        int status;
        bool ok;
    };
    // Success means exactly 200: even 204 is refused, and 302 is reported as 302.
    for (const Case c : {Case{200, true}, Case{204, false}, Case{302, false}, Case{404, false}, Case{500, false}}) {
        const std::string url = service.base() + "/status/" + std::to_string(c.status);
        EXPECT_EQ(api.requestGET(url.c_str(), nullptr), c.ok) << c.status;
        EXPECT_EQ(api.http_status(), c.status);
        // The result code stays 0 even for 404 and 500, because the transfer itself worked. This
        // is what tells a real 404 from the 404 reported after a failed transfer in the tests
        // below.
        EXPECT_EQ(api.last_result(), 0);
    }
    ASSERT_TRUE(api.requestPOST((service.base() + "/status/200").c_str(), "x=1", nullptr));
    EXPECT_STREQ(api.response(), "status 200");
}

TEST(RestApi, BodyThatDoesNotFitTheBufferFailsTheRequest)
{
    HttpService service;
    RestAPI api(service.base());
    // One byte of the capacity is not available to the body, which is read back as a C string. A
    // body of capacity - 1 bytes must arrive whole, and one byte more must fail.
    const size_t largest = RestAPI::kBufferCapacity - 1;
    ASSERT_TRUE(api.requestGET((service.base() + "/bytes/" + std::to_string(largest)).c_str(), nullptr));
    EXPECT_EQ(api.response_size(), largest);
    EXPECT_EQ(std::string(api.response()).size(), largest);

    EXPECT_FALSE(api.requestGET((service.base() + "/bytes/" + std::to_string(largest + 1)).c_str(), nullptr));
    // The server has no part in this 404: the client reports it when the transfer fails, with a
    // nonzero last_result() beside it.
    EXPECT_EQ(api.http_status(), 404);
    EXPECT_NE(api.last_result(), 0);
    EXPECT_TRUE(api.requestGET((service.base() + "/bytes/10").c_str(), nullptr));  // not a time-out: still usable
}

TEST(RestApi, HttpsVerifiesTheServerAgainstTheConfiguredAuthority)
{
    TestCertificates certificates;
    // The authority is set before either client exists, and it applies to both, so the server
    // certificate is the one thing that differs between the two requests.
    environment_system::instance()->set_override_string(KR_ENV_NETWORK_CA_FILE, certificates.ca_cert);
    HttpService trusted({"--cert", certificates.server_cert, "--key", certificates.server_key});
    HttpService rogue({"--cert", certificates.rogue_cert, "--key", certificates.rogue_key});
    RestAPI api(trusted.base("https"));
    EXPECT_TRUE(api.requestGET((trusted.base("https") + "/status/200").c_str(), nullptr));
    RestAPI rogue_api(rogue.base("https"));
    // The rogue server would answer 200 to this path. The refusal therefore comes from the
    // certificate check, which the nonzero result below confirms.
    EXPECT_FALSE(rogue_api.requestGET((rogue.base("https") + "/status/200").c_str(), nullptr));
    EXPECT_EQ(rogue_api.http_status(), 404);
    EXPECT_NE(rogue_api.last_result(), 0);
    environment_system::instance()->set_override_string(KR_ENV_NETWORK_CA_FILE, "");
}

TEST(RestApi, TwoTimeOutsInARowDisableTheInstance)
{
    HttpService service;
    const std::string stall = service.base() + "/stall/4000";
    const std::string ok = service.base() + "/status/200";
    RestAPI::Timeouts short_timeouts{2000, 1500};  // roomy for a loaded machine, far below the stall

    // A success between two time-outs clears the count. The sequence is time-out, success,
    // time-out, success, so the count never reaches two.
    RestAPI recovering(service.base(), short_timeouts);
    EXPECT_FALSE(recovering.requestGET(stall.c_str(), nullptr));
    EXPECT_EQ(recovering.last_result(), RestAPI::kTimedOut);
    EXPECT_TRUE(recovering.requestGET(ok.c_str(), nullptr));
    EXPECT_FALSE(recovering.requestGET(stall.c_str(), nullptr));
    EXPECT_TRUE(recovering.requestGET(ok.c_str(), nullptr));  // one time-out: still on the network

    // A refused connection is a failure but not a time-out, and it must not clear the count. The
    // two stalls around it still add up to two and disable the instance.
    RestAPI failing(service.base(), short_timeouts);
    EXPECT_FALSE(failing.requestGET(stall.c_str(), nullptr));
    EXPECT_FALSE(failing.requestGET((refused_base() + "/x").c_str(), nullptr));
    EXPECT_NE(failing.last_result(), RestAPI::kTimedOut);
    EXPECT_FALSE(failing.requestGET(stall.c_str(), nullptr));
    const auto before = std::chrono::steady_clock::now();
    // The same URL answered 200 to the other client, so this failure comes from the state of the
    // instance and not from the server.
    EXPECT_FALSE(failing.requestGET(ok.c_str(), nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));  // no network: far below one time-out
    // A disabled instance reports the time-out code for a request it never sent, so callers see
    // the same result as for a real time-out.
    EXPECT_EQ(failing.last_result(), RestAPI::kTimedOut);
    EXPECT_EQ(failing.http_status(), 404);
}

TEST(RestApi, BuildersEscapeFlaggedValuesAndReportOverflow)
{
    RestAPI api("https://api.example/rest/");
    char url[256];
    EXPECT_EQ(api.build_url(url, sizeof url, "Games", {}), static_cast<int>(std::strlen("https://api.example/rest/Games")));
    EXPECT_STREQ(url, "https://api.example/rest/Games");
    // The third field switches escaping on. The same value is used twice to show both forms:
    // flagged, the space becomes %20 and the ampersand %26; unflagged, it goes into the URL as it
    // is.
    const std::vector<RestAPI::QueryParameter> parameters = {{"a", "x y&z", 1}, {"b", "x y&z", 0}};
    const int length = api.build_url(url, sizeof url, "Games", parameters);
    EXPECT_STREQ(url, "https://api.example/rest/Games?a=x%20y%26z&b=x y&z");
    EXPECT_EQ(length, static_cast<int>(std::strlen(url)));
    char query[64];
    EXPECT_EQ(api.build_query(query, sizeof query, {}), 0);
    EXPECT_STREQ(query, "");
    char small[20];
    // The URL needs 30 characters before its query even starts, and the buffer holds 19 and a
    // terminator. The call returns -1 but still leaves a terminated, cut-off text, so the return
    // value is what a caller must check.
    EXPECT_EQ(api.build_url(small, sizeof small, "Games", parameters), -1);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

TEST(RestApi, SendsItsHeadersAndLogsNoQueryOrPayload)
{
    environment_system::instance()->set_override_string(KR_ENV_SERVICE_SITE_URL, "https://site.example/");
    HttpService service;
    LogCapture log;
    RestAPI api(service.base());
    const std::string url = service.base() + "/echo?token=secret-token-value";
    // The header list carries no count; the null pointer ends it.
    const char* headers[] = {"X-Extra: one", nullptr};
    ASSERT_TRUE(api.requestPOST(url.c_str(), "password=hunter2", headers));
    const std::string echo = api.response();
    EXPECT_NE(echo.find("\"user-agent\": \"User-Agent: Korvane Client Application\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("\"referer\": \"https://site.example/\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("\"x-extra\": \"one\""), std::string::npos);
    // "password=" is 9 bytes and "hunter2" is 7, which gives 16.
    EXPECT_NE(echo.find("\"body_length\": 16"), std::string::npos);
    ASSERT_TRUE(api.requestGET(url.c_str(), nullptr));
    // The same client sends this request without extra headers, so a header left over from the
    // POST would show up in the echo.
    EXPECT_EQ(std::string(api.response()).find("x-extra"), std::string::npos);
    // The log has to be flushed before it is searched, or the checks for zero matches could pass
    // on lines not yet written.
    log.flush();
    EXPECT_EQ(log.matching("secret-token-value").size(), 0u);
    EXPECT_EQ(log.matching("hunter2").size(), 0u);
    EXPECT_EQ(log.matching("REST API: GET status [0, 200]").size(), 1u);
    // One line comes from the POST and one from the GET. This also shows that requests are logged,
    // so the absent secrets are not due to a silent log.
    EXPECT_EQ(log.matching("status [0, 200]").size(), 2u);
}

}  // namespace
