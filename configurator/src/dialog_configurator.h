#pragma once
// The configurator's window: fourteen of the client's settings from "settings.ini", twelve of
// them editable, written back on OK (or on the close mark after a question). GUI thread.

#include <QList>
#include <QPoint>

#include <optional>

#include "base_dialog.h"
#include "configurator_values.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
enum class help_topic;

class dialog_configurator : public base_save_geometry_dialog {
    Q_OBJECT
public:
    // no_launch_url: the client will not be restarted after the dialog, so a save is preceded
    // by a notice that the changes take effect on the client's next start.
    explicit dialog_configurator(bool no_launch_url, QWidget* parent = nullptr);

    QString dialog_name() const override { return "dialog_configurator"; }

    // True when a widget shows another value than was read.
    bool has_changes() const;

public slots:
    // OK: writes when something changed, then accepts.
    void accept() override;

private slots:
    void slot_by_default();
    void slot_min_bitrate_changed(int index);
    void slot_max_bitrate_changed(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_widgets();
    QWidget* build_title_bar(QWidget* panel);
    QHBoxLayout* build_setting_row(QWidget* panel, const char* label_name, const QString& label_text,
                                   const char* help_name, help_topic topic);
    QComboBox* make_combo_box(QWidget* panel, const char* name);
    QLabel* make_help_mark(QWidget* panel, const char* name, help_topic topic);
    QHBoxLayout* build_check_boxes(QWidget* panel);
    QHBoxLayout* build_buttons(QWidget* panel);
    void init_appearance();
    void fill_value_lists();

    // The values the widgets show; the two without widget as read.
    configurator_values shown_values() const;
    void show_values(const configurator_values& values);
    void write_settings(bool only_if_changed);
    void close_by_mark();
    bool drag_title(QEvent* event);
    bool hover_help_mark(QLabel* mark, QEvent* event);

    const bool no_launch_url_;
    const std::optional<QString> settings_path_;
    configurator_values read_values_;
    QPoint drag_position_;

    QWidget* widget_title_ = nullptr;
    QLabel* title_icon_ = nullptr;
    QLabel* title_text_ = nullptr;
    QLabel* title_exit_ = nullptr;
    QComboBox* client_quality_ = nullptr;
    QComboBox* video_profile_ = nullptr;
    QComboBox* video_resolution_ = nullptr;
    QComboBox* video_fps_ = nullptr;
    QComboBox* video_decoder_ = nullptr;
    QComboBox* min_bitrate_ = nullptr;
    QLabel* bitrate_hyphen_ = nullptr;
    QComboBox* max_bitrate_ = nullptr;
    QComboBox* slices_count_ = nullptr;
    QComboBox* decode_incomplete_frames_ = nullptr;
    QComboBox* inputs_transport_ = nullptr;
    QCheckBox* slow_pc_ = nullptr;
    QCheckBox* show_on_start_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* default_settings_ = nullptr;
    QList<QLabel*> row_labels_;
    QList<QLabel*> help_marks_;  // in row order, then the slow-PC and show-on-start marks
};
