#pragma once
// Where the configurator keeps its files. Both live in the client's per-user data folder
// (kr_os::user_data_folder), the very rule by which the client finds "settings.ini", so the two
// programs cannot disagree. GUI thread.

#include <QString>

#include <optional>

// The client's "settings.ini"; none when the user has no data folder (then nothing is read or
// written: never a file at the root of the file system).
std::optional<QString> settings_file_path();

// The geometry file of the named dialog: "Configurator/DialogSettings/<name>" in the data
// folder; none as above.
std::optional<QString> dialog_geometry_path(const QString& dialog_name);
