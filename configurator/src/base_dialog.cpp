#include "base_dialog.h"

#include <QByteArray>
#include <QSettings>
#include <QTimer>

#include "configurator_paths.h"

namespace {

constexpr const char* kGroup = "dialog";
constexpr const char* kGeometryKey = "dialog_geometry";

}  // namespace

base_dialog::base_dialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    connect(this, &QDialog::finished, this, &base_dialog::slot_finished);
    QTimer::singleShot(0, this, &base_dialog::slot_load_settings);
}

base_save_geometry_dialog::base_save_geometry_dialog(QWidget* parent, Qt::WindowFlags flags)
    : base_dialog(parent, flags)
{
}

std::optional<QString> base_save_geometry_dialog::settings_path() const
{
    return dialog_geometry_path(dialog_name());
}

void base_save_geometry_dialog::slot_load_settings()
{
    const std::optional<QString> path = settings_path();
    if (!path)
        return;
    QSettings settings(*path, QSettings::IniFormat);
    settings.beginGroup(kGroup);
    const QByteArray geometry = settings.value(kGeometryKey, QByteArray()).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    settings.endGroup();
}

void base_save_geometry_dialog::slot_finished()
{
    const std::optional<QString> path = settings_path();
    if (!path)
        return;
    QSettings settings(*path, QSettings::IniFormat);
    settings.beginGroup(kGroup);
    settings.setValue(kGeometryKey, saveGeometry());
    settings.endGroup();
}
