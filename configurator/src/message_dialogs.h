#pragma once
// The two small frameless message dialogs of the configurator, run modally over the settings
// dialog. They do not keep their geometry. GUI thread.

#include <QString>

#include "base_dialog.h"

class QHBoxLayout;
class QPushButton;

// The frame both share: a white panel with a picture, the message and a row of buttons.
class message_dialog : public base_dialog {
    Q_OBJECT
protected:
    // Heights in pixels of the gaps and the message, from the top down.
    struct spacing {
        int after_picture;
        int message_height;
        int after_message;
    };
    message_dialog(const QString& picture_name, const QString& picture_path, const QString& message,
                   const spacing& sizes, QWidget* parent);

    // The row the derived dialog puts its buttons and gaps in.
    QHBoxLayout* button_row() const { return button_row_; }
    // A button in the dialogs' button font.
    QPushButton* make_button(const QString& object_name, const QString& text);

private:
    QHBoxLayout* button_row_ = nullptr;
};

// A picture, a message and OK.
class dialog_information : public message_dialog {
    Q_OBJECT
public:
    dialog_information(const QString& message, QWidget* parent);
};

// A picture, a question, YES (accepted, result 1) and NO (rejected, result 0).
class dialog_yes_no : public message_dialog {
    Q_OBJECT
public:
    dialog_yes_no(const QString& question, QWidget* parent);
};
