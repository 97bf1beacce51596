#pragma once
// Sends analytics events as Measurement Protocol hits: one form-encoded POST per event to the
// collection address. Used by the analytics thread only.

#include <atomic>
#include <string>

#include "restapi/rest_api.h"

class GoogleAnalyticsAPI {
public:
    explicit GoogleAnalyticsAPI(const std::string& collection_address,
                                RestAPI::Timeouts timeouts = RestAPI::Timeouts{});

    // Stores the property id and the client id; true.
    bool initialize(const std::string& property_id, const std::string& client_id);
    // True for a completed transfer with status 200. No retry.
    bool sendEvent(const char* category, const char* action);
    // Releases the HTTP client for good.
    void uninitialize();
    // A send in flight ends once the flag is set (see RestAPI::abortWhen).
    void abortWhen(const std::atomic<bool>& abort) { client_.abortWhen(abort); }
    bool usable() const { return usable_; }

    // The form body of one event hit.
    std::string event_body(const char* category, const char* action) const;

private:
    std::string address_;
    RestAPI client_;
    bool usable_ = true;
    std::string version_;
    std::string property_id_;
    std::string client_id_;
};
