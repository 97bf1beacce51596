/*
 * Defines every GUI text once, as a list of key and English text pairs from which the index enum
 * and the lookup arrays are all generated. KR_GUI_TEXTS takes the name of a two-argument macro and
 * applies it to each pair, and that macro picks the part it needs: the enum below keeps the key,
 * while gui_language.cpp expands the list once for the texts and once for the key names. Because
 * they share one list, their order cannot drift apart. A new text therefore needs one new line
 * here, and its position decides its index.
 */
#pragma once
// The keys and built-in English texts of the GUI's language table, in table order. The key is
// also the name of the entry in a language resource ("KEY<TAB>text" lines).

#include <cstdint>

// Texts that name the support address hold KR_SUPPORT_EMAIL_EN, the deployment's English
// support address (a setting of the build, defined where the texts are expanded).
// clang-format off
#define KR_GUI_TEXTS(X) \
    X(BTN_OK, "OK") \
    X(BTN_CANCEL, "Cancel") \
    X(BTN_YES, "Yes") \
    X(BTN_NO, "No") \
    X(BTN_RETRY, "Retry") \
    X(BTN_EXIT, "Quit") \
    X(BTN_BUY, "Subscribe") \
    X(BTN_GO_FAQ, "Get help") \
    X(BTN_CONTINUE_GAME, "Continue game") \
    X(STATE_CONNECTED, "Connection established!") \
    X(STATE_PLAY, "Let's play!") \
    X(PING_CAPTION, "Ping") \
    X(PING_FORMAT, "%.1f ms") \
    X(SPEED_CAPTION, "Speed") \
    X(SPEED_FORMAT, "%.1f Mbit/s") \
    X(LOSS_CAPTION, "Losses") \
    X(LOSS_FORMAT, "%.1f%%") \
    X(RESULT_GOOD, "Good connection.") \
    X(RESULT_NORM, "Normal connection.") \
    X(RESULT_BAD, "Unstable connection.") \
    X(READY_TO_PLAY, "Ready to playing.") \
    X(RATE_THANKS, "Thanks for playing!") \
    X(RATE_THANKS_RATE, "Thank for your feedback!") \
    X(RATE_TOGETHER, "You help us to improve our product!") \
    X(RATE_PLEASE, "Help us to improve the quality by answering 3 simple questions") \
    X(RATE_VIDEO, "How would you rate the video quality?") \
    X(RATE_SOUND, "How would you rate the sound quality?") \
    X(RATE_LATENCY, "Have you experienced any lags or freezes while playing?") \
    X(RATE_SEND, "Send feedback") \
    X(DEMO, "DEMO") \
    X(DEMO_MINUTES, "min") \
    X(DEMO_SECONDS, "sec") \
    X(ERROR_SUPPORT, " Please contact us on ") \
    X(ERROR_SUPPORT_SERVICE, "Support service:\n" KR_SUPPORT_EMAIL_EN "\n") \
    X(ERRHEADER_UNKNOWN, "Error") \
    X(ERRHEADER_SERVER, "Server error") \
    X(ERRHEADER_NETWORK, "Network error") \
    X(ERRHEADER_GAME, "Game error") \
    X(ERRHEADER_DEMOEND, "Demo period has expired") \
    X(ERRHEADER_UPDATE, "Client update available") \
    X(E_WRONG_AUTH, "Authorization failed. Please restart the application.") \
    X(E_ALL_BUSY, "Sorry, all servers are busy at the moment. Please come back a bit later while we are solving this issue.") \
    X(E_INTERNAL, "An unexpected error occurred. Please report it to us.") \
    X(E_HOST_NOT_RESPONDING, "Connection problem. Please check your Internet connection.") \
    X(E_CONNECTION_LOST, "Connection problem. Please check your Internet connection.") \
    X(E_FIREWALL, "Network connection is blocked firewall or antivirus. Please add Korvane.exe to exceptions in you firewall, Windows brandmauer or antivirus settings.") \
    X(E_DIRECTX, "DirectX initialization error. Please update DirectX and video driver.") \
    X(E_UPDATE, "Application update failed. Please try to reinstall the application.") \
    X(E_DUPLICATE_CLIENT, "Connection dropped as this account signed in from another device.") \
    X(E_INACTIVE_TIMEOUT, "You were idle for 15 minutes. Please reconnect.") \
    X(E_GAME_NOT_FOUND, "Game launch error. Please contact us on " KR_SUPPORT_EMAIL_EN ".") \
    X(E_NEED_UPDATE, "Please update Korvane client!") \
    X(E_PROFILE, "Game launch error. Please contact us on " KR_SUPPORT_EMAIL_EN ".") \
    X(E_SERVICE_NOT_AVAILABLE, "Service is temporarily unavailable. We apologize for the inconvenience.") \
    X(E_SERVICE_LEVELUP, "Update in progress. Please try again later.") \
    X(E_CRASH_GAME, "Game error. Please contact us on " KR_SUPPORT_EMAIL_EN ".") \
    X(E_DEMO_GAME_PLAY_END, "Demo period is not available for this game.") \
    X(E_UNDEFINED_SOFTWARE, "Unknown client application.") \
    X(E_VIP_NOT_AVAILABLE, "Sorry, VIP service is not available at the moment. We apologize for the inconvenience.") \
    X(E_LOW_BANDWIDTH, "Your current connection is not stable. This may cause quality loss while playing.") \
    X(E_SUPPORT_SESSION_STRING, "\nIt would be very helpful if you report the KRError code: %s.") \
    X(BTN_SUPPORT, "Report a bug") \
    X(SUPPORT_MAILTO_TEXT, "mailto:%s?subject=Korvane error: %s&BODY=Hi!\nPlease help us to resolve the problem.\nKRError: %s\nInternal error: %s") \
    X(E_CONNECT_INPUT_DEVICE_HDR, "The game requires %s.") \
    X(E_KEYBOARD_REQUIRED, "keyboard") \
    X(E_MOUSE_REQUIRED, "mouse") \
    X(E_GAMEPAD_REQUIRED, "gamepad") \
    X(E_MOUSE_AND_KEYBOARD_REQUIRED, "keyboard and mouse") \
    X(E_CONNECT_INPUT_DEVICE, "Please connect devices required to start playing.") \
    X(OR, "or") \
    X(DEVICE_CONNECTED_FEMALE, "connected") \
    X(DEVICE_DISCONNECTED_FEMALE, "disconnected") \
    X(DEVICE_CONNECTED_MALE, "connected") \
    X(DEVICE_DISCONNECTED_MALE, "disconnected") \
    X(DEVICE_CONNECTED_NEUTRAL, "connected") \
    X(DEVICE_DISCONNECTED_NEUTRAL, "disconnected") \
    X(LG_CHECK_INPUT, "Please check controllers connection. You need to connect keyboard+mouse or gamepad to start playing.") \
    X(LG_GET_KEY, "To add this device to your Korvane account, please, enter this code on Korvane website in your profile settings.") \
    X(LG_DEVICE_ATTACHED, "Device successfully added to your Korvane account.") \
    X(LG_PLAY_IN, "PLAY ") \
    X(LG_BATMAN, "BATMAN ARKHAM ORIGINS") \
    X(LG_ON_KORVANE, "ON KORVANE") \
    X(LG_PLAY_ON, "PLAY ON") \
    X(LG_DETACH_DEVICE, "Delete device from your account") \
    X(PROG_CHECKING_FOR_UPDATES, "Checking for updates") \
    X(PROG_LOOKING_FOR_SERVER, "Searching for the nearest server") \
    X(PROG_SPEED_TEST, "Connection speed test") \
    X(PROG_STARTING_GAME, "Game launching") \
    X(PROG_READY_TO_PLAY, "Ready to play") \
    X(PROG_GOODBYE, "Closing") \
    X(VIRTUAL_DEVICE_KEYBOARD, "Virtual keyboard") \
    X(VIRTUAL_DEVICE_MOUSE, "Virtual mouse") \
    X(SERVER_SEARCHING, "SEARCHING FOR THE SERVER") \
    X(SAVING_GAME, "SAVING GAME") \
    X(WINDOW_NOT_CLOSE, "Please do not close this window.") \
    X(LOW_PERFOMANCE, "Low perfomance") \
    X(LOW_NETWORK_QUALITY, "Low network quality") \
    X(TIPS_AND_TRICKS_HEADER_IMPROVE, "TO IMPROVE VIDEO GAME PROCESS:") \
    X(TIPS_AND_TRICKS_PLUG_IN_CABLE, "Plug in an Ethernet cable instead of WiFi. It reduces latency by 2-3ms and helps to avoid lags.") \
    X(TIPS_AND_TRICKS_WIFI_5GHZ, "Set the 5GHz WiFi bands instead of 2.4Ghz. It helps to avoid freezing and pixelating.") \
    X(TIPS_AND_TRICKS_INTERNET_SPEED, "Use high-speed Internet-connection over. High graphics quality requires high-speed internet connection. Check your ISP!") \
    X(TIPS_AND_TRICKS_TURN_OFF_DOWNLOADS, "Turn off all background downloads. Active at the same time video streams, youtube, torrents or other application updates reduce the video games graphics quality significantly. Turn whatever you find downloading off!") \
    X(TIPS_AND_TRICKS_PRESS, "Press") \
    X(TIPS_AND_TRICKS_HEADER_F1, "TO VIEW STREAMING PARAMETERS:") \
    X(TIPS_AND_TRICKS_HEADER_F2, "TO CHANGE STREAMING SETTINGS:") \
    X(BTN_PLAY, "Play") \
    X(RUN_DEMO_END_TIME_HEADER, "You demo period has expired") \
    X(RUN_DEMO_END_TIME_MESSAGE, "Buy a subscription plan and gain full access") \
    X(CHECK_UDP_IS_ALLOWED, "Please make sure that UDP inbound/outbound traffic is allowed within your network (it is also possible to ask a system administrator about that).") \
    X(BTN_RENEW_FOR_WEEK, "Renew for a week") \

// clang-format on

// Table indices; GUIText::EMPTY (110) has no key and stays empty: it is the text of every
// session error without an entry of its own.
enum class GUIText : int32_t {
// Keeps the key and drops the text, so this header compiles even where KR_SUPPORT_EMAIL_EN is
// undefined. The address matters only where the texts themselves are expanded, and there it has to
// be a string literal, since it is joined to the literals beside it. The macro is undefined again
// after use so that its name does not reach the including files.
#define KR_GUI_TEXT_ENUMERATOR(key, english) key,
    // No enumerator has an explicit value, so they count up from 0: BTN_OK is 0, PING_FORMAT is 12
    // and BTN_RENEW_FOR_WEEK is 109. A line inserted in the middle shifts all later indices. Code
    // using the names follows after a rebuild, but a bare number passed to text(int32_t) would
    // then mean another entry. Language resources match by key name, so shifting does not affect
    // them, whereas renaming a key makes their old line unknown and leaves the English text
    // standing.
    KR_GUI_TEXTS(KR_GUI_TEXT_ENUMERATOR)
#undef KR_GUI_TEXT_ENUMERATOR
    EMPTY,
    // Not a text but the number of entries, EMPTY included, so it has to stay last. EMPTY in turn
    // must directly follow the generated keys, because its value serves as their count. An
    // enumerator added between them would get an index that the key and English arrays do not
    // cover, and one placed after COUNT would be treated as out of range by the lookup.
    COUNT,
};

// 110, the entries that have a key and an English text. It sizes both constant arrays and bounds
// the loops that restore English and build the key map. EMPTY lies just outside, so a resource
// line with the key EMPTY is unknown and skipped, and no language can give that entry a text.
constexpr int32_t kGUITextKeyCount = static_cast<int32_t>(GUIText::EMPTY);
// 111, one more than the keys, and the size of the table's string array. The extra slot gives
// EMPTY a real string at index 110, to which lookups can return a reference. Valid indices are 0
// to 110, so text(-1) and text(111) both answer the EMPTY entry.
constexpr int32_t kGUITextCount = static_cast<int32_t>(GUIText::COUNT);
