/*
 * Builds the fixed-size message windows from the top down: picture, message, row of buttons. The
 * message_dialog constructor lays out the shared part and leaves the row empty; the derived
 * constructors run after it, fill the row and connect their buttons to accept or reject, which
 * gives the caller its answer. The fonts come from the font registry, so they have to be
 * registered before a dialog is made.
 */
#include "message_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "font_registry.h"

namespace {

// The heights have to fit into 312 pixels: 43 + 93 + 56 + 27 plus the derived dialog's three
// sizes, which sum to 80 in both dialogs, make 299.
constexpr int kWidth = 328;
constexpr int kHeight = 312;
constexpr int kTopGap = 43;
constexpr int kBottomMargin = 27;
constexpr int kPictureSize = 93;
constexpr int kButtonHeight = 56;
constexpr int kButtonWidth = 133;
constexpr int kWidestOkButton = 250;

}  // namespace

message_dialog::message_dialog(const QString& picture_name, const QString& picture_path, const QString& message,
                               const spacing& sizes, QWidget* parent)
    : base_dialog(parent, Qt::FramelessWindowHint)
{
    setWindowTitle(QString());
    QVBoxLayout* column = build_panel(QSize(kWidth, kHeight), "verticalLayout_2", "verticalLayout", kBottomMargin);
    QWidget* panel = column->parentWidget();
    column->addSpacing(kTopGap);

    auto* picture_row = new QHBoxLayout();
    picture_row->setObjectName("horizontalLayout_2");
    auto* picture = new QLabel(panel);
    picture->setObjectName(picture_name);
    picture->setMinimumSize(kPictureSize, kPictureSize);
    picture->setPixmap(QPixmap(picture_path));
    picture_row->addStretch();
    picture_row->addWidget(picture);
    picture_row->addStretch();
    column->addLayout(picture_row);
    column->addSpacing(sizes.after_picture);

    auto* message_label = new QLabel(message, panel);
    message_label->setObjectName("label_message");
    message_label->setFixedHeight(sizes.message_height);
    message_label->setAlignment(Qt::AlignCenter);
    message_label->setFont(dialog_font(kRobotoRegular, 16));
    column->addWidget(message_label);
    column->addSpacing(sizes.after_message);

    button_row_ = new QHBoxLayout();
    button_row_->setObjectName("horizontalLayout");
    button_row_->setSpacing(0);
    column->addLayout(button_row_);
}

QPushButton* message_dialog::make_button(const QString& object_name, const QString& text)
{
    // The dialog is a provisional parent; adding the button to the row hands it to the widget that
    // carries the layout.
    auto* button = new QPushButton(text, this);
    button->setObjectName(object_name);
    button->setFont(dialog_font(kRobotoBold, 18, QFont::Bold, 1.0));
    return button;
}

dialog_information::dialog_information(const QString& message, QWidget* parent)
    : message_dialog("label_image_information", ":/icons/information.png", message, {13, 39, 28}, parent)
{
    QPushButton* ok = make_button("push_button_ok", tr("OK"));
    ok->setMinimumSize(kButtonWidth, kButtonHeight);
    ok->setMaximumSize(kWidestOkButton, kButtonHeight);
    // The two gaps of 39 leave 250 of the 328 pixels, which is also the widest the button may
    // grow.
    button_row()->addSpacing(39);
    button_row()->addWidget(ok);
    button_row()->addSpacing(39);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

dialog_yes_no::dialog_yes_no(const QString& question, QWidget* parent)
    : message_dialog("label_image_warning", ":/icons/warning.png", question, {20, 25, 35}, parent)
{
    QPushButton* yes = make_button("push_button_yes", tr("YES"));
    QPushButton* no = make_button("push_button_no", tr("NO"));
    // Three gaps of 20 and two buttons of 133 take 326 of the 328 pixels, so a wider button needs
    // smaller gaps.
    button_row()->addSpacing(20);
    for (QPushButton* button : {yes, no}) {
        button->setFixedSize(kButtonWidth, kButtonHeight);
        button->setFocusPolicy(Qt::NoFocus);
        button_row()->addWidget(button);
        button_row()->addSpacing(20);
    }
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
}
