#pragma once
// The bases of the configurator's dialogs. GUI thread.

#include <QDialog>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QSettings;
class QVBoxLayout;

// A dialog with two hooks: slot_load_settings runs once the event loop has taken over after
// construction (so a derived class is complete and the window placed), slot_finished each time
// the dialog finishes, accepted or rejected.
class base_dialog : public QDialog {
    Q_OBJECT
public:
    base_dialog(QWidget* parent, Qt::WindowFlags flags);

protected:
    // Gives the frameless dialog its fixed size and the white rounded panel "widget_main" (drawn
    // by the style sheet on a translucent window), and returns the panel's column, which has no
    // spacing and only the bottom margin.
    QVBoxLayout* build_panel(const QSize& size, const char* outer_layout_name, const char* column_layout_name,
                             int bottom_margin);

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

private:
    // The geometry file at its group; none when the user has no data folder.
    std::unique_ptr<QSettings> open_geometry_group() const;
};
