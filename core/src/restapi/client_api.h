#pragma once
// The client's REST client for the service's web interfaces: parameter lists sent as a GET
// query or a POST JSON body, the "error" object of JSON answers, and the two requests the
// client makes (the statistics upload and the partner game centre's play request).
// A ClientAPI belongs to the thread that created it; requests block that thread.

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "restapi/rest_api.h"

struct kibana_statistics_record;

class ClientAPI : public RestAPI {
public:
    // Longest URL a GET may have; a longer one fails the request without sending it.
    static constexpr size_t kUrlCapacity = 16384;

    class Request {
    public:
        // post: send the parameters as a JSON body (else as a query string); answer: the
        // answer is a JSON document to read into answer().
        Request(bool post, bool answer) : post_(post), answer_expected_(answer) {}

        // Every value is URL-escaped when it goes into a query.
        void add(const char* name, int32_t value);
        void add(const char* name, float value);  // "%f"
        void add(const char* name, int64_t value);
        void add(const char* name, const std::string& value);

        bool is_post() const { return post_; }
        bool answer_expected() const { return answer_expected_; }
        const std::vector<RestAPI::QueryParameter>& parameters() const { return parameters_; }
        rapidjson::Document& answer() { return answer_; }

    private:
        bool post_;
        bool answer_expected_;
        std::vector<RestAPI::QueryParameter> parameters_;
        rapidjson::Document answer_;
    };

    // unused_text is kept for the callers' sake; no request reads it. api_key signs partner
    // requests and is never logged.
    ClientAPI(const std::string& base_url, const std::string& unused_text, const std::string& api_key,
              const std::string& partner_name, const std::string& language, Timeouts timeouts = Timeouts{});

    // True when the transfer succeeded and, for a request that reads an answer, the answer's
    // "error" object carries code 0.
    bool request(const char* path, Request& request);

    // A POST of the record's flat "kr.*" members to the base address; no answer is read.
    void request_kibana_statistics(const kibana_statistics_record& record);

    // The partner game centre's play request; true with key and play_url filled (a member
    // missing from the answer leaves its output unchanged) when the service accepted it.
    bool request_play(const std::string& game_id, const std::string& partner_user_id, const std::string& union_person_id,
                      const std::string& union_auth_token, const std::string& play_configuration, std::string& key,
                      std::string& play_url);

    // The last answer: its "error" code and message. The error flag is set when the last
    // request failed or its answer could not be read, and clear when code and message are valid.
    int answer_code() const { return answer_code_; }
    const std::string& answer_message() const { return answer_message_; }
    bool has_error() const { return error_; }

    // Reading of the JSON answers, apart from the transfer (the fuzz target feeds them any
    // bytes). read_answer_error parses the body of size bytes (no terminator needed) into
    // answer; true when it is an object whose "error" object holds an integer "code", which
    // goes to code, and then its "message", when it is a string, to message. Nothing is
    // written to code or message otherwise.
    static bool read_answer_error(const char* body, size_t size, rapidjson::Document& answer, int32_t& code,
                                  std::string& message);
    // The play answer's "key" and "play_url"; a member missing or not a string leaves its output unchanged.
    static void read_play_answer(const rapidjson::Value& answer, std::string& key, std::string& play_url);

private:
    bool send(const char* path, const Request& request);
    bool read_answer(Request& request);

    std::string unused_text_;
    std::string partner_name_;
    std::string api_key_;
    std::string language_;
    std::string answer_message_;
    int answer_code_ = 0;
    bool error_ = false;
};
