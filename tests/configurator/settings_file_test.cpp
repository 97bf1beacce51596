// "settings.ini" as the configurator writes it, read by the client's own settings store and
// reader: the configurator's values come back the same, and every other key of the file keeps
// its text byte for byte.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

#include "configurator_values.h"
#include "environment_system/environment_system.h"
#include "environment_system/ini_reader.h"

// Passes configurator values through a settings file in a temporary folder and checks them from
// both sides: environment_system loads the file, and read_configurator_values() turns it back into
// the struct. The first test does this for whole sets of values, one per data row. The second
// starts from handwritten text, changes one value and compares the parsed file before and after.
// Registering the struct as a metatype lets it be a QTest column.
Q_DECLARE_METATYPE(configurator_values)

namespace {

// Fields are set by hand on top of the defaults. A field added to the struct keeps its default
// here until it is set too, and a writer that drops it would go unnoticed.
configurator_values changed_everywhere()
{
    configurator_values values;
    values.slow_pc_box_checked = false;
    values.client_quality = 2;
    values.video_profile = 1;
    values.video_resolution = 3;
    values.video_fps = 2;
    values.video_decoder = 3;
    values.min_bitrate = 5;
    values.max_bitrate = 10;
    values.slices = 16;
    values.decode_incomplete_frames = 2;
    values.inputs_use_udp = 0;
    values.show_on_start = true;
    values.vsync = 0;
    values.additional_data = 0;
    return values;
}

}  // namespace

class settings_file_test : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void client_reads_what_the_configurator_wrote_data();
    void client_reads_what_the_configurator_wrote();
    void other_keys_keep_their_text();

private:
    // init() does not create the Korvane folder: the first test leaves that to
    // write_configurator_values(), the second makes it itself.
    QString path() const { return temp_->path() + "/Korvane/settings.ini"; }
    // Null outside init() and cleanup(), so path() is valid between them.
    std::unique_ptr<QTemporaryDir> temp_;
};

void settings_file_test::init()
{
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(temp_->isValid());
}

void settings_file_test::cleanup()
{
    // The environment is one instance for the process; destroying it makes the next row load its
    // own file instead of meeting the previous row's values.
    environment_system::destroy_instance();
    temp_.reset();
}

void settings_file_test::client_reads_what_the_configurator_wrote_data()
{
    QTest::addColumn<configurator_values>("values");
    QTest::newRow("defaults") << configurator_values();
    QTest::newRow("every value changed") << changed_everywhere();
    // Raises or changes five fields and keeps the rest, such as video_fps = 2. Equal bitrate
    // bounds of 25 and the negative slices value of -1 must come through the text unchanged.
    configurator_values top = changed_everywhere();
    top.client_quality = 6;
    top.min_bitrate = 25;
    top.max_bitrate = 25;
    top.slices = -1;
    top.decode_incomplete_frames = 1;
    QTest::newRow("upper ends") << top;
}

void settings_file_test::client_reads_what_the_configurator_wrote()
{
    QFETCH(configurator_values, values);
    write_configurator_values(path(), values);
    QVERIFY(environment_system::instance()->load_environment(path().toStdString()));

    // Pairs each key with the number the client should load. The first is inverted:
    // slow_pc_box_checked = false, as in changed_everywhere(), must load as 1. A new field needs a
    // row here as well.
    const struct {
        environment_id id;
        int expected;
    } keys[] = {
        {KR_ENV_VIDEO_SLOW_PC_AUTODETECT, values.slow_pc_box_checked ? 0 : 1},
        {KR_ENV_VIDEO_CLIENT_QUALITY, values.client_quality},
        {KR_ENV_VIDEO_SERVER_QUALITY, values.video_profile},
        {KR_ENV_VIDEO_RESOLUTION, values.video_resolution},
        {KR_ENV_VIDEO_FPS, values.video_fps},
        {KR_ENV_VIDEO_DECODER, values.video_decoder},
        {KR_ENV_VIDEO_FORCE_BITRATE_MIN, values.min_bitrate},
        {KR_ENV_VIDEO_FORCE_BITRATE_MAX, values.max_bitrate},
        {KR_ENV_VIDEO_SLICES, values.slices},
        {KR_ENV_VIDEO_DECODE_INCOMPLETE_FRAMES, values.decode_incomplete_frames},
        {KR_ENV_VIDEO_VSYNC, values.vsync},
        {KR_ENV_VIDEO_ADDITIONAL_DATA, values.additional_data},
        {KR_ENV_INPUTS_USE_UDP, values.inputs_use_udp},
        {KR_ENV_CONFIGURATOR_SHOW_ON_START, values.show_on_start ? 1 : 0},
    };
    for (const auto& key : keys)
        QCOMPARE(environment_system::get_loaded_int(key.id), key.expected);

    // Reading back must undo the same mapping, inversion included. Alone it would miss a mistake
    // shared by writer and reader, which the key table above catches.
    QVERIFY(read_configurator_values(path()) == values);
}

void settings_file_test::other_keys_keep_their_text()
{
    // Texts that an INI writer likes to quote, escape or cut: "=" at the end of Base64, ";"
    // and "," inside a value, quotes, backslashes, non-ASCII letters, and names with "/" or "%".
    const QByteArray original =
        "; the deployment's own settings\n"
        "top level = kept\n"
        "[Security]\n"
        "KR_SECURITY_MANAGER_RSA_MODULUS = 3q2+7w==\n"
        "KR_SECURITY_PASSWORD_SALT = a;b,c\"d\\e\n"
        "[Service]\n"
        "KR_SERVICE_SITE_URL = https://korvane.example/?a=b&c=d\n"
        "KR_SERVICE_API_HOST = \"quoted.example\"\n"
        "NAME = \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 with  two  blanks\n"
        "[Odd/Section]\n"
        "key/with%slash = 1\n"
        "[Graphics]\n"
        "KR_VIDEO_FPS = 3\n"
        "KR_VIDEO_RCVBUF_LENGTH = 4096\n";
    // QFile does not create missing folders when it opens a file for writing.
    QVERIFY(QDir().mkpath(QFileInfo(path()).path()));
    {
        // The block closes the file, so the buffered text is on disk before it is read by path.
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    const kr_ini::IniFile before = kr_ini::read_ini_file(path().toStdString());

    // Read before writing, because the write takes the whole struct: the file's KR_VIDEO_FPS = 3
    // must be in it, or the struct's default would be written instead.
    configurator_values values = read_configurator_values(path());
    QCOMPARE(int(values.video_fps), 3);
    values.video_decoder = 2;
    write_configurator_values(path(), values);

    const kr_ini::IniFile after = kr_ini::read_ini_file(path().toStdString());
    QVERIFY(after.top_level == before.top_level);
    // Graphics is left out because the write changes it; its keys are checked one by one below.
    for (const char* section : {"Security", "Service", "Odd/Section"})
        QVERIFY2(after.sections.at(section) == before.sections.at(section), section);
    // Three cases in one section: a key outside the struct stays, a value that was read is written
    // back, and the decoder key, absent from the original text, appears with 2.
    QCOMPARE(after.value("Graphics", "KR_VIDEO_RCVBUF_LENGTH"), std::optional<std::string>("4096"));
    QCOMPARE(after.value("Graphics", "KR_VIDEO_FPS"), std::optional<std::string>("3"));
    QCOMPARE(after.value("Graphics", "KR_VIDEO_DECODER"), std::optional<std::string>("2"));

    // The client's store must agree with the parser: the trailing "==" belongs to the value, ";"
    // starts no comment inside it, and the quote and backslash are plain characters.
    QVERIFY(environment_system::instance()->load_environment(path().toStdString()));
    QCOMPARE(environment_system::get_loaded_string(KR_ENV_SECURITY_MANAGER_RSA_MODULUS), std::string("3q2+7w=="));
    QCOMPARE(environment_system::get_loaded_string(KR_ENV_SECURITY_PASSWORD_SALT), std::string("a;b,c\"d\\e"));
}

// A core application is enough, as nothing here uses fonts or windows.
QTEST_GUILESS_MAIN(settings_file_test)
#include "settings_file_test.moc"
