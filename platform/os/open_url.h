#pragma once
// Opening a web or mail address in the user's browser or mail program. Any thread.

#include <string>

namespace kr_os {

// True when the address may be opened: its scheme (any letter case) is http or https followed
// by "://", or mailto followed by ":". Addresses from the network or the command line pass
// this test before they reach the desktop's opener, so no other scheme can start a program.
bool is_openable_url(const std::string& url);

// Hands an openable address to xdg-open as its one argument, without waiting for it. False when
// the address is refused or xdg-open cannot be started.
bool open_url(const std::string& url);

}  // namespace kr_os
