/*
 * Shows the client settings in a frameless window, lets the user edit them and saves them. The
 * constructor builds and styles the widgets, fills the lists and shows the values from the file
 * before it connects the bitrate and reset slots. read_values_ keeps what was loaded as the
 * measure for changes, while the widgets hold the current choice, which shown_values gathers. OK
 * saves if something differs, the exit mark asks first, and the reset touches only the widgets. An
 * event filter on the labels provides dragging, closing and the help tips.
 */
#include "dialog_configurator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidget>

#include <initializer_list>

#include "configurator_paths.h"
#include "font_registry.h"
#include "help_texts.h"
#include "message_dialogs.h"

namespace {

// Sizes in pixels. Some numbers further down are worked out from these, such as the spacing after
// the combo boxes and the width of the first check box's panel, so a change here must be carried
// over to them.
constexpr int kWidth = 700;
constexpr int kHeight = 622;
constexpr int kRowLabelHeight = 32;
constexpr int kComboWidth = 154;
constexpr int kComboHeight = 32;
constexpr int kHelpMarkSize = 18;
constexpr int kButtonWidth = 250;
constexpr int kButtonHeight = 56;
constexpr int kCheckBoxHeight = 38;

constexpr const char* kHelpMarkPicture = ":/icons/warning_small_no_focus.png";
constexpr const char* kHelpMarkHoverPicture = ":/icons/warning_small_focus.png";

struct combo_item {
    QString text;
    int value;
};

// The value goes into the item's user data, where combo_value and select_value look for it. The
// text is for display only and can be translated freely.
void add_items(QComboBox* box, std::initializer_list<combo_item> items)
{
    for (const combo_item& item : items)
        box->addItem(item.text, item.value);
}

// The value of the current item; 0 when the item carries none.
int combo_value(const QComboBox* box)
{
    return box->currentData().toInt();
}

// Makes the first item of the value current; without such an item the current one stays.
void select_value(QComboBox* box, int value)
{
    const int index = box->findData(value);
    if (index >= 0)
        box->setCurrentIndex(index);
}

}  // namespace

dialog_configurator::dialog_configurator(bool no_launch_url, QWidget* parent)
    : base_save_geometry_dialog(parent, Qt::FramelessWindowHint),
      no_launch_url_(no_launch_url),
      settings_path_(settings_file_path())
{
    // The order of these steps matters. The later ones use the member pointers set here, and the
    // lists must be filled before values are shown, because select_value finds nothing in an empty
    // box and leaves it alone.
    build_widgets();
    connect(ok_, &QPushButton::clicked, this, &dialog_configurator::accept);
    init_appearance();
    fill_value_lists();

    // Without a path read_values_ keeps the struct's defaults, so the dialog still opens with
    // sensible choices.
    if (settings_path_)
        read_values_ = read_configurator_values(*settings_path_);
    show_values(read_values_);

    for (QWidget* title_part : std::initializer_list<QWidget*>{widget_title_, title_icon_, title_text_}) {
        // With tracking on, moves arrive even while no button is held; drag_title ignores those by
        // testing the buttons itself.
        title_part->setMouseTracking(true);
        title_part->installEventFilter(this);
    }
    title_exit_->installEventFilter(this);
    for (QLabel* mark : help_marks_)
        mark->installEventFilter(this);

    connect(default_settings_, &QPushButton::clicked, this, &dialog_configurator::slot_by_default);
    // Connected after the lists are filled and the values shown, because both change the current
    // index and would run these slots while the boxes are only partly set up.
    connect(min_bitrate_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &dialog_configurator::slot_min_bitrate_changed);
    connect(max_bitrate_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &dialog_configurator::slot_max_bitrate_changed);
}

void dialog_configurator::build_widgets()
{
    setStyleSheet(QString());
    setWindowTitle(tr("KORVANE CONFIGURATOR"));
    QVBoxLayout* column = build_panel(QSize(kWidth, kHeight), "verticalLayout_4", "verticalLayout_6", 24);
    QWidget* panel = column->parentWidget();
    column->addWidget(build_title_bar(panel));

    column->addSpacing(10);
    auto* separator_row = new QHBoxLayout();
    separator_row->setObjectName("horizontalLayout_13");
    auto* separator = new QWidget(panel);
    separator->setObjectName("widget_line");
    // Two pixels less than the window, and the stretches on both sides centre it, which leaves one
    // pixel free at each edge.
    separator->setFixedSize(kWidth - 2, 1);
    separator_row->addStretch();
    separator_row->addWidget(separator);
    separator_row->addStretch();
    column->addLayout(separator_row);
    column->addSpacing(15);

    // One line of the settings table. The combo is given as a pointer to member, so the table can
    // name a box that does not exist yet. A null one marks the bitrate row, which needs two boxes
    // and a hyphen instead of one box.
    struct combo_row {
        const char* label_name;
        QString label_text;
        const char* help_name;
        help_topic topic;
        const char* combo_name;
        QComboBox* dialog_configurator::*combo;
    };
    const combo_row rows[] = {
        {"label_param_video_client_quality", tr("Client Video Processing Quality"),
         "label_question_video_client_quality", help_topic::client_quality, "combo_box_param_video_client_quality",
         &dialog_configurator::client_quality_},
        {"label_param_video_profile", tr("Video Profile"), "label_question_video_profile", help_topic::video_profile,
         "combo_box_param_video_profile", &dialog_configurator::video_profile_},
        {"label_param_video_resolution", tr("Video Resolution"), "label_question_video_resolution",
         help_topic::video_resolution, "combo_box_param_video_resolution", &dialog_configurator::video_resolution_},
        {"label_param_video_fps", tr("Video FPS"), "label_question_video_fps", help_topic::video_fps,
         "combo_box_param_video_fps", &dialog_configurator::video_fps_},
        {"label_param_video_decoder", tr("Video Decoder"), "label_question_video_decoder", help_topic::video_decoder,
         "combo_box_param_video_decoder", &dialog_configurator::video_decoder_},
        {"label_param_video_bitrate_range", tr("Video Bitrate Range"), "label_question_video_bitrate_range",
         help_topic::bitrate_range, nullptr, nullptr},
        {"label_param_video_slices_count", tr("Video Frame Slices Count"), "label_question_video_slices_count",
         help_topic::slices_count, "combo_box_param_video_slices_count", &dialog_configurator::slices_count_},
        {"label_param_video_decode_incomplete_frames", tr("Decode Incomplete Video Frames"),
         "label_question_video_decode_incomplete_frames", help_topic::decode_incomplete_frames,
         "combo_box_param_video_decode_incomplete_frames", &dialog_configurator::decode_incomplete_frames_},
        {"label_param_inputs_transport", tr("Protocol for Controls"), "label_question_inputs_transport",
         help_topic::inputs_transport, "combo_box_param_inputs_transport", &dialog_configurator::inputs_transport_},
    };
    // Counts the layout names and also tells the first row, which gets no gap above it. The
    // increment comes after that test, so the nine rows are named horizontalLayout_3 to
    // horizontalLayout_11.
    int row_number = 3;
    for (const combo_row& row : rows) {
        if (row_number > 3)
            column->addSpacing(8);
        QHBoxLayout* layout = build_setting_row(panel, row.label_name, row.label_text, row.help_name, row.topic);
        layout->setObjectName(QString("horizontalLayout_%1").arg(row_number++));
        if (row.combo != nullptr) {
            this->*row.combo = make_combo_box(panel, row.combo_name);
            layout->addWidget(this->*row.combo);
            // Lines the single boxes up with the minimum bitrate box. That row takes 154 + 16 +
            // 154 + 24 = 348 pixels from its first box to the edge, and this one 154 + 194 = 348.
            layout->addSpacing(194);
        } else {
            min_bitrate_ = make_combo_box(panel, "combo_box_param_video_min_bitrate");
            max_bitrate_ = make_combo_box(panel, "combo_box_param_video_max_bitrate");
            bitrate_hyphen_ = new QLabel("-", panel);
            bitrate_hyphen_->setObjectName("label_video_bitrate_hyphen");
            bitrate_hyphen_->setFixedWidth(16);
            bitrate_hyphen_->setAlignment(Qt::AlignCenter);
            layout->addWidget(min_bitrate_);
            layout->addWidget(bitrate_hyphen_);
            layout->addWidget(max_bitrate_);
            layout->addSpacing(24);
        }
        column->addLayout(layout);
    }

    column->addSpacing(32);
    column->addLayout(build_check_boxes(panel));
    column->addSpacing(27);
    column->addLayout(build_buttons(panel));

    // Links each widget to the one before it, so they must all have been created by now. The combo
    // boxes, check boxes and reset button have the NoFocus policy, which leaves OK as the one in
    // this list that takes keyboard focus.
    QWidget* previous = nullptr;
    for (QWidget* next : std::initializer_list<QWidget*>{
             client_quality_, video_profile_, video_resolution_, video_fps_, video_decoder_, min_bitrate_,
             max_bitrate_, slices_count_, decode_incomplete_frames_, inputs_transport_, slow_pc_, show_on_start_,
             ok_, default_settings_}) {
        if (previous != nullptr)
            setTabOrder(previous, next);
        previous = next;
    }
}

QWidget* dialog_configurator::build_title_bar(QWidget* panel)
{
    widget_title_ = new QWidget(panel);
    widget_title_->setObjectName("widget_title");
    widget_title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(widget_title_);
    column->setObjectName("verticalLayout_2");
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(11);

    auto* row = new QHBoxLayout();
    row->setObjectName("horizontalLayout_2");
    row->setSpacing(0);
    row->addSpacing(24);
    title_icon_ = new QLabel(widget_title_);
    title_icon_->setObjectName("label_title_icon_korvane");
    title_icon_->setFixedSize(27, 27);
    row->addWidget(title_icon_);
    row->addSpacing(13);
    title_text_ = new QLabel(tr("KORVANE CONFIGURATOR"), widget_title_);
    title_text_->setObjectName("label_title_text");
    title_text_->setFixedHeight(27);
    title_text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(title_text_);

    // The gaps of 5 and 6 around the 16 pixel mark add up to 27, the height of the icon and the
    // title, so this column does not make the row taller.
    auto* exit_column = new QVBoxLayout();
    exit_column->setObjectName("verticalLayout");
    exit_column->setSizeConstraint(QLayout::SetMinimumSize);
    exit_column->setSpacing(0);
    exit_column->addSpacing(5);
    title_exit_ = new QLabel(widget_title_);
    title_exit_->setObjectName("label_title_exit");
    title_exit_->setFixedSize(16, 16);
    exit_column->addWidget(title_exit_);
    exit_column->addSpacing(6);
    row->addLayout(exit_column);
    row->addSpacing(20);
    column->addLayout(row);
    // The gap above the row plus the row's own height. A higher icon or title needs this sum
    // changed too.
    widget_title_->setFixedHeight(11 + 27);
    return widget_title_;
}

// Builds the left part of a row: label, help mark and a stretch that pushes what the caller adds
// next to the right. The layout has no parent until the caller puts it into the column, which then
// owns it.
QHBoxLayout* dialog_configurator::build_setting_row(QWidget* panel, const char* label_name, const QString& label_text,
                                                    const char* help_name, help_topic topic)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    row->addSpacing(24);
    auto* label = new QLabel(label_text, panel);
    label->setObjectName(label_name);
    label->setFixedHeight(kRowLabelHeight);
    // The label and its help mark are appended in the same call, so equal indexes in the two lists
    // belong to the same row. init_appearance relies on that.
    row_labels_.append(label);
    row->addWidget(label);
    row->addSpacing(10);
    row->addWidget(make_help_mark(panel, help_name, topic));
    row->addStretch();
    return row;
}

// The box comes back empty; fill_value_lists gives it its items later. The caller has to store the
// pointer and place the box in a layout.
QComboBox* dialog_configurator::make_combo_box(QWidget* panel, const char* name)
{
    auto* box = new QComboBox(panel);
    box->setObjectName(name);
    box->setFixedSize(kComboWidth, kComboHeight);
    box->setEditable(false);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

QLabel* dialog_configurator::make_help_mark(QWidget* panel, const char* name, help_topic topic)
{
    auto* mark = new QLabel(panel);
    mark->setObjectName(name);
    mark->setFixedSize(kHelpMarkSize, kHelpMarkSize);
    mark->setCursor(Qt::PointingHandCursor);
    // hover_help_mark reads this text back and shows it itself when the pointer enters.
    mark->setToolTip(help_text(topic));
    help_marks_.append(mark);
    return mark;
}

// Must run after the setting rows. Its two help marks then land at the end of help_marks_, behind
// the nine that pair with row labels.
QHBoxLayout* dialog_configurator::build_check_boxes(QWidget* panel)
{
    auto* row = new QHBoxLayout();
    row->setObjectName("horizontalLayout_14");
    row->setSpacing(0);

    auto* slow_pc_panel = new QWidget(panel);
    slow_pc_panel->setObjectName("widget_for_check");
    // Half of the window's 700 pixels, so the second check box starts at the middle.
    slow_pc_panel->setFixedSize(350, kCheckBoxHeight);
    auto* slow_pc_row = new QHBoxLayout(slow_pc_panel);
    slow_pc_row->setObjectName("horizontalLayout_27");
    slow_pc_row->setContentsMargins(0, 0, 0, 0);
    slow_pc_row->setSpacing(0);
    slow_pc_row->addSpacing(24);
    slow_pc_ = new QCheckBox(tr("Slow PC/Mac Auto Detection"), slow_pc_panel);
    slow_pc_->setObjectName("check_box_param_slow_pc");
    slow_pc_->setFixedHeight(kCheckBoxHeight);
    slow_pc_->setFocusPolicy(Qt::NoFocus);
    slow_pc_row->addWidget(slow_pc_);
    slow_pc_row->addSpacing(10);
    slow_pc_row->addWidget(make_help_mark(slow_pc_panel, "label_question_slow_pc", help_topic::slow_pc));
    slow_pc_row->addStretch();
    row->addWidget(slow_pc_panel);

    show_on_start_ = new QCheckBox(tr("Show Configurator at Startup"), panel);
    show_on_start_->setObjectName("check_box_param_show_on_start");
    show_on_start_->setFixedHeight(kCheckBoxHeight);
    show_on_start_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(show_on_start_);
    row->addSpacing(10);
    row->addWidget(make_help_mark(panel, "label_question_show_on_start", help_topic::show_on_start));
    row->addStretch();
    return row;
}

// The margins and buttons take 70 + 250 + 250 + 70 = 640 of the 700 pixels, and the stretch
// between the buttons gets the remaining 60.
QHBoxLayout* dialog_configurator::build_buttons(QWidget* panel)
{
    auto* row = new QHBoxLayout();
    row->setObjectName("horizontalLayout");
    row->setSpacing(0);
    ok_ = new QPushButton(tr("OK"), panel);
    ok_->setObjectName("push_button_ok");
    ok_->setFixedSize(kButtonWidth, kButtonHeight);
    ok_->setFocusPolicy(Qt::StrongFocus);
    default_settings_ = new QPushButton(tr("DEFAULT SETTINGS"), panel);
    default_settings_->setObjectName("push_button_default_settings");
    default_settings_->setFixedSize(kButtonWidth, kButtonHeight);
    default_settings_->setFocusPolicy(Qt::NoFocus);
    // Push buttons in a QDialog are auto-default unless told otherwise. Turning that off keeps the
    // Enter key from starting a reset and leaves it to OK.
    default_settings_->setAutoDefault(false);
    row->addSpacing(70);
    row->addWidget(ok_);
    row->addStretch();
    row->addWidget(default_settings_);
    row->addSpacing(70);
    return row;
}

void dialog_configurator::init_appearance()
{
    title_icon_->setPixmap(QPixmap(":/icons/title_icon.png"));
    title_exit_->setPixmap(QPixmap(":/icons/title_exit.png"));
    for (QLabel* mark : help_marks_)
        mark->setPixmap(QPixmap(kHelpMarkPicture));

    const QFont button_font = dialog_font(kRobotoBold, 18, QFont::Bold, 1.0);
    ok_->setFont(button_font);
    default_settings_->setFont(button_font);
    title_text_->setFont(dialog_font(kRobotoBold, 16, QFont::Bold, 1.0));
    bitrate_hyphen_->setFont(dialog_font(kRobotoBold, 20, QFont::Normal, 1.0));

    const QFont label_font = dialog_font(kRobotoRegular, 14);
    for (QLabel* label : row_labels_)
        label->setFont(label_font);
    // Runs over the labels and not the marks: help_marks_ is the longer list, and its last two
    // entries, beside the check boxes, have no row label.
    for (int row = 0; row < row_labels_.size(); ++row)
        help_marks_[row]->setFont(label_font);

    const QFont value_font = dialog_font(kRobotoRegular, 16);
    auto* delegate = new QStyledItemDelegate(this);
    // The search covers all descendants, so a newly added combo box is styled without being listed
    // here, provided that build_widgets has already created it.
    for (QComboBox* box : findChildren<QComboBox*>()) {
        box->setFont(value_font);
        box->setItemDelegate(delegate);
    }
    slow_pc_->setFont(value_font);
    show_on_start_->setFont(value_font);
}

// The values offered must cover what read_configurator_values can return, defaults included. For a
// value without an item select_value leaves the box as it is, and the dialog would then take that
// other item for the user's choice.
void dialog_configurator::fill_value_lists()
{
    add_items(client_quality_, {{tr("Very low"), 1},
                                {tr("Low"), 2},
                                {tr("Medium"), 3},
                                {tr("High"), 4},
                                {tr("Very high"), 5},
                                {tr("Ultra"), 6}});
    add_items(video_profile_, {{"Baseline", 1}, {"Main", 2}, {"High", 3}});
    add_items(video_resolution_, {{tr("Auto"), 1}, {tr("720p"), 2}, {tr("1080p"), 3}});
    add_items(video_fps_, {{tr("Auto"), 1}, {tr("30 FPS"), 2}, {tr("60 FPS"), 3}});
    add_items(video_decoder_, {{tr("Auto"), 1}, {tr("Software"), 2}, {tr("Hardware"), 3}});
    // Both boxes get the same list, Auto and then 4 to 25, so a rate picked in one can be found in
    // the other. The two bitrate slots depend on this when they copy a rate across.
    for (QComboBox* box : {min_bitrate_, max_bitrate_}) {
        box->addItem(tr("Auto"), 0);
        for (int rate = kLowestBitrate; rate <= kHighestBitrate; ++rate)
            box->addItem(tr("%1 Mbit/s").arg(rate), rate);
    }
    slices_count_->addItem(tr("Auto"), -1);
    for (int slices = 1; slices <= kMostSlices; ++slices)
        slices_count_->addItem(QString::number(slices), slices);
    add_items(decode_incomplete_frames_, {{tr("Auto"), 0}, {tr("Enable"), 1}, {tr("Disable"), 2}});
    add_items(inputs_transport_, {{"UDP", 1}, {"TCP", 0}});
}

configurator_values dialog_configurator::shown_values() const
{
    // Starting from the loaded values carries vsync and additional_data along, as they have no
    // widget. Starting from the defaults would turn a stored 0 into 1 on the next save.
    configurator_values values = read_values_;
    values.slow_pc_box_checked = slow_pc_->isChecked();
    values.client_quality = static_cast<uint8_t>(combo_value(client_quality_));
    values.video_profile = static_cast<uint8_t>(combo_value(video_profile_));
    values.video_resolution = static_cast<uint8_t>(combo_value(video_resolution_));
    values.video_fps = static_cast<uint8_t>(combo_value(video_fps_));
    values.video_decoder = static_cast<uint8_t>(combo_value(video_decoder_));
    values.min_bitrate = static_cast<uint8_t>(combo_value(min_bitrate_));
    values.max_bitrate = static_cast<uint8_t>(combo_value(max_bitrate_));
    values.slices = static_cast<int8_t>(combo_value(slices_count_));
    values.decode_incomplete_frames = static_cast<uint8_t>(combo_value(decode_incomplete_frames_));
    values.inputs_use_udp = static_cast<uint8_t>(combo_value(inputs_transport_));
    values.show_on_start = show_on_start_->isChecked();
    return values;
}

void dialog_configurator::show_values(const configurator_values& values)
{
    slow_pc_->setChecked(values.slow_pc_box_checked);
    select_value(client_quality_, values.client_quality);
    select_value(video_profile_, values.video_profile);
    select_value(video_resolution_, values.video_resolution);
    select_value(video_fps_, values.video_fps);
    select_value(video_decoder_, values.video_decoder);
    // On a reset the bitrate slots are already connected and run here. Rates that do not cross
    // still come out right: replacing 4 and 6 by 20 and 22 first lifts the maximum to 20, and the
    // next line sets it to 22.
    select_value(min_bitrate_, values.min_bitrate);
    select_value(max_bitrate_, values.max_bitrate);
    select_value(slices_count_, values.slices);
    select_value(decode_incomplete_frames_, values.decode_incomplete_frames);
    select_value(inputs_transport_, values.inputs_use_udp);
    show_on_start_->setChecked(values.show_on_start);
}

bool dialog_configurator::has_changes() const
{
    // Compares with the loaded values, so an option changed and then set back counts as no change.
    // A minimum that was lowered during reading is part of the loaded values and does not count
    // either.
    return shown_values() != read_values_;
}

void dialog_configurator::write_settings(bool only_if_changed)
{
    const configurator_values values = shown_values();
    // OK passes true and leaves an untouched file alone. The exit mark passes false, having
    // already found a change and asked about it.
    if (only_if_changed && values == read_values_)
        return;
    if (no_launch_url_) {
        dialog_information notice(tr("The changes take effect after you restart\n Korvane client application!"), this);
        notice.exec();
    }
    // With no data folder the choices are simply dropped when the dialog closes.
    if (settings_path_)
        write_configurator_values(*settings_path_, values);
}

void dialog_configurator::accept()
{
    // Saving comes first because QDialog::accept ends the dialog: code waiting on exec can then
    // count on the write having been attempted.
    write_settings(true);
    QDialog::accept();
}

void dialog_configurator::slot_by_default()
{
    dialog_yes_no question(tr("Reset to default settings?"), this);
    // Fresh defaults go into the widgets only. The file stays as it is until OK is pressed or the
    // question on closing is answered with yes, so a reset can still be abandoned.
    if (question.exec() == QDialog::Accepted)
        show_values(configurator_values());
}

void dialog_configurator::slot_min_bitrate_changed(int index)
{
    const int min_bitrate = min_bitrate_->itemData(index).toInt();
    // The latest choice wins: with a maximum of 10, picking a minimum of 15 raises the maximum to
    // 15. With either box on Auto nothing is adjusted.
    if (bitrates_cross(min_bitrate, combo_value(max_bitrate_))) {
        // Keeps the other slot from running in response to this correction.
        const QSignalBlocker quiet(max_bitrate_);
        select_value(max_bitrate_, min_bitrate);
    }
}

void dialog_configurator::slot_max_bitrate_changed(int index)
{
    const int max_bitrate = max_bitrate_->itemData(index).toInt();
    // The mirror case: with a minimum of 15, picking a maximum of 10 lowers the minimum to 10.
    if (bitrates_cross(combo_value(min_bitrate_), max_bitrate)) {
        const QSignalBlocker quiet(min_bitrate_);
        select_value(min_bitrate_, max_bitrate);
    }
}

void dialog_configurator::close_by_mark()
{
    if (has_changes()) {
        dialog_yes_no question(tr("Save changes?"), this);
        if (question.exec() == QDialog::Accepted)
            write_settings(false);
    }
    // Reached whatever the answer was, so refusing to save discards the edits. For a visible
    // QDialog closing ends in reject, which emits finished and so also stores the window's
    // geometry.
    close();
}

bool dialog_configurator::drag_title(QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        // Global coordinates are used because local ones would shift along with the window being
        // dragged.
        drag_position_ = press->globalPos();
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        if (!(move->buttons() & Qt::LeftButton))
            return false;
        const QPoint displacement = move->globalPos() - drag_position_;
        // The position is renewed after each step, so a step adds only its own distance. A press
        // at (100, 100) and moves to (110, 105) and (112, 105) shift the window by (10, 5) and
        // then by (2, 0); measured from the press, the second move would add the first again.
        drag_position_ = move->globalPos();
        setGeometry(geometry().translated(displacement));
        return true;
    }
    return false;
}

// Swaps the picture and shows or hides the tip as the pointer enters and leaves. True tells Qt
// that the event is dealt with and must not reach the label; other events go on to it.
bool dialog_configurator::hover_help_mark(QLabel* mark, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        mark->setPixmap(QPixmap(kHelpMarkHoverPicture));
        QToolTip::showText(static_cast<QEnterEvent*>(event)->globalPos(), mark->toolTip());
        return true;
    case QEvent::Leave:
        mark->setPixmap(QPixmap(kHelpMarkPicture));
        QToolTip::hideText();
        return true;
    case QEvent::ToolTip:
        // Shown at once on entering; Qt's delayed tool tip would show it a second time.
        return true;
    default:
        return false;
    }
}

bool dialog_configurator::eventFilter(QObject* watched, QEvent* event)
{
    // The exit mark lies inside the title bar, so it is tested on its own and does not start a
    // drag. It acts on the press of the left button, without waiting for the release.
    if (watched == title_exit_) {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            close_by_mark();
            return true;
        }
        return false;
    }
    if (watched == widget_title_ || watched == title_icon_ || watched == title_text_)
        return drag_title(event);
    // Finds which mark the event belongs to, as all of them share this one filter. Objects that
    // match nothing here are left to the base class.
    for (QLabel* mark : help_marks_)
        if (watched == mark)
            return hover_help_mark(mark, event);
    return base_save_geometry_dialog::eventFilter(watched, event);
}
