/*
 * Builds the form body of an event from the stored ids and the two texts, then posts it to
 * address_. initialize has to run before the first sendEvent, because event_body reads the version
 * and ids it stores. A failure at either stage is logged and reported as false, and the event is
 * not kept.
 */
#include "ga/google_analytics_api.h"

#include <vector>

#include "logger/logger.h"

namespace {
constexpr const char* kProtocolVersion = "1";
// The array is passed without a count, so the closing nullptr marks its end and has to stay last.
const char* const kEventHeaders[] = {"Accept:image/webp,image/*,*/*;q=0.8",
                                     "Content-Type: application/x-www-form-urlencoded", nullptr};
constexpr size_t kBodyCapacity = 4096;
}  // namespace

GoogleAnalyticsAPI::GoogleAnalyticsAPI(const std::string& collection_address, RestAPI::Timeouts timeouts)
    : address_(collection_address), client_(collection_address, timeouts)
{
}

bool GoogleAnalyticsAPI::initialize(const std::string& property_id, const std::string& client_id)
{
    version_ = kProtocolVersion;
    property_id_ = property_id;
    client_id_ = client_id;
    KR_LOG(KR_LOG_DEBUG, "GA: initalization with [tid:%s] [cid:%s]", property_id_.c_str(), client_id_.c_str());
    return true;
}

void GoogleAnalyticsAPI::uninitialize()
{
    client_.Cleanup();
    // Nothing sets this back to true, so one object serves a single run from initialize to
    // uninitialize. The analytics thread checks usable() before it initializes again.
    usable_ = false;
}

std::string GoogleAnalyticsAPI::event_body(const char* category, const char* action) const
{
    // The ids come from the launch arguments: escaping keeps a stray "&" or "=" from adding
    // parameters of its own, and leaves the usual identifier characters as they are.
    const std::vector<RestAPI::QueryParameter> parameters = {
        {"v", version_, 1},         {"t", "event", 1}, {"tid", property_id_, 1},
        {"cid", client_id_, 1},     {"ec", category, 1}, {"ea", action, 1},
    };
    std::vector<char> body(kBodyCapacity);
    // A negative result, such as for a query that cannot be built, becomes an empty string.
    // sendEvent takes that as a failure and makes no request, so no partial hit goes out.
    if (client_.build_query(body.data(), body.size(), parameters) < 0)
        return std::string();
    // The buffer is converted as a C string: the result ends at the first zero byte and not at the
    // full 4096.
    return body.data();
}

bool GoogleAnalyticsAPI::sendEvent(const char* category, const char* action)
{
    const std::string body = event_body(category, action);
    KR_LOG(KR_LOG_DEBUG, "GA: event query [category: %s] [action: %s]", category, action);
    KR_LOG(KR_LOG_DEBUG, "GA: event query POST [%s] data [%s]", address_.c_str(), body.c_str());
    if (body.empty() || !client_.requestPOST(address_.c_str(), body.c_str(), kEventHeaders)) {
        KR_LOG(KR_LOG_WARNING, "GA: event send FAILED [response: %i]", client_.http_status());
        return false;
    }
    KR_LOG(KR_LOG_HI_DEBUG, "GA: event send SUCCEDED");
    return true;
}
