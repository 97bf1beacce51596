/*
 * Fills a kr_args from the command line in two attempts. A single argument is first tried as a
 * launch URL; when that gives no behaviour, the arguments go through an argtable2 option table.
 * The options present decide the behaviour, given ports are checked against their range, and only
 * then are the values copied into the fixed-size fields. A username or token start that has no
 * launch URL yet gets one built from those fields. kr_args_show later logs the filled structure,
 * with passwords and tokens reduced to their length.
 */
#include "desktop/kr_args.h"

#include <argtable2.h>

#include <cstring>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "common/parse_integer.h"
#include "desktop/command_line_mask.h"
#include "desktop/launch_url.h"
#include "helpers/string_helpers.h"
#include "logger/logger.h"

#ifndef KR_DEFAULT_MANAGER_HOST
#error "KR_DEFAULT_MANAGER_HOST is defined by the build"
#endif
#ifndef KR_LIBRARY_VERSION
#error "KR_LIBRARY_VERSION is defined by the build"
#endif

namespace {

// What parseURLCmdLine returns when the argument gives no usable launch URL; kr_args_parse then
// turns to the options.
constexpr int kNotParsed = 11;
// Copies into launch_url pass kLaunchUrlMaxLength + 1 as their size, one less than the field. A
// field of 100 bytes would thus keep 98 characters, the same limit copy_option applies by default.
static_assert(kLaunchUrlMaxLength == sizeof(kr_args::launch_url) - 2, "the field keeps the longest launch URL");
// Room for errors in the table's end marker; argtable2 records no more than this in one parse.
constexpr int kMaxOptionErrors = 27;
constexpr const char* kProgramTitle = "Korvane cloud game service client";

// Text fields keep at most their size minus two characters.
template <size_t N>
void copy_text(char (&field)[N], const char* text)
{
    safe_strncpy(field, text, N - 1);
}

// The program name is what follows the last "/", else the last "\", of the first argument.
std::string program_name(int argc, const char* const argv[])
{
    // Without a first argument the name is empty, and kr_args_parse hands that empty name to the
    // option parser.
    if (argc < 1 || argv == nullptr || argv[0] == nullptr)
        return std::string();
    const std::string path = argv[0];
    size_t separator = path.rfind('/');
    // The backslash counts only when the path has no "/" at all: "C:\bin\client" gives "client",
    // but "/opt/a\b" gives "a\b".
    if (separator == std::string::npos)
        separator = path.rfind('\\');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Must run before either parsing attempt, because both leave the fields of absent parameters
// alone. It does not set software_id, interface_version or build_number, which kr_args_show
// prints: those have to be filled in separately.
void fill_defaults(kr_args* args)
{
    args->behaviour = KR_BEHAVIOUR_NONE;
    safe_strncpy(args->host, KR_DEFAULT_MANAGER_HOST, sizeof args->host);
    args->port = kDefaultManagerPort;
    args->token[0] = '\0';
    args->username[0] = '\0';
    args->password[0] = '\0';
    safe_strncpy(args->language, "en", sizeof args->language);
    args->game_id = 0;
    args->audio_port = 0;
    args->audio_token = 0;
    args->input_port = 0;
    args->input_token = 0;
    args->video_port = 0;
    args->video_token = 0;
    args->multi_instance = 0;
    args->launch_url[0] = '\0';
    args->session_id[0] = '\0';
    // Stays 0 for a start from options; only a launch URL sets device bits.
    args->input_device_mask = 0;
    args->device_uid[0] = '\0';
    args->ga_tid[0] = '\0';
    args->ga_cid[0] = '\0';
    args->api_type[0] = '\0';
    args->partner_user_id[0] = '\0';
    args->partner_union_person_id[0] = '\0';
    args->partner_union_auth_token[0] = '\0';
    args->partner_remote_params[0] = '\0';
    args->partner_game_id[0] = '\0';
    args->partner_play_config[0] = '\0';
    args->run_demo = 0;
    args->restart_flag = 0;
}

// A whole unsigned decimal number no larger than max.
bool parse_decimal(const std::string& text, unsigned long max, unsigned long& value)
{
    IntegerRules rules;
    rules.allow_sign = false;
    rules.min = 0;
    // The limit passes through int64_t and so must fit in it; the callers use 65535 and
    // UINT32_MAX. On failure value keeps what it held before.
    rules.max = static_cast<int64_t>(max);
    const std::optional<int64_t> number = parse_integer(text, rules);
    if (number)
        value = static_cast<unsigned long>(*number);
    return number.has_value();
}

// Takes a long so that a number is tested before it is narrowed: 65616 cut to 16 bits would pass
// as port 80.
bool is_valid_port(long value)
{
    return value >= 1 && value <= 65535;
}

// Launch URL ---------------------------------------------------------------------------------

const std::string* first_value(const UrlQuery& query, const char* key)
{
    // The result points into query and is valid only as long as query is. Null means that the key
    // is absent, which differs from a key stored with an empty value.
    const auto found = query.find(key);
    return found == query.end() ? nullptr : &found->second;
}

// Names and digits must match exactly, in lower case. Anything else adds no bit, so "Mouse" gives
// 0 and does not disturb the other devices of the list.
uint8_t device_bit(const std::string& device)
{
    if (device == "keyboard" || device == "1")
        return KR_DEVICE_KEYBOARD;
    if (device == "mouse" || device == "2")
        return KR_DEVICE_MOUSE;
    if (device == "gamepad" || device == "3")
        return KR_DEVICE_GAMEPAD;
    if (device == "keyboard_and_mouse" || device == "4")
        return KR_DEVICE_KEYBOARD_AND_MOUSE;
    return 0;
}

// Copies the parameters the URL has and keeps the present content of args for the others. The
// behaviour is not decided here but in parseURLCmdLine, from the same query.
void read_url_fields(const UrlQuery& query, kr_args* args)
{
    // The size travels with the pointer because sizeof on field would give the size of a pointer,
    // not of the array.
    struct TextKey {
        const char* key;
        char* field;
        size_t size;
    };
    const TextKey texts[] = {
        {"host", args->host, sizeof args->host},
        {"token", args->token, sizeof args->token},
        {"username", args->username, sizeof args->username},
        {"password", args->password, sizeof args->password},
        {"session-id", args->session_id, sizeof args->session_id},
        {"uid", args->device_uid, sizeof args->device_uid},
        {"language", args->language, sizeof args->language},
        {"gatid", args->ga_tid, sizeof args->ga_tid},
        {"cid", args->ga_cid, sizeof args->ga_cid},
        {"api-type", args->api_type, sizeof args->api_type},
    };
    // Passing the size less one keeps at most size minus two characters: a field of 64 bytes takes
    // 62, and a longer value is cut.
    for (const TextKey& text : texts)
        if (const std::string* value = first_value(query, text.key))
            safe_strncpy(text.field, value->c_str(), text.size - 1);

    unsigned long number = 0;
    if (const std::string* port = first_value(query, "port")) {
        // Both tests are needed: "70000" fails the first, while "0" is a correct decimal and fails
        // only the second. On refusal the port already in args stays, and that is the one logged.
        if (parse_decimal(*port, 65535, number) && is_valid_port(static_cast<long>(number)))
            args->port = static_cast<uint16_t>(number);
        else
            KR_LOG(KR_LOG_WARNING, "Launch url port is not a port number from 1 to 65535, using %u",
                   static_cast<unsigned>(args->port));
    }
    if (const std::string* game = first_value(query, "game"))
        if (parse_decimal(*game, UINT32_MAX, number))
            args->game_id = static_cast<uint32_t>(number);
    // Stores the code of the first character that is not a blank, not a parsed number: " 1" gives
    // 49. A value of blanks only changes nothing.
    if (const std::string* restart = first_value(query, "restart-flag")) {
        const size_t first = restart->find_first_not_of(" \t");
        if (first != std::string::npos)
            args->restart_flag = static_cast<uint8_t>((*restart)[first]);
    }

    std::list<std::string> devices;
    // On a result of 0 the mask comes from the listed devices alone: "mouse" and "3" give mouse
    // plus gamepad, and a list of unknown names leaves 0. On any other result keyboard, mouse and
    // gamepad are all enabled.
    if (url_query_values("device[]", query, devices) == 0) {
        args->input_device_mask = 0;
        for (const std::string& device : devices)
            args->input_device_mask |= device_bit(device);
    } else {
        args->input_device_mask = KR_DEVICE_KEYBOARD | KR_DEVICE_MOUSE | KR_DEVICE_GAMEPAD;
    }
}

// Options ------------------------------------------------------------------------------------

// The argtable2 option table; frees itself.
class OptionTable {
public:
    // Each option is optional and may occur once, so a missing one is no parse error;
    // choose_behaviour decides which combinations suffice. Names, letters and the presence of a
    // value must agree with the kOptions table in command_line_mask.cpp: an option missing there
    // is treated as unknown when the command line is masked.
    OptionTable()
    {
        help = arg_lit0(nullptr, "help", "view this message");
        host = arg_str0("h", "host", "<hostname>", "Host name or ip address of remote server");
        port = arg_int0("p", "port", "<port>", "Manager port for client connections");
        game = arg_int0("g", "game", "<id>", "Game id to playing");
        username = arg_str0("u", "username", "<username>", "User login for authorization in Manager");
        password = arg_str0("c", "password", "<password>", "User password for authorization in Manager");
        token = arg_str0("t", "token", "<str>", "Authentication token");
        port_audio = arg_int0("a", "port-audio", "<n>", "Audio port on server");
        port_video = arg_int0("v", "port-video", "<n>", "Video port on server");
        port_input = arg_int0("i", "port-input", "<n>", "Input port on server");
        token_audio = arg_int0("A", "token-audio", "<n>", "Audio token on server");
        token_video = arg_int0("V", "token-video", "<n>", "Video token on server");
        token_input = arg_int0("I", "token-input", "<n>", "Input token on server");
        multi_instance = arg_lit0("m", "multi-instance", "Multi-instance client mode");
        language = arg_str0("l", "language", "<str>", "Language");
        session_id = arg_str0("s", "session-id", "<str>", "Connection session ID");
        uid = arg_str0("d", "uid", "<str>", "User identifier device ");
        ga_tid = arg_str0("w", "ga-tid", "<str>", "Google Analytics tid");
        ga_cid = arg_str0("q", "ga-cid", "<str>", "Google Analytics cid");
        api_type = arg_str0("r", "api-type", "<str>", "Api type");
        partner_user_id = arg_str0("X", nullptr, "<str>", "Lumsel user id");
        partner_union_person_id = arg_str0("Y", nullptr, "<str>", "Union Pers Id");
        partner_union_auth_token = arg_str0("Z", nullptr, "<str>", "Korvane union auth token");
        partner_remote_params = arg_str0("P", nullptr, "<str>", "Remote params GC");
        partner_game_id = arg_str0("G", nullptr, "<str>", "Game center game id");
        partner_play_config = arg_str0("C", nullptr, "<str>", "Play config");
        run_demo = arg_lit0(nullptr, "run-demo", "Run demo game");
        restart_flag = arg_int0("b", "restart-flag", "<n>", "Restart flag");
        end = arg_end(kMaxOptionErrors);
        // The order here is the order of the printed glossary. The end marker must come last,
        // since argtable2 walks the table up to it. An option created above but left out here
        // would be neither parsed nor freed.
        void* entries[] = {help, host, port, game, username, password, token, port_audio, port_video,
                           port_input, token_audio, token_video, token_input, multi_instance, language,
                           session_id, uid, ga_tid, ga_cid, api_type, partner_user_id, partner_union_person_id,
                           partner_union_auth_token, partner_remote_params, partner_game_id,
                           partner_play_config, run_demo, restart_flag, end};
        table_.assign(std::begin(entries), std::end(entries));
    }
    // arg_freetable skips null entries, so a table whose construction partly failed can be
    // destroyed too.
    ~OptionTable() { arg_freetable(table_.data(), table_.size()); }
    OptionTable(const OptionTable&) = delete;
    OptionTable& operator=(const OptionTable&) = delete;

    // False when one of the entries could not be allocated. It has to be asked before a member is
    // dereferenced or the table is parsed.
    bool complete() { return arg_nullcheck(table_.data()) == 0; }
    void** table() { return table_.data(); }

    // These members point to the same objects as table_, which frees them; they give typed access
    // to what arg_parse stored, and are valid only while this object lives.
    arg_lit* help;
    arg_str* host;
    arg_int* port;
    arg_int* game;
    arg_str* username;
    arg_str* password;
    arg_str* token;
    arg_int* port_audio;
    arg_int* port_video;
    arg_int* port_input;
    arg_int* token_audio;
    arg_int* token_video;
    arg_int* token_input;
    arg_lit* multi_instance;
    arg_str* language;
    arg_str* session_id;
    arg_str* uid;
    arg_str* ga_tid;
    arg_str* ga_cid;
    arg_str* api_type;
    arg_str* partner_user_id;
    arg_str* partner_union_person_id;
    arg_str* partner_union_auth_token;
    arg_str* partner_remote_params;
    arg_str* partner_game_id;
    arg_str* partner_play_config;
    arg_lit* run_demo;
    arg_int* restart_flag;
    struct arg_end* end;

private:
    std::vector<void*> table_;
};

// argtable2 counts the accepted occurrences during arg_parse. The functions below read sval[0] or
// ival[0] only after this test, so an absent option's value is not used.
template <typename Option>
bool given(const Option* option)
{
    return option->count > 0;
}

// The first match wins, so the order is the priority: a token together with a username and a game
// id gives the token behaviour. Only options really given count, not the defaults in args.
uint32_t choose_behaviour(const OptionTable& options)
{
    if (given(options.run_demo))
        return KR_BEHAVIOUR_RUN_DEMO;
    if (given(options.token))
        return KR_BEHAVIOUR_TOKEN;
    if (given(options.username) && given(options.game))
        return KR_BEHAVIOUR_USERNAME;
    // The host must be given here although args already holds a default one; a single missing port
    // or token rules this behaviour out.
    if (given(options.host) && given(options.port_audio) && given(options.port_video) && given(options.port_input) &&
        given(options.token_audio) && given(options.token_video) && given(options.token_input))
        return KR_BEHAVIOUR_DIRECT;
    // The play configuration is not required: it is copied when given and otherwise stays empty.
    if (given(options.partner_user_id) && given(options.partner_union_person_id) &&
        given(options.partner_union_auth_token) && given(options.partner_game_id) &&
        given(options.partner_remote_params))
        return KR_BEHAVIOUR_PARTNER;
    // Makes kr_args_parse print the usage and return 1.
    return KR_BEHAVIOUR_NONE;
}

// A port outside 1..65535 is refused rather than cut to 16 bits, which would connect to
// another port. False when any given port is out of range.
bool check_ports(const OptionTable& options, FILE* usage, const std::string& program)
{
    struct PortOption {
        const char* name;
        const arg_int* option;
    };
    const PortOption ports[] = {{"port", options.port},
                                {"port-audio", options.port_audio},
                                {"port-video", options.port_video},
                                {"port-input", options.port_input}};
    bool valid = true;
    // Runs through all four ports instead of stopping at the first bad one, so a user sees each
    // mistake at once. Ports the chosen behaviour does not use are checked as well: a token start
    // with --port-audio 70000 is refused.
    for (const PortOption& port : ports) {
        // An absent port passes, even though copy_options will store 0 for an absent audio, video
        // or input port; an explicit 0 is refused.
        if (!given(port.option) || is_valid_port(port.option->ival[0]))
            continue;
        valid = false;
        KR_LOG(KR_LOG_ERROR, "Option --%s: %d is not a port number from 1 to 65535", port.name,
               port.option->ival[0]);
        if (usage)
            std::fprintf(usage, "%s: option --%s: %d is not a port number from 1 to 65535\n", program.c_str(),
                         port.name, port.option->ival[0]);
    }
    return valid;
}

// What an option error may show of the argument it rejects, masked as the log masks the
// command line: the end marker's errors name a whole argument (an unknown option, a missing
// value, an unexpected argument), any other option's errors name that option's value.
std::string shown_rejected_argument(const arg_hdr* option, const struct arg_end* end, const char* rejected)
{
    const std::string long_names = option->longopts ? option->longopts : "";
    const std::string letters = option->shortopts ? option->shortopts : "";
    // The whole argument is masked on its own, as if it stood first on the command line:
    // "--tokn=abc" becomes "--tokn=***", because the name is shown but the value of an unknown
    // option is not.
    if (option == &end->hdr || (long_names.empty() && letters.empty()))
        return MaskCredentials({rejected}).front();
    // The masking needs to know which option a value belongs to, so it is given the option and the
    // value as two arguments, and only the second result is used. A repeated token is shown as
    // "***". Of several long names, separated by commas, the first is taken.
    const std::string name =
        !long_names.empty() ? "--" + long_names.substr(0, long_names.find(',')) : "-" + letters.substr(0, 1);
    return MaskCredentials({name, rejected}).back();
}

// argtable2 lays the error arrays of its end marker out one after the other in one allocation,
// so its pointer arrays need not be aligned: entries are copied out.
template <typename T>
T unaligned_entry(const T* array, int index)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(array) + sizeof(T) * static_cast<size_t>(index), sizeof(T));
    return value;
}

// argtable2's own printer writes a rejected argument as it stands, and that may be a token, a
// password or a launch URL: each error goes to its option's printer with the argument masked.
void print_option_errors(FILE* usage, const OptionTable& options, const std::string& program)
{
    const struct arg_end* end = options.end;
    for (int i = 0; i < end->count; ++i) {
        // The parent is the option that failed or the end marker itself. Both begin with an
        // arg_hdr, which is what makes the cast below valid.
        void* parent = unaligned_entry(end->parent, i);
        const auto* option = static_cast<const arg_hdr*>(parent);
        if (!option->errorfn)
            continue;
        const char* rejected = unaligned_entry(end->argval, i);
        // A null argument stays null in the call below, so the printer can tell an error without
        // an argument from one with an empty argument. The masked text is kept in a local because
        // the printer receives a pointer into it.
        const std::string shown = rejected ? shown_rejected_argument(option, end, rejected) : std::string();
        option->errorfn(parent, usage, unaligned_entry(end->error, i), rejected ? shown.c_str() : nullptr, program.c_str());
    }
}

void print_usage(FILE* usage, OptionTable& options, const std::string& program, bool explain_invalid)
{
    // Left out when the user asked for help or when check_ports has already reported the reason.
    if (explain_invalid)
        std::fprintf(usage,
                     "%s: invalid behaviour:\n     please specify token or username or direct server connection "
                     "arguments\n",
                     program.c_str());
    std::fprintf(usage, "%s - %s\n", program.c_str(), kProgramTitle);
    arg_print_glossary(usage, options.table(), "    %-25s %s\n");
    std::fprintf(usage, "\n");
    std::fflush(usage);
}

// An absent option leaves the default in the field. A longer value is cut without a message: with
// the default limit a field of 32 bytes keeps 30 characters.
template <size_t N>
void copy_option(char (&field)[N], const arg_str* option, size_t max_chars = N - 2)
{
    if (given(option))
        safe_strncpy(field, option->sval[0], max_chars + 1);
}

// Relies on check_ports having passed: only then do the casts to 16 bits keep the port numbers. It
// runs after the behaviour is settled, so a refused command line does not get its option values
// into args.
void copy_options(const OptionTable& options, kr_args* args)
{
    copy_option(args->host, options.host);
    copy_option(args->username, options.username);
    copy_option(args->password, options.password);
    copy_option(args->token, options.token);
    // The one field filled up to its terminator: with 8 bytes it would take 7 characters here,
    // against 6 under the default limit.
    copy_option(args->language, options.language, sizeof args->language - 1);
    copy_option(args->session_id, options.session_id);
    copy_option(args->device_uid, options.uid);
    copy_option(args->ga_tid, options.ga_tid);
    copy_option(args->ga_cid, options.ga_cid);
    copy_option(args->api_type, options.api_type);
    copy_option(args->partner_user_id, options.partner_user_id);
    copy_option(args->partner_union_person_id, options.partner_union_person_id);
    copy_option(args->partner_union_auth_token, options.partner_union_auth_token);
    copy_option(args->partner_remote_params, options.partner_remote_params);
    copy_option(args->partner_game_id, options.partner_game_id);
    copy_option(args->partner_play_config, options.partner_play_config);

    const auto number = [](const arg_int* option) { return given(option) ? option->ival[0] : 0; };
    // Does not use number(), because an absent manager port means the default port and not 0.
    args->port = given(options.port) ? static_cast<uint16_t>(options.port->ival[0]) : kDefaultManagerPort;
    // The game id and the tokens are parsed as signed int and stored as unsigned, so -1 becomes
    // 4294967295.
    args->game_id = static_cast<uint32_t>(number(options.game));
    args->audio_port = static_cast<uint16_t>(number(options.port_audio));
    args->video_port = static_cast<uint16_t>(number(options.port_video));
    args->input_port = static_cast<uint16_t>(number(options.port_input));
    args->audio_token = static_cast<uint32_t>(number(options.token_audio));
    args->video_token = static_cast<uint32_t>(number(options.token_video));
    args->input_token = static_cast<uint32_t>(number(options.token_input));
    args->multi_instance = given(options.multi_instance) ? 1 : 0;
    args->run_demo = given(options.run_demo) ? 1 : 0;
}

// The launch URL handed on when the client restarts itself. Values are percent-encoded so
// that a password or token holding "&", "=", "%" or blanks reads back unchanged.
void build_launch_url(kr_args* args)
{
    // The keys must stay those that parseURLCmdLine and read_url_fields look up, or the restarted
    // client would miss the value.
    struct Parameter {
        const char* key;
        std::string value;
    };
    const std::string port = std::to_string(args->port);
    const std::string game = std::to_string(args->game_id);
    std::vector<Parameter> parameters;
    // Either username or token is written, never both: parseURLCmdLine takes the behaviour from
    // the mere presence of these keys, and username would win over token.
    if (args->behaviour == KR_BEHAVIOUR_USERNAME)
        parameters = {{"host", args->host},         {"port", port},          {"username", args->username},
                      {"password", args->password}, {"game", game},          {"language", args->language},
                      {"session-id", args->session_id}, {"gatid", args->ga_tid}, {"cid", args->ga_cid}};
    else
        parameters = {{"host", args->host},         {"port", port},          {"token", args->token},
                      {"language", args->language}, {"session-id", args->session_id},
                      {"gatid", args->ga_tid},      {"cid", args->ga_cid}};

    // The result has the form scheme, "/?", then key=value pairs joined by "&". A token "a&b" is
    // written as "token=a%26b", so its "&" does not end the parameter.
    std::string url = std::string(kLaunchUrlScheme) + "/?";
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0)
            url += '&';
        url += parameters[i].key;
        url += '=';
        url += url_encode(parameters[i].value);
    }
    // A URL beyond the limit is cut at its end, so the parameters listed last are the first to
    // suffer.
    safe_strncpy(args->launch_url, url.c_str(), kLaunchUrlMaxLength + 1);
}

// Start-up parameters in the log ---------------------------------------------------------------

// Lines "* label: value" whose values start in one column.
class ParameterLines {
public:
    explicit ParameterLines(int label_width) : label_width_(label_width) {}

    void add(const char* label, const std::string& value)
    {
        // The label is padded together with its colon. A label longer than the width is not cut
        // but pushes its own value to the right.
        text_ += string_format("\n* %-*s %s", label_width_, (std::string(label) + ":").c_str(), value.c_str());
    }
    const std::string& text() const { return text_; }

private:
    int label_width_;
    std::string text_;
};

// "password length:" and "library version:" fill the 16 characters exactly; with "* " before and
// one blank after them, values start in column 20.
constexpr int kLabelWidth = 16;         // values in column 20
// Fits "korvane-union-auth-token:", which has exactly 25 characters. A longer label needs a larger
// width to keep the column.
constexpr int kPartnerLabelWidth = 25;  // values in column 29

std::string software_text(const kr_args* args)
{
    return string_format("%s (%d.%d.%d.%d)", args->software_id, args->interface_version[0],
                         args->interface_version[1], args->interface_version[3], args->build_number);
}

// Lets the log tell a missing or cut secret from a complete one without showing a character of it;
// an empty one gives "0".
std::string length_text(const char* secret)
{
    return std::to_string(std::strlen(secret));
}

std::string parameters_message(const char* heading, const ParameterLines& lines)
{
    return std::string("\n") + heading + "\nstartup parameters:" + lines.text();
}

}  // namespace

// The size includes the terminator, so at most size - 1 characters are copied: size 4 turns
// "token" into "tok". The result is terminated whenever there is room for one byte, and a null
// source gives an empty text. Unlike strncpy it does not fill the rest with zeros. Source and
// destination must not overlap.
void safe_strncpy(char* destination, const char* source, size_t size)
{
    if (destination == nullptr || size == 0)
        return;
    if (source == nullptr)
        source = "";
    // Looks at no more than size - 1 bytes of the source, however long that is.
    const size_t length = strnlen(source, size - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

// Returns 0 only for a single argument that splits as a launch URL and names a token or a
// username. The caller must have set the defaults first: the final test reads the behaviour found
// in args. On failure launch_url, and possibly other fields, may already have changed.
int parseURLCmdLine(int argc, const char* const argv[], kr_args* args)
{
    if (argc != 2 || argv == nullptr || argv[1] == nullptr)
        return kNotParsed;
    if (std::strlen(argv[1]) > sizeof args->launch_url - 1)
        KR_LOG(KR_LOG_WARNING, "Startup url is too long, will be truncated.");
    safe_strncpy(args->launch_url, argv[1], kLaunchUrlMaxLength + 1);
    // Parsing works on the stored copy, so the fields agree with launch_url even when the argument
    // was cut.
    const std::string url = args->launch_url;
    KR_LOG(KR_LOG_DEBUG, "%s", mask_launch_url(url).c_str());

    const std::optional<LaunchUrl> launch = split_launch_url(url);
    if (!launch)
        return kNotParsed;
    const UrlQuery parameters = launch->parameters();
    // Only the presence of the key counts, not its value. The username is tested second and so
    // wins when both are there, the reverse of the priority in choose_behaviour.
    if (parameters.count("token") != 0)
        args->behaviour = KR_BEHAVIOUR_TOKEN;
    if (parameters.count("username") != 0)
        args->behaviour = KR_BEHAVIOUR_USERNAME;
    read_url_fields(parameters, args);
    return args->behaviour != KR_BEHAVIOUR_NONE ? 0 : kNotParsed;
}

// Returns 0 when args describes a start, and 1 when the client should not start, which includes a
// request for help. A null usage suppresses the printed texts, but not the log lines.
int kr_args_parse(FILE* usage, int argc, const char* const argv[], kr_args* args)
{
    const std::string program = program_name(argc, argv);
    fill_defaults(args);
    // A lone option such as "--help" is tried as a URL first, fails there and reaches the option
    // table below.
    if (parseURLCmdLine(argc, argv, args) == 0)
        return 0;

    OptionTable options;
    if (!options.complete())
        return 1;
    // argtable2 wants writable arguments; it does not change them, but it gets its own copies.
    std::vector<std::string> copies;
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i)
        copies.emplace_back(argv[i]);
    // Covers an argc of 0 and a null argv or first argument.
    if (copies.empty())
        copies.emplace_back(program);  // the option parser expects a program name first
    // Collected only after copies is complete, because a growing vector may move its strings and
    // leave these pointers dangling. The string options keep pointers to these texts, so copies
    // must live until copy_options is done.
    std::vector<char*> arguments;
    for (std::string& copy : copies)
        arguments.push_back(copy.data());
    // Ends the array as argv conventionally ends; the count passed below does not include it.
    arguments.push_back(nullptr);
    const int errors = arg_parse(static_cast<int>(copies.size()), arguments.data(), options.table());
    // Errors alone do not stop the start: they are printed, and the behaviour is then chosen from
    // the options that were accepted.
    if (errors > 0 && usage)
        print_option_errors(usage, options, program);

    args->behaviour = choose_behaviour(options);
    const bool ports_valid = check_ports(options, usage, program);
    // A bad port voids an otherwise complete set of options, so the usage branch below refuses it.
    if (!ports_valid)
        args->behaviour = KR_BEHAVIOUR_NONE;
    const bool help = given(options.help);
    // Help is served even when the other options would be enough for a start.
    if (help || args->behaviour == KR_BEHAVIOUR_NONE) {
        if (usage)
            print_usage(usage, options, program, !help && ports_valid);
        return 1;
    }

    copy_options(options, args);
    if (args->launch_url[0] == '\0' &&
        (args->behaviour == KR_BEHAVIOUR_USERNAME || args->behaviour == KR_BEHAVIOUR_TOKEN))
        build_launch_url(args);
    return 0;
}

// Collects the listing into one message and logs it with a single call, so lines of other threads
// cannot fall between its own. It changes nothing in args.
void kr_args_show(const kr_args* args)
{
    const std::string behaviour = std::to_string(args->behaviour);
    // Texts as the log may show them: a launch URL given where a host or a name belongs
    // carries credentials.
    const std::string host = string_format("%s:%u", loggable_host(args->host).c_str(), static_cast<unsigned>(args->port));
    const std::string multi_instance = std::to_string(args->multi_instance);
    // The lines every session behaviour ends with.
    const auto add_session_lines = [&](ParameterLines& lines) {
        lines.add("language", loggable_value(args->language));
        lines.add("software", software_text(args));
        lines.add("connection-id", loggable_value(args->session_id));
        lines.add("multi-instance", multi_instance);
        lines.add("library version", KR_LIBRARY_VERSION);
    };
    std::string message;
    switch (args->behaviour) {
    case KR_BEHAVIOUR_USERNAME: {
        ParameterLines lines(kLabelWidth);
        lines.add("behaviour", behaviour);
        lines.add("host", host);
        lines.add("username", loggable_value(args->username));
        lines.add("password length", length_text(args->password));
        lines.add("game id", std::to_string(args->game_id));
        add_session_lines(lines);
        message = parameters_message("Application launched using username and password authorization:", lines);
        break;
    }
    case KR_BEHAVIOUR_TOKEN: {
        ParameterLines lines(kLabelWidth);
        lines.add("behaviour", behaviour);
        lines.add("host", host);
        // The value shown under this label is the token's length.
        lines.add("token", length_text(args->token));
        add_session_lines(lines);
        message = parameters_message("Application launched using token authorization:", lines);
        break;
    }
    case KR_BEHAVIOUR_DIRECT: {
        ParameterLines lines(kLabelWidth);
        lines.add("behaviour", behaviour);
        // Shown without the manager port, unlike the other two: a direct start is defined by the
        // three ports listed next.
        lines.add("host", loggable_host(args->host));
        lines.add("audio", std::to_string(args->audio_port));
        lines.add("video", std::to_string(args->video_port));
        lines.add("input", std::to_string(args->input_port));
        add_session_lines(lines);
        message = parameters_message("Application launched using direct server connection:", lines);
        break;
    }
    // kr_args_parse does not choose this behaviour, so it appears only when other code has set it.
    case KR_BEHAVIOUR_INPUT_PIPE:
        message = "\nApplication launched for input pipe";
        break;
    // Has no language, connection id or multi-instance line, so it adds its closing lines itself
    // instead of calling add_session_lines.
    case KR_BEHAVIOUR_PARTNER: {
        ParameterLines lines(kPartnerLabelWidth);
        lines.add("behaviour", behaviour);
        lines.add("user-id", loggable_value(args->partner_user_id));
        lines.add("union-pers-id", loggable_value(args->partner_union_person_id));
        lines.add("korvane-union-auth-token", length_text(args->partner_union_auth_token));
        lines.add("game-center-game-id", loggable_value(args->partner_game_id));
        lines.add("remote-params-gc", loggable_value(args->partner_remote_params));
        lines.add("play-config", loggable_value(args->partner_play_config));
        lines.add("software", software_text(args));
        lines.add("library version", KR_LIBRARY_VERSION);
        message = parameters_message("Application launched using lumsel authorization:", lines);
        break;
    }
    case KR_BEHAVIOUR_RUN_DEMO:
        message = "\nApplication launched for run demo";
        break;
    // Also reached with KR_BEHAVIOUR_NONE, for example after a failed parse. It returns here
    // because there is no message to log.
    default:
        KR_LOG(KR_LOG_ERROR, "\nUndefined startup behaviour.");
        return;
    }
    KR_LOG(KR_LOG_INFO, "%s", message.c_str());
}
