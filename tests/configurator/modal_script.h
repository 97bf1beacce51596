#pragma once
// Answers the modal dialogs that a test provokes: each one, in the order they come, gets the
// click of the next button named in the script, and its message is recorded. A modal beyond the
// script is rejected (and recorded) so that a test with a wrong expectation fails instead of
// waiting for a click forever.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

class modal_script : public QObject {
public:
    explicit modal_script(QStringList buttons = {}) : buttons_(std::move(buttons))
    {
        connect(&timer_, &QTimer::timeout, this, &modal_script::answer);
        timer_.start(5);
    }

    // The messages of the modals answered so far.
    const QStringList& messages() const { return messages_; }

private:
    void answer()
    {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr)
            return;
        const auto* message = modal->findChild<QLabel*>("label_message");
        messages_ << (message != nullptr ? message->text() : QString("(no message)"));
        QPushButton* button =
            buttons_.isEmpty() ? nullptr : modal->findChild<QPushButton*>(buttons_.takeFirst());
        if (button != nullptr)
            button->click();
        else
            modal->reject();
    }

    QStringList buttons_;
    QStringList messages_;
    QTimer timer_;
};
