// Feeds arbitrary bodies to the REST client's reading of JSON answers: the "error" object of
// every answer, then the play answer's key and play URL, as the client reads them after a
// request. The body is handed without a terminator, so a read past its end shows at once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "restapi/client_api.h"

namespace {

volatile size_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size: the parser must not rely on a terminator.
    std::unique_ptr<char[]> body(new char[size > 0 ? size : 1]);
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>(data[i]);

    rapidjson::Document answer;
    int32_t code = -7;
    std::string message = "unchanged";
    if (!ClientAPI::read_answer_error(body.get(), size, answer, code, message)) {
        // A failed read writes neither output.
        if (code != -7 || message != "unchanged")
            std::abort();
        return 0;
    }
    std::string key;
    std::string play_url;
    ClientAPI::read_play_answer(answer, key, play_url);
    g_sink = message.size() + key.size() + play_url.size() + static_cast<size_t>(code);
    return 0;
}
