#pragma once
// Starting the client again after the dialog, so that it reads the new settings. GUI thread
// (after the application object exists).

#include <optional>
#include <string>

// The launch URL the restarted client gets: the launch URL with the restart flag appended as it
// stands, whether or not the URL already has a query. The URL is kept byte for byte as the
// client gave it (it need not be valid UTF-8). None for a URL that starts with "-", which the
// client would read as one of its options.
std::optional<std::string> restart_launch_url(const std::string& launch_url);

// Starts the client beside this program detached, without arguments and with restart_launch_url
// in its environment (other users could read an argument). False when the URL is refused or
// the client could not be started.
bool restart_client(const std::string& launch_url);
