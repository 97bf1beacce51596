/*
 * Builds both file paths on one folder lookup and passes its failure on as an empty optional, so
 * callers can skip the file work.
 */
#include "configurator_paths.h"

#include <string>

#include "environment_system/environment_system.h"
#include "os/user_folders.h"

namespace {

std::optional<QString> data_folder()
{
    std::string folder;
    if (!kr_os::user_data_folder(folder))
        return std::nullopt;
    return QString::fromStdString(folder);
}

}  // namespace

std::optional<QString> settings_file_path()
{
    const std::optional<QString> folder = data_folder();
    if (!folder)
        return std::nullopt;
    return *folder + "/" + kSettingsFileName;
}

std::optional<QString> dialog_geometry_path(const QString& dialog_name)
{
    const std::optional<QString> folder = data_folder();
    if (!folder)
        return std::nullopt;
    // The name is used unchanged and without an extension, so dialogs with equal names share a
    // file.
    return *folder + "/Configurator/DialogSettings/" + dialog_name;
}
