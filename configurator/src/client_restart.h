#pragma once
// Starting the client again after the dialog, so that it reads the new settings. GUI thread
// (after the application object exists).

#include <QString>

// The text the restarted client gets as its only argument: the launch URL with the restart
// flag appended as it stands, whether or not the URL already has a query.
QString restart_argument(const QString& launch_url);

// Starts the client beside this program detached, with restart_argument as exactly one
// argument. False when it could not be started.
bool restart_client(const QString& launch_url);
