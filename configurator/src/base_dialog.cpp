/*
 * Ties a dialog's two hooks to Qt and uses them to keep the window geometry between runs. The
 * constructor connects the finished signal to one hook and queues the other through the event
 * loop. The geometry dialog overrides both, and each opens the INI file afresh through
 * open_geometry_group, which gives null when there is no path, so that neither hook then does
 * anything.
 */
#include "base_dialog.h"

#include <QByteArray>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "configurator_paths.h"

namespace {

constexpr const char* kGroup = "dialog";
constexpr const char* kGeometryKey = "dialog_geometry";

}  // namespace

base_dialog::base_dialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    connect(this, &QDialog::finished, this, &base_dialog::slot_finished);
    // The pointer to a virtual slot is resolved when the timer fires and so reaches the override;
    // a direct call here would run the empty base version.
    QTimer::singleShot(0, this, &base_dialog::slot_load_settings);
}

QVBoxLayout* base_dialog::build_panel(const QSize& size, const char* outer_layout_name,
                                      const char* column_layout_name, int bottom_margin)
{
    setFixedSize(size);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);

    // Parents own everything built here, so the caller must not delete the returned column. Call
    // it once: a widget takes only one layout.
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(outer_layout_name);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* panel = new QWidget(this);
    panel->setObjectName("widget_main");
    outer->addWidget(panel);

    auto* column = new QVBoxLayout(panel);
    column->setObjectName(column_layout_name);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, bottom_margin);
    return column;
}

base_save_geometry_dialog::base_save_geometry_dialog(QWidget* parent, Qt::WindowFlags flags)
    : base_dialog(parent, flags)
{
}

std::optional<QString> base_save_geometry_dialog::settings_path() const
{
    return dialog_geometry_path(dialog_name());
}

std::unique_ptr<QSettings> base_save_geometry_dialog::open_geometry_group() const
{
    const std::optional<QString> path = settings_path();
    if (!path)
        return nullptr;
    auto settings = std::make_unique<QSettings>(*path, QSettings::IniFormat);
    settings->beginGroup(kGroup);
    return settings;
}

void base_save_geometry_dialog::slot_load_settings()
{
    const std::unique_ptr<QSettings> settings = open_geometry_group();
    if (!settings)
        return;
    const QByteArray geometry = settings->value(kGeometryKey, QByteArray()).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void base_save_geometry_dialog::slot_finished()
{
    // The file is written when the QSettings object is destroyed at the end of this statement.
    if (const std::unique_ptr<QSettings> settings = open_geometry_group())
        settings->setValue(kGeometryKey, saveGeometry());
}
