// The settings dialog against files in a temporary user folder: what it shows for what the file
// holds, what it writes, the coupled bitrate boxes, the close mark, the reset, the title-bar
// drag, the help marks and the kept geometry.

#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <memory>
#include <optional>
#include <string>

#include "dialog_configurator.h"
#include "environment_system/ini_reader.h"
#include "font_registry.h"
#include "message_dialogs.h"
#include "modal_script.h"

namespace {

// The constructor's flag is true when there is no launch URL, so "with" is false. The value
// decides what follows a save of changes: without a launch URL the dialog shows kRestartNotice,
// with one it shows nothing.
constexpr bool kWithLaunchUrl = false;
constexpr bool kWithoutLaunchUrl = true;
const QString kRestartNotice = "The changes take effect after you restart\n Korvane client application!";

// The value a widget shows: a combo box's item value, a check box's state as 1 or 0.
int shown_value(const QDialog& dialog, const QString& widget_name)
{
    // A combo box with no current item has an invalid QVariant as its data, and toInt() turns that
    // into 0. A result of 0 therefore means either an item with the value 0 or an empty selection.
    if (const auto* box = dialog.findChild<QComboBox*>(widget_name))
        return box->currentData().toInt();
    if (const auto* check = dialog.findChild<QCheckBox*>(widget_name))
        return check->isChecked() ? 1 : 0;
    // QVERIFY returns without a value and so cannot be used in a function that returns int. qFatal
    // ends the process, which also means that no return is needed after it.
    qFatal("no widget %s", qPrintable(widget_name));
}

// Picks the item of the value as a user would (the box's signals fire).
void choose(const QDialog& dialog, const QString& box_name, int value)
{
    // QVERIFY by default leaves only the function it stands in. When it fails here the test is
    // recorded as failed, but the caller goes on with its next line.
    auto* box = dialog.findChild<QComboBox*>(box_name);
    QVERIFY(box != nullptr);
    // The search goes by item data, not by item text or position. It gives -1 for a value the box
    // does not offer, and setCurrentIndex(-1) would clear the selection instead of failing, hence
    // the check. Choosing the value that is already current changes no index and sends no change
    // signal.
    const int index = box->findData(value);
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
}

void click(const QDialog& dialog, const QString& button_name)
{
    // The click runs the connected slots before it returns. When a slot opens a modal dialog, this
    // call comes back only after that dialog is closed, so a modal_script has to exist before the
    // click. The button must exist too, as the pointer is used unchecked.
    dialog.findChild<QPushButton*>(button_name)->click();
}

void press_close_mark(const QDialog& dialog)
{
    QLabel* mark = dialog.findChild<QLabel*>("label_title_exit");
    // The mark is a label and has no click(), so it gets a mouse event. The press alone is sent,
    // without a release, and has to be enough to close the dialog. Callers show the dialog first.
    QTest::mousePress(mark, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
}

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same result in a comparison as an empty one. Tests
    // that expect no file therefore ask QFile::exists instead.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text the client's own reader finds for the key, when there is one.
std::optional<std::string> client_reads(const QString& path, const char* section, const char* key)
{
    // The file is parsed anew on each call, so the result reflects what is on disk now. Going
    // through this reader and not QSettings also checks that the dialog writes a format which the
    // reader understands.
    return kr_ini::read_ini_file(path.toStdString()).value(section, key);
}

void send_mouse(QWidget* widget, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons)
{
    // Qt names in button the one that caused the event, which for a move is none, while buttons
    // holds those still down. A drag move thus has NoButton and LeftButton, and a release has
    // LeftButton and NoButton.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // The local position is worked out anew for each event, because the widget travels with its
    // window during a drag. If the press was at local (3, 3) and the window has followed a move by
    // (30, 20), a pointer at offset (40, 25) is at local (13, 8).
    QMouseEvent event(type, widget->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// Qt Test runs init() and cleanup() around every test function, and around every data row where a
// function with the suffix _data supplies rows. Each row thus starts with an empty folder of its
// own, and no test can rely on files left by another.
class dialog_configurator_test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void shows_and_writes_back_what_it_read_data();
    void shows_and_writes_back_what_it_read();
    void no_file_and_no_change_writes_nothing();
    void unchanged_after_change_and_change_back();
    void writes_every_key_and_keeps_the_others();
    void bitrate_boxes_move_together_data();
    void bitrate_boxes_move_together();
    void close_mark_data();
    void close_mark();
    void default_settings_then_escape_keeps_the_file();
    void without_user_folder_nothing_is_written();
    void geometry_is_kept_between_runs();
    void title_drags_the_window_data();
    void title_drags_the_window();
    void help_marks_show_their_text_at_once();

private:
    // Valid only between init() and cleanup(), while home_ is set. The part up to "/config" must
    // stay equal to the XDG_CONFIG_HOME that init() sets, or the tests would look at a different
    // file than the dialog uses.
    QString settings_path() const { return home_->path() + "/config/Korvane/settings.ini"; }
    void write_settings_file(const QByteArray& text);

    // Held by pointer so that init() can replace it for each run. Destroying the QTemporaryDir
    // deletes the folder with everything in it.
    std::unique_ptr<QTemporaryDir> home_;
};

void dialog_configurator_test::initTestCase()
{
    // The fonts are registered once for the whole process, before the first test builds a dialog.
    font_registry::instance().add_font(":/fonts/Roboto-Regular.ttf", kRobotoRegular);
    font_registry::instance().add_font(":/fonts/Roboto-Bold.ttf", kRobotoBold);
}

void dialog_configurator_test::init()
{
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    // Set before any dialog is built, so that its settings and geometry land in the temporary
    // folder and not in those of the person running the tests. The "config" folder itself is not
    // created: some tests need it absent, and one puts a file in its place.
    qputenv("XDG_CONFIG_HOME", (home_->path() + "/config").toUtf8());
}

void dialog_configurator_test::cleanup()
{
    // The variable goes before the folder, so it does not name a deleted path. It is removed, not
    // set back to a value it had before the tests.
    qunsetenv("XDG_CONFIG_HOME");
    home_.reset();
}

void dialog_configurator_test::write_settings_file(const QByteArray& text)
{
    // mkpath also succeeds when the folder is already there.
    QVERIFY(QDir().mkpath(home_->path() + "/config/Korvane"));
    QFile file(settings_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The text is flushed when file goes out of scope at the end of this function, so a dialog
    // built after the call reads all of it.
    file.write(text);
}

void dialog_configurator_test::shows_and_writes_back_what_it_read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("widget");  // empty: a key without widget
    // Not looked at in rows with an empty widget name; the 0 there is only a filler.
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("key");     // "Section/KEY"
    QTest::addColumn<QString>("written");

    // A null array, not merely an empty one, marks the rows without a file. The test asks
    // isNull(), so an empty but non-null array would create an empty file.
    const QByteArray none;
    QTest::newRow("no file: slices") << none << "combo_box_param_video_slices_count" << -1
                                     << "Graphics/KR_VIDEO_SLICES" << "-1";
    QTest::newRow("no file: quality") << none << "combo_box_param_video_client_quality" << 6
                                      << "Graphics/KR_VIDEO_CLIENT_QUALITY" << "6";
    QTest::newRow("no file: profile") << none << "combo_box_param_video_profile" << 3
                                      << "Graphics/KR_VIDEO_SERVER_QUALITY" << "3";
    QTest::newRow("no file: vsync") << none << "" << 0 << "Graphics/KR_VIDEO_VSYNC" << "1";
    QTest::newRow("no file: additional data") << none << "" << 0 << "Graphics/KR_VIDEO_ADDITIONAL_DATA" << "1";
    // This check box shows the opposite of what the key holds: ticked is written as 0 and unticked
    // as 1. Without a file it is ticked and OK writes "0"; the rows with 5 and 256 expect it
    // unticked and "1".
    QTest::newRow("no file: slow PC") << none << "check_box_param_slow_pc" << 1
                                      << "Graphics/KR_VIDEO_SLOW_PC_AUTODETECT" << "0";
    QTest::newRow("no file: show on start") << none << "check_box_param_show_on_start" << 0
                                            << "Configurator/KR_CONFIGURATOR_SHOW_ON_START" << "0";
    QTest::newRow("no file: UDP") << none << "combo_box_param_inputs_transport" << 1 << "Inputs/KR_INPUTS_USE_UDP"
                                  << "1";

    // When both limits are set and cross, the minimum gives way on loading: 20 and 10 become 10
    // and 10. The blanks around the equals signs must be accepted as well.
    const QByteArray crossed = "[Graphics]\nKR_VIDEO_FORCE_BITRATE_MIN = 20\nKR_VIDEO_FORCE_BITRATE_MAX = 10\n";
    QTest::newRow("crossed bitrates: minimum") << crossed << "combo_box_param_video_min_bitrate" << 10
                                               << "Graphics/KR_VIDEO_FORCE_BITRATE_MIN" << "10";
    QTest::newRow("crossed bitrates: maximum") << crossed << "combo_box_param_video_max_bitrate" << 10
                                               << "Graphics/KR_VIDEO_FORCE_BITRATE_MAX" << "10";
    // A bitrate that the box does not offer becomes 0, which is Auto, and not the nearest item.
    // That holds for 3 and 26 in the minimum box, while 25 in the maximum box is kept.
    QTest::newRow("minimum 3") << QByteArray("[Graphics]\nKR_VIDEO_FORCE_BITRATE_MIN=3\n")
                               << "combo_box_param_video_min_bitrate" << 0 << "Graphics/KR_VIDEO_FORCE_BITRATE_MIN"
                               << "0";
    QTest::newRow("minimum 26") << QByteArray("[Graphics]\nKR_VIDEO_FORCE_BITRATE_MIN=26\n")
                                << "combo_box_param_video_min_bitrate" << 0 << "Graphics/KR_VIDEO_FORCE_BITRATE_MIN"
                                << "0";
    QTest::newRow("maximum 25") << QByteArray("[Graphics]\nKR_VIDEO_FORCE_BITRATE_MAX=25\n")
                                << "combo_box_param_video_max_bitrate" << 25 << "Graphics/KR_VIDEO_FORCE_BITRATE_MAX"
                                << "25";
    QTest::newRow("slices 0") << QByteArray("[Graphics]\nKR_VIDEO_SLICES=0\n") << "combo_box_param_video_slices_count"
                              << -1 << "Graphics/KR_VIDEO_SLICES" << "-1";
    QTest::newRow("slices -5") << QByteArray("[Graphics]\nKR_VIDEO_SLICES=-5\n")
                               << "combo_box_param_video_slices_count" << -1 << "Graphics/KR_VIDEO_SLICES" << "-1";
    QTest::newRow("slices 16") << QByteArray("[Graphics]\nKR_VIDEO_SLICES=16\n")
                               << "combo_box_param_video_slices_count" << 16 << "Graphics/KR_VIDEO_SLICES" << "16";
    QTest::newRow("vsync 0") << QByteArray("[Graphics]\nKR_VIDEO_VSYNC=0\n") << "" << 0 << "Graphics/KR_VIDEO_VSYNC"
                             << "0";
    // A number other than 0 counts as on and is written back as 1, so 7 does not survive a save.
    // The key has no widget, yet it is still normalised and written.
    QTest::newRow("vsync 7") << QByteArray("[Graphics]\nKR_VIDEO_VSYNC=7\n") << "" << 0 << "Graphics/KR_VIDEO_VSYNC"
                             << "1";
    QTest::newRow("additional data 0") << QByteArray("[Graphics]\nKR_VIDEO_ADDITIONAL_DATA=0\n") << "" << 0
                                       << "Graphics/KR_VIDEO_ADDITIONAL_DATA" << "0";
    QTest::newRow("slow PC 5") << QByteArray("[Graphics]\nKR_VIDEO_SLOW_PC_AUTODETECT=5\n") << "check_box_param_slow_pc"
                               << 0 << "Graphics/KR_VIDEO_SLOW_PC_AUTODETECT" << "1";
    // The low byte of 256 is 0, so a reader that narrowed the number to eight bits would take it
    // for off. The expected "1" shows that the whole number counts.
    QTest::newRow("slow PC 256") << QByteArray("[Graphics]\nKR_VIDEO_SLOW_PC_AUTODETECT=256\n")
                                 << "check_box_param_slow_pc" << 0 << "Graphics/KR_VIDEO_SLOW_PC_AUTODETECT" << "1";
    QTest::newRow("show on start 2") << QByteArray("[Configurator]\nKR_CONFIGURATOR_SHOW_ON_START=2\n")
                                     << "check_box_param_show_on_start" << 1
                                     << "Configurator/KR_CONFIGURATOR_SHOW_ON_START" << "1";
    QTest::newRow("quality 2") << QByteArray("[Graphics]\nKR_VIDEO_CLIENT_QUALITY=2\n")
                               << "combo_box_param_video_client_quality" << 2 << "Graphics/KR_VIDEO_CLIENT_QUALITY"
                               << "2";
    QTest::newRow("quality 7") << QByteArray("[Graphics]\nKR_VIDEO_CLIENT_QUALITY=7\n")
                               << "combo_box_param_video_client_quality" << 6 << "Graphics/KR_VIDEO_CLIENT_QUALITY"
                               << "6";
    // Text that is no number ends at the same fallback as the out-of-range 7 in the row before:
    // the default 6.
    QTest::newRow("quality not a number") << QByteArray("[Graphics]\nKR_VIDEO_CLIENT_QUALITY=high\n")
                                          << "combo_box_param_video_client_quality" << 6
                                          << "Graphics/KR_VIDEO_CLIENT_QUALITY" << "6";
    QTest::newRow("resolution -1") << QByteArray("[Graphics]\nKR_VIDEO_RESOLUTION=-1\n")
                                   << "combo_box_param_video_resolution" << 1 << "Graphics/KR_VIDEO_RESOLUTION"
                                   << "1";
    QTest::newRow("fps 3") << QByteArray("[Graphics]\nKR_VIDEO_FPS=3\n") << "combo_box_param_video_fps" << 3
                           << "Graphics/KR_VIDEO_FPS" << "3";
    QTest::newRow("incomplete frames 2") << QByteArray("[Graphics]\nKR_VIDEO_DECODE_INCOMPLETE_FRAMES=2\n")
                                         << "combo_box_param_video_decode_incomplete_frames" << 2
                                         << "Graphics/KR_VIDEO_DECODE_INCOMPLETE_FRAMES" << "2";
    // The fallback differs from key to key. Here 3 is just past the accepted 2 and gives 0,
    // whereas a bad resolution gives 1 and a bad quality gives 6.
    QTest::newRow("incomplete frames 3") << QByteArray("[Graphics]\nKR_VIDEO_DECODE_INCOMPLETE_FRAMES=3\n")
                                         << "combo_box_param_video_decode_incomplete_frames" << 0
                                         << "Graphics/KR_VIDEO_DECODE_INCOMPLETE_FRAMES" << "0";
    QTest::newRow("TCP") << QByteArray("[Inputs]\nKR_INPUTS_USE_UDP=0\n") << "combo_box_param_inputs_transport" << 0
                         << "Inputs/KR_INPUTS_USE_UDP" << "0";
    QTest::newRow("inputs 2") << QByteArray("[Inputs]\nKR_INPUTS_USE_UDP=2\n") << "combo_box_param_inputs_transport"
                              << 1 << "Inputs/KR_INPUTS_USE_UDP" << "1";
    // The section is part of the key. An fps value under [Inputs] is ignored, and the box shows
    // the default 1 instead of 3.
    QTest::newRow("key in the wrong section") << QByteArray("[Inputs]\nKR_VIDEO_FPS=3\n") << "combo_box_param_video_fps"
                                              << 1 << "Graphics/KR_VIDEO_FPS" << "1";
}

void dialog_configurator_test::shows_and_writes_back_what_it_read()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, widget);
    QFETCH(int, shown);
    QFETCH(QString, key);
    QFETCH(QString, written);

    if (!file.isNull())
        write_settings_file(file);
    // The dialog takes its values from the file while it is constructed, so the file has to be in
    // place before this line.
    dialog_configurator dialog(kWithLaunchUrl);
    if (!widget.isEmpty())
        QCOMPARE(shown_value(dialog, widget), shown);

    // A change elsewhere makes OK write all fourteen keys.
    choose(dialog, "combo_box_param_video_decoder", 3);
    // With an empty script, an unexpected modal is rejected and its message recorded. The click
    // then returns instead of blocking, and the check on messages() fails.
    modal_script no_modals;
    click(dialog, "push_button_ok");
    QVERIFY(no_modals.messages().isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    const QStringList path = key.split('/');
    // The pointers from constData() belong to temporaries that live until the end of this
    // statement. They must not be kept in variables; the std::string in the result is a copy of
    // its own.
    const std::optional<std::string> value =
        client_reads(settings_path(), path[0].toUtf8().constData(), path[1].toUtf8().constData());
    // Stops the test before the next line would dereference an empty optional.
    QVERIFY(value.has_value());
    QCOMPARE(QString::fromStdString(*value), written);
}

void dialog_configurator_test::no_file_and_no_change_writes_nothing()
{
    dialog_configurator dialog(kWithoutLaunchUrl);
    modal_script no_modals;
    click(dialog, "push_button_ok");
    QVERIFY(no_modals.messages().isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // OK without a change must not create a file holding the defaults. The dialog has no launch
    // URL here, so the missing notice also shows that the notice depends on a change.
    QVERIFY(!QFile::exists(settings_path()));
}

void dialog_configurator_test::unchanged_after_change_and_change_back()
{
    write_settings_file("[Graphics]\nKR_VIDEO_FPS=2\n");
    const QByteArray before = file_bytes(settings_path());
    {
        dialog_configurator dialog(kWithoutLaunchUrl);
        choose(dialog, "combo_box_param_video_fps", 3);
        QVERIFY(dialog.has_changes());
        choose(dialog, "combo_box_param_video_fps", 2);
        // Changes are measured against the loaded values, not by whether a box was touched: going
        // from 2 to 3 and back to 2 counts as no change.
        QVERIFY(!dialog.has_changes());
        modal_script no_modals;
        click(dialog, "push_button_ok");
        QVERIFY(no_modals.messages().isEmpty());
    }
    {
        // The second dialog repeats the check through the other exit. A check box is switched on
        // and off again, and the close mark must then neither ask about saving nor write.
        dialog_configurator dialog(kWithoutLaunchUrl);
        dialog.show();
        auto* check = dialog.findChild<QCheckBox*>("check_box_param_show_on_start");
        check->setChecked(true);
        check->setChecked(false);
        modal_script no_modals;
        press_close_mark(dialog);
        QVERIFY(no_modals.messages().isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    // The comparison is by bytes because the file holds a single key. A needless save would add
    // the other keys and show up here even though the fps value stayed the same.
    QCOMPARE(file_bytes(settings_path()), before);
}

void dialog_configurator_test::writes_every_key_and_keeps_the_others()
{
    write_settings_file("[Player]\nKR_PLAYER_DISABLE_NETTEST = 1\n");
    dialog_configurator dialog(kWithoutLaunchUrl);
    choose(dialog, "combo_box_param_video_resolution", 2);
    // The notice's button has the same object name as the dialog's own OK button. The script looks
    // only inside the active modal, so it presses the one in the notice.
    modal_script answer_notice({"push_button_ok"});
    click(dialog, "push_button_ok");
    QCOMPARE(answer_notice.messages(), QStringList{kRestartNotice});

    const kr_ini::IniFile file = kr_ini::read_ini_file(settings_path().toStdString());
    // Twelve, one and one make up the fourteen keys. An extra key in one of these sections fails
    // the test as much as a missing one, so a new setting needs its count changed here.
    QCOMPARE(file.sections.at("Graphics").size(), size_t(12));
    QCOMPARE(file.sections.at("Inputs").size(), size_t(1));
    QCOMPARE(file.sections.at("Configurator").size(), size_t(1));
    QCOMPARE(file.value("Graphics", "KR_VIDEO_RESOLUTION"), std::optional<std::string>("2"));
    QCOMPARE(file.value("Player", "KR_PLAYER_DISABLE_NETTEST"), std::optional<std::string>("1"));
}

void dialog_configurator_test::bitrate_boxes_move_together_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("changed_box");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("expected_minimum");
    QTest::addColumn<int>("expected_maximum");

    const QString min_box = "combo_box_param_video_min_bitrate";
    const QString max_box = "combo_box_param_video_max_bitrate";
    // The box the user changed wins and the other follows. With a minimum of 10, choosing 8 as
    // maximum lowers the minimum to 8 instead of refusing the 8.
    QTest::newRow("maximum below the minimum pulls it down") << 10 << 0 << max_box << 8 << 8 << 8;
    QTest::newRow("minimum above the maximum pushes it up") << 0 << 20 << min_box << 25 << 25 << 25;
    // Auto is stored as 0 but is not treated as the number 0. A minimum of 25 over a maximum of 0
    // is no crossing, so the maximum stays on Auto.
    QTest::newRow("maximum Auto stays") << 10 << 0 << min_box << 25 << 25 << 0;
    QTest::newRow("minimum Auto stays") << 0 << 10 << max_box << 4 << 0 << 4;
    QTest::newRow("a range that does not cross") << 5 << 20 << min_box << 10 << 10 << 20;
    QTest::newRow("maximum to Auto") << 5 << 20 << max_box << 0 << 5 << 0;
}

void dialog_configurator_test::bitrate_boxes_move_together()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, changed_box);
    QFETCH(int, chosen);
    QFETCH(int, expected_minimum);
    QFETCH(int, expected_maximum);

    // No row starts with crossed limits, so loading changes nothing and the result comes from the
    // one choice below.
    write_settings_file(QString("[Graphics]\nKR_VIDEO_FORCE_BITRATE_MIN=%1\nKR_VIDEO_FORCE_BITRATE_MAX=%2\n")
                            .arg(minimum)
                            .arg(maximum)
                            .toUtf8());
    dialog_configurator dialog(kWithLaunchUrl);
    choose(dialog, changed_box, chosen);
    QCOMPARE(shown_value(dialog, "combo_box_param_video_min_bitrate"), expected_minimum);
    QCOMPARE(shown_value(dialog, "combo_box_param_video_max_bitrate"), expected_maximum);
}

void dialog_configurator_test::close_mark_data()
{
    QTest::addColumn<bool>("no_launch_url");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("written_fps");  // empty: not written

    QTest::newRow("YES with a launch URL") << kWithLaunchUrl << "push_button_yes" << QStringList{"Save changes?"}
                                           << "3";
    QTest::newRow("YES without a launch URL: the notice follows")
        << kWithoutLaunchUrl << "push_button_yes" << QStringList{"Save changes?", kRestartNotice} << "3";
    QTest::newRow("NO") << kWithoutLaunchUrl << "push_button_no" << QStringList{"Save changes?"} << "";
}

void dialog_configurator_test::close_mark()
{
    QFETCH(bool, no_launch_url);
    QFETCH(QString, answer);
    QFETCH(QStringList, messages);
    QFETCH(QString, written_fps);

    dialog_configurator dialog(no_launch_url);
    dialog.show();
    choose(dialog, "combo_box_param_video_fps", 3);
    // The second button is used only when the restart notice appears. In the rows where the
    // question is the only modal it stays in the script and has no effect.
    modal_script script({answer, "push_button_ok"});
    press_close_mark(dialog);
    QCOMPARE(script.messages(), messages);
    // The close mark ends with Rejected even when YES has saved the changes, so the result alone
    // does not tell whether the file was written.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    if (written_fps.isEmpty()) {
        QVERIFY(!QFile::exists(settings_path()));
    } else {
        QCOMPARE(client_reads(settings_path(), "Graphics", "KR_VIDEO_FPS"),
                 std::optional<std::string>(written_fps.toStdString()));
    }
}

void dialog_configurator_test::default_settings_then_escape_keeps_the_file()
{
    write_settings_file("[Graphics]\nKR_VIDEO_CLIENT_QUALITY=2\nKR_VIDEO_SLICES=4\n[Inputs]\nKR_INPUTS_USE_UDP=0\n");
    const QByteArray before = file_bytes(settings_path());
    dialog_configurator dialog(kWithLaunchUrl);
    dialog.show();
    {
        // Answering NO must leave the boxes as loaded, so the quality is still 2 and not the
        // default 6.
        modal_script answer_no({"push_button_no"});
        click(dialog, "push_button_default_settings");
        QCOMPARE(answer_no.messages(), QStringList{"Reset to default settings?"});
        QCOMPARE(shown_value(dialog, "combo_box_param_video_client_quality"), 2);
    }
    {
        modal_script answer_yes({"push_button_yes"});
        click(dialog, "push_button_default_settings");
        QCOMPARE(answer_yes.messages().size(), 1);
    }
    // The reset values are those that the rows without a file expect: quality 6, slices -1 and UDP
    // 1.
    QCOMPARE(shown_value(dialog, "combo_box_param_video_client_quality"), 6);
    QCOMPARE(shown_value(dialog, "combo_box_param_video_slices_count"), -1);
    QCOMPARE(shown_value(dialog, "combo_box_param_inputs_transport"), 1);
    QVERIFY(dialog.isVisible());
    // The reset changes only the boxes. The dialog stays open and the file keeps its old values.
    QCOMPARE(file_bytes(settings_path()), before);

    // Escape drops the pending reset without a question. No modal_script is alive at this point,
    // so a question opened here would find nobody to answer it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(file_bytes(settings_path()), before);
}

void dialog_configurator_test::without_user_folder_nothing_is_written()
{
    // A file where the configuration folder should be: the user has no usable data folder.
    QFile blocker(home_->path() + "/config");
    // Opening for writing creates the empty file. With a file named "config" in the way, no folder
    // can be made below that path.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    dialog_configurator dialog(kWithLaunchUrl);
    dialog.show();
    choose(dialog, "combo_box_param_video_fps", 3);
    modal_script no_modals;
    click(dialog, "push_button_ok");
    QVERIFY(no_modals.messages().isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // If the missing folder were taken as an empty string, joining it with "/Korvane/..." would
    // give a path at the root of the file system. These two checks rule that out for the settings
    // and the geometry.
    QVERIFY(!QFile::exists("/Korvane/settings.ini"));
    QVERIFY(!QFile::exists("/Korvane/Configurator/DialogSettings/dialog_configurator"));
    QCOMPARE(QFileInfo(blocker.fileName()).size(), 0);
}

void dialog_configurator_test::geometry_is_kept_between_runs()
{
    const QString geometry_file = home_->path() + "/config/Korvane/Configurator/DialogSettings/dialog_configurator";
    const QPoint place(123, 77);
    {
        dialog_configurator dialog(kWithLaunchUrl);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Showing the dialog must not write the geometry yet; the file is expected only after the
        // dialog has been moved and closed.
        QVERIFY(!QFile::exists(geometry_file));
        dialog.move(place);
        QTest::keyClick(&dialog, Qt::Key_Escape);
    }
    QSettings saved(geometry_file, QSettings::IniFormat);
    QVERIFY(!saved.value("dialog/dialog_geometry").toByteArray().isEmpty());

    dialog_configurator dialog(kWithLaunchUrl);
    dialog.show();
    // The window system may apply a position with a delay, so the check is repeated for up to five
    // seconds instead of made once.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.pos(), place, 5000);

    // The message dialogs keep nothing.
    dialog_yes_no question("?", &dialog);
    question.show();
    QTest::keyClick(&question, Qt::Key_Escape);
    QCOMPARE(question.result(), 0);
    dialog_information notice("!", &dialog);
    notice.show();
    click(notice, "push_button_ok");
    QCOMPARE(notice.result(), 1);
    QTest::qWait(20);  // both had their first pass of the event loop
    const QStringList kept = QDir(QFileInfo(geometry_file).path()).entryList(QDir::Files);
    // The dialogs are expected to store geometry in this folder under their own names, so a
    // message dialog that saved its own would add a second entry to the list.
    QCOMPARE(kept, QStringList{"dialog_configurator"});
}

void dialog_configurator_test::title_drags_the_window_data()
{
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<bool>("moves");

    QTest::newRow("title text") << "label_title_text" << true;
    QTest::newRow("title icon") << "label_title_icon_korvane" << true;
    QTest::newRow("title bar") << "widget_title" << true;
    QTest::newRow("row label") << "label_param_video_fps" << false;
}

void dialog_configurator_test::title_drags_the_window()
{
    QFETCH(QString, pressed);
    QFETCH(bool, moves);

    dialog_configurator dialog(kWithLaunchUrl);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.move(100, 100);
    auto* widget = dialog.findChild<QWidget*>(pressed);
    QVERIFY(widget != nullptr);
    // Taken after the move to (100, 100), since the offsets of the drag are global positions
    // counted from this point.
    const QPoint start = widget->mapToGlobal(QPoint(3, 3));
    const QPoint before = dialog.pos();
    send_mouse(widget, QEvent::MouseButtonPress, start, Qt::LeftButton);
    send_mouse(widget, QEvent::MouseMove, start + QPoint(30, 20), Qt::LeftButton);
    // Both moves are measured from the press, not from each other. The window must end at an
    // offset of (40, 25); adding the two moves up would put it at (70, 45).
    send_mouse(widget, QEvent::MouseMove, start + QPoint(40, 25), Qt::LeftButton);
    send_mouse(widget, QEvent::MouseButtonRelease, start + QPoint(40, 25), Qt::NoButton);
    QCOMPARE(dialog.pos(), moves ? before + QPoint(40, 25) : before);
}

void dialog_configurator_test::help_marks_show_their_text_at_once()
{
    dialog_configurator dialog(kWithLaunchUrl);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage normal = QPixmap(":/icons/warning_small_no_focus.png").toImage();
    const QImage hovered = QPixmap(":/icons/warning_small_focus.png").toImage();
    // Two icons that failed to load would both be null images and compare equal. This line stops
    // the test then, as the comparisons below would prove nothing.
    QVERIFY(normal != hovered);

    const QStringList marks = {
        "label_question_video_client_quality", "label_question_video_profile",
        "label_question_video_resolution", "label_question_video_fps",
        "label_question_video_decoder", "label_question_video_bitrate_range",
        "label_question_video_slices_count", "label_question_video_decode_incomplete_frames",
        "label_question_inputs_transport", "label_question_slow_pc",
        "label_question_show_on_start"};
    QSet<QString> texts;
    for (const QString& name : marks) {
        auto* mark = dialog.findChild<QLabel*>(name);
        QVERIFY2(mark != nullptr, qPrintable(name));
        QCOMPARE(mark->pixmap(Qt::ReturnByValue).toImage(), normal);
        QVERIFY(mark->toolTip().startsWith("<html><head/><body><p>"));
        texts.insert(mark->toolTip());

        const QPoint inside = mark->mapToGlobal(QPoint(9, 9));
        QEnterEvent enter(QPointF(9, 9), QPointF(inside), QPointF(inside));
        // The event goes straight to the label, without moving the real pointer. The tool tip has
        // to be visible as soon as this call returns, with no hover delay in between.
        QApplication::sendEvent(mark, &enter);
        QCOMPARE(mark->pixmap(Qt::ReturnByValue).toImage(), hovered);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), mark->toolTip());

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(mark, &leave);
        QCOMPARE(mark->pixmap(Qt::ReturnByValue).toImage(), normal);
        // Hiding may take a moment, so it is waited for. The tip must be gone before the next
        // step, or the check after the delayed event could see the old one.
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 5000);
        // Qt's own delayed tool tip never follows.
        QHelpEvent delayed(QEvent::ToolTip, QPoint(9, 9), inside);
        QApplication::sendEvent(mark, &delayed);
        QVERIFY(!QToolTip::isVisible());
    }
    // A set keeps equal texts once. The sizes match only when every mark has a text of its own, so
    // a help text copied to a second mark fails here.
    QCOMPARE(texts.size(), marks.size());
    const QString quality = dialog.findChild<QLabel*>("label_question_video_client_quality")->toolTip();
    QVERIFY(quality.contains("<span style=\" font-weight:600;\">Ultra</span> client video processing quality"));
    QVERIFY(quality.contains("font-size:14px"));
    QVERIFY(dialog.findChild<QLabel*>("label_question_video_bitrate_range")
                ->toolTip()
                .contains("<span style=\" text-decoration: underline;\">Example</span>:"));
}

// Creates the QApplication that widgets need before it runs the tests.
QTEST_MAIN(dialog_configurator_test)
#include "dialog_configurator_test.moc"
