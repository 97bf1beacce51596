#pragma once
// The bases of the configurator's dialogs. GUI thread.

#include <QDialog>
#include <QString>

#include <optional>

// A dialog with two hooks: slot_load_settings runs once the event loop has taken over after
// construction (so a derived class is complete and the window placed), slot_finished each time
// the dialog finishes, accepted or rejected.
class base_dialog : public QDialog {
    Q_OBJECT
public:
    base_dialog(QWidget* parent, Qt::WindowFlags flags);

protected slots:
    virtual void slot_load_settings() {}
    virtual void slot_finished() {}
};

// A dialog that comes back where the user left it: its geometry is kept in a small INI file of
// its own (dialog_geometry_path of dialog_name).
class base_save_geometry_dialog : public base_dialog {
    Q_OBJECT
public:
    base_save_geometry_dialog(QWidget* parent, Qt::WindowFlags flags);

    virtual QString dialog_name() const { return "base_save_geometry_dialog"; }
    std::optional<QString> settings_path() const;

protected slots:
    void slot_load_settings() override;
    void slot_finished() override;
};
