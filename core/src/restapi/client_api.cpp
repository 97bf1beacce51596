/*
 * Fills parameter lists, sends them through RestAPI as a GET query or a JSON POST body, and reads
 * the error object of JSON answers. The two public requests build a Request and hand it to
 * request(), which runs send and then, when an answer is expected, read_answer. The outcome stays
 * in the object as a flag, a code and a message until a later request changes it, so a caller
 * reads it before starting the next one.
 */
#include "restapi/client_api.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "helpers/json_helpers.h"
#include "logger/logger.h"
#include "restapi/kibana_statistics_record.h"
#include "restapi/request_signature.h"

namespace {

// The null entry marks the end, as the list is passed on without a count.
const char* const kJsonHeaders[] = {"Accept: application/json, text/plain, */*", "Content-Type: application/json",
                                    nullptr};

constexpr const char* kPlayPath = "games/lumsel/play";

// The parameters as one compact JSON object of strings, in list order.
std::string json_body(const std::vector<RestAPI::QueryParameter>& parameters)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const RestAPI::QueryParameter& parameter : parameters) {
        // Explicit lengths keep a name or value with an embedded zero byte whole. Numbers are
        // already text here, so a count of 5 is written as "5" in quotes.
        writer.Key(parameter.name.data(), static_cast<rapidjson::SizeType>(parameter.name.size()));
        writer.String(parameter.value.data(), static_cast<rapidjson::SizeType>(parameter.value.size()));
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The local time as "YYYYMMDDhhmmss".
std::string local_timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The result goes into a local struct rather than the library's shared static one, so calls on
    // other threads cannot overwrite it.
    localtime_r(&now, &local);
    char text[32];
    // tm counts years from 1900 and months from 0: 5 March 2024, 07:08:09 is held as year 124 and
    // month 2 and prints as 20240305070809.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// A count of zero gives 0 instead of a division by zero: 150.0 over 30 updates is 5.0, over none
// 0.0.
float quotient(float sum, uint32_t count)
{
    return count ? sum / static_cast<float>(count) : 0.0f;
}

// Chosen for integer sums; the division drops the remainder, so 100 over 3 gives 33.
int64_t quotient(uint32_t sum, uint32_t count)
{
    return count ? sum / count : 0;
}

}  // namespace

void ClientAPI::Request::add(const char* name, int32_t value)
{
    parameters_.push_back({name, std::to_string(value), 1});
}

void ClientAPI::Request::add(const char* name, float value)
{
    // The longest finite float has 39 digits before the point; with sign, point and six decimals
    // that makes 47 characters, so 64 bytes hold it.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    parameters_.push_back({name, text, 1});
}

void ClientAPI::Request::add(const char* name, int64_t value)
{
    parameters_.push_back({name, std::to_string(value), 1});
}

void ClientAPI::Request::add(const char* name, const std::string& value)
{
    parameters_.push_back({name, value, 1});
}

ClientAPI::ClientAPI(const std::string& base_url, const std::string& unused_text, const std::string& api_key,
                     const std::string& partner_name, const std::string& language, Timeouts timeouts)
    : RestAPI(base_url, timeouts),
      unused_text_(unused_text),
      partner_name_(partner_name),
      api_key_(api_key),
      language_(language)
{
}

// A request without an answer succeeds as soon as the transfer does; otherwise the result is that
// of read_answer.
bool ClientAPI::request(const char* path, Request& request)
{
    if (!send(path, request)) {
        KR_LOG(KR_LOG_DEBUG, "request_result false");
        // The code and message of an earlier answer stay untouched here, so only the flag tells
        // that they do not belong to this request.
        error_ = true;
        return false;
    }
    if (!request.answer_expected()) {
        error_ = false;
        return true;
    }
    return read_answer(request);
}

bool ClientAPI::send(const char* path, const Request& request)
{
    // A POST carries its parameters only in the body: its URL has no query.
    static const std::vector<RestAPI::QueryParameter> kNoQuery;
    std::vector<char> url(kUrlCapacity);
    if (build_url(url.data(), url.size(), path, request.is_post() ? kNoQuery : request.parameters()) < 0) {
        KR_LOG(KR_LOG_DEBUG, "ClientAPI: the request URL does not fit %zu bytes", kUrlCapacity);
        return false;
    }
    // The temporary body string lives until this full expression ends, so its pointer stays valid
    // throughout the blocking call.
    if (request.is_post())
        return requestPOST(url.data(), json_body(request.parameters()).c_str(), kJsonHeaders);
    return requestGET(url.data(), nullptr);
}

bool ClientAPI::read_answer(Request& request)
{
    // Raised first and lowered only once a code has been read, so the early return below leaves it
    // set.
    error_ = true;
    // A missing message leaves the output unchanged, so without this an old text would stand
    // beside the new code.
    answer_message_.clear();
    int32_t code = 0;
    // Without an integer code the answer says nothing usable: an earlier code must not pass
    // for this answer's.
    if (!read_answer_error(response(), response_size(), request.answer(), code, answer_message_))
        return false;
    answer_code_ = code;
    error_ = false;
    // A nonzero code is a readable refusal: code 7 returns false with the error flag clear, which
    // sets it apart from a failed transfer.
    return answer_code_ == 0;
}

bool ClientAPI::read_answer_error(const char* body, size_t size, rapidjson::Document& answer, int32_t& code,
                                  std::string& message)
{
    // Iterative parsing: a deeply nested answer must not exhaust the stack.
    answer.Parse<rapidjson::kParseIterativeFlag>(body, size);
    if (answer.HasParseError()) {
        KR_LOG(KR_LOG_DEBUG, "requestParseJSON false");
        return false;
    }
    // FindMember may be called only on an object, so valid JSON such as [] or 5 has to be turned
    // away first.
    if (!answer.IsObject())
        return false;
    const auto error = answer.FindMember("error");
    // The end test comes first because the end iterator must not be dereferenced.
    if (error == answer.MemberEnd() || !json_get_int_member(error->value, "code", code))
        return false;
    // The result is ignored on purpose: the code alone makes an answer readable, and the message
    // is optional.
    json_get_string_member(error->value, "message", message);
    return true;
}

// request_play calls this only after read_answer_error has established that the answer is an
// object.
void ClientAPI::read_play_answer(const rapidjson::Value& answer, std::string& key, std::string& play_url)
{
    json_get_string_member(answer, "key", key);
    json_get_string_member(answer, "play_url", play_url);
}

// Averages are formed here from the record's sums. The stream rates share the number of per-second
// updates as divisor, while QP, ping and loss shares each have their own sample count.
void ClientAPI::request_kibana_statistics(const kibana_statistics_record& record)
{
    const uint32_t updates = record.per_second_updates;
    Request request(true, false);
    // The cast selects the int64_t overload; a uint64_t argument would convert equally well to
    // several of them and not compile.
    request.add("kr.timestamp", static_cast<int64_t>(record.timestamp));
    request.add("kr.user_id", record.user_id);
    request.add("kr.session_id", record.session_id);
    request.add("kr.decoder_type", record.decoder_type);
    // strnlen stops at the terminator or after the 20 bytes of the field, so an address without a
    // terminator is not read past its end.
    request.add("kr.server_ip", std::string(record.server_ip, strnlen(record.server_ip, sizeof record.server_ip)));
    request.add("kr.stream_fps", quotient(record.stream_fps_sum, updates));
    request.add("kr.unique_display_fps", quotient(record.unique_display_fps_sum, updates));
    request.add("kr.video_bitrate", quotient(record.video_bitrate_sum, updates));
    request.add("kr.network_bitrate2", quotient(record.network_bitrate_sum, updates));
    // Unsigned 32-bit counts go out through the 64-bit adder so that no count prints negative.
    request.add("kr.video_frames_count", int64_t{record.frames});
    request.add("kr.video_frames_with_losses_count", int64_t{record.frames_with_losses});
    request.add("kr.video_frames_with_video_losses_count", int64_t{record.frames_with_video_losses});
    request.add("kr.video_not_collected_frames_count", int64_t{record.not_collected_frames});
    request.add("kr.video_ready_incomplete_frames_count", int64_t{record.ready_incomplete_frames});
    request.add("kr.video_failed_frames_count", int64_t{record.failed_frames});
    request.add("kr.frame_avg_qp2", quotient(record.qp_sum, record.qp_count));
    request.add("kr.video_and_redundancy_packets_count2", int64_t{record.video_and_redundancy_packets});
    request.add("kr.lost_video_and_redundancy_packets_count", int64_t{record.lost_video_and_redundancy_packets});
    request.add("kr.video_packets_count", int64_t{record.video_packets});
    request.add("kr.lost_video_packets_count", int64_t{record.lost_video_packets});
    request.add("kr.restored_video_packets_count", int64_t{record.restored_video_packets});
    request.add("kr.restored_by_resend_video_packets_count", int64_t{record.restored_by_resend_video_packets});
    request.add("kr.ping_avg", quotient(record.ping_sum, record.ping_count));
    request.add("kr.ping_max", int64_t{record.ping_max});
    request.add("kr.ping_min", int64_t{record.ping_min});
    request.add("kr.packets_losses_in_frame_avg", quotient(record.lost_var_share_sum, record.lost_var_share_count));
    // The extremes go out as stored, even when the sample count is zero and the average before
    // them is sent as 0.
    request.add("kr.packets_losses_in_frame_max", record.lost_var_share_max);
    request.add("kr.packets_losses_in_frame_min", record.lost_var_share_min);
    request.add("kr.video_packets_losses_in_frame_avg",
                quotient(record.lost_video_share_sum, record.lost_video_share_count));
    request.add("kr.video_packets_losses_in_frame_max", record.lost_video_share_max);
    request.add("kr.video_packets_losses_in_frame_min", record.lost_video_share_min);
    request.add("kr.frames_with_high_redundancy_count", int64_t{record.frames_with_high_redundancy});
    request.add("kr.frames_collect_with_high_redundancy_count", int64_t{record.frames_collected_with_high_redundancy});
    // this-> is needed because the local variable hides the method. A failure is only logged: the
    // caller learns nothing of it and the record is not sent again.
    if (!this->request("", request))
        KR_LOG(KR_LOG_DEBUG, "request FALSE");
}

bool ClientAPI::request_play(const std::string& game_id, const std::string& partner_user_id, const std::string& union_person_id,
                             const std::string& union_auth_token, const std::string& play_configuration,
                             std::string& key, std::string& play_url)
{
    // Taken once, because the signature and the timestamp parameter must carry the same text; two
    // readings could fall in different seconds.
    const std::string timestamp = local_timestamp();
    // The game id takes part in the signature only.
    const std::string signature = request_signature_digest(partner_name_ + ";" + game_id + ";" +
                                                           partner_user_id + ";" + timestamp + ";" + api_key_);
    // A GET whose answer is parsed. The API key enters the digest above but is not added as a
    // parameter.
    Request request(false, true);
    request.add("lang", language_);
    request.add("lumsel_uid", partner_user_id);
    request.add("union_person_id", union_person_id);
    request.add("union_auth_token", union_auth_token);
    request.add("play_configuration", play_configuration);
    request.add("signature", signature);
    request.add("timestamp", timestamp);
    // On failure key and play_url are still untouched, and has_error() tells an unreadable or
    // missing answer from a refusal.
    if (!this->request(kPlayPath, request))
        return false;
    read_play_answer(request.answer(), key, play_url);
    return true;
}
