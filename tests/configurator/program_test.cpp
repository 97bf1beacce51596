// korvane_configurator as a whole, on an X server of its own (Xvfb): started in Russian with a
// launch URL that holds blanks and quotes, it shows the styled dialog (kept as a screenshot),
// keeps a second start away, closes on Escape and starts the client (a stub beside it) with the
// launch URL in its environment and no argument; while it runs, its arguments show no
// credential. Skipped where Xvfb is not installed.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <memory>

namespace {

const QString kRussianTitle = QString::fromUtf8("НАСТРОЙКИ KORVANE");
const QString kEnglishTitle = "KORVANE CONFIGURATOR";
const QString kLaunchUrl = "korvane://play?token=SECRET abc def&game=\"Quoted Game\"&user='x y'&language=ru";
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
// The dialog drawn with its style sheet: mostly the white panel (700 x 622), and the blue OK
// button (250 x 56).
constexpr QRgb kPanelWhite = 0xFFFFFF;
constexpr QRgb kButtonBlue = 0x147DFB;
constexpr int kLeastPanelPixels = 700 * 622 / 2;
constexpr int kLeastButtonPixels = 250 * 56 / 2;

// The client stand-in: records its arguments and the launch URL handed in its environment as
// the JSON list [arguments, launch URL or null] in the file that the test names, and the launch
// URL's bytes in hexadecimal beside it in "<record>.hex".
constexpr const char* kStubClient =
    "#!/usr/bin/python3\n"
    "import json, os, sys\n"
    "path = os.environ['KR_STUB_RECORD']\n"
    "url = os.environb.get(b'KORVANE_LAUNCH_URL')\n"
    "with open(path + '.hex', 'w') as out:\n"
    "    out.write(url.hex() if url is not None else '')\n"
    "with open(path + '.part', 'w') as out:\n"
    "    json.dump([sys.argv[1:], os.environ.get('KORVANE_LAUNCH_URL')], out)\n"
    "os.rename(path + '.part', path)\n";

// What every local user can read of the process's arguments.
QByteArray readable_arguments(qint64 pid)
{
    QFile file(QString("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Xvfb's screen file (-fbdir) in the X window dump layout: a header of big-endian 32-bit
// fields, the colour map, then the pixels; 32 bits a pixel, least significant byte first.
QImage read_screen_dump(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray dump = file.readAll();
    auto field = [&dump](int index) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(dump.constData()) + 4 * index);
    };
    if (dump.size() < 100)
        return QImage();
    const quint32 header_size = field(0), width = field(4), height = field(5), byte_order = field(7);
    const quint32 bits_per_pixel = field(11), bytes_per_line = field(12), colours = field(19);
    const qint64 pixels = qint64(header_size) + qint64(colours) * 12;
    if (bits_per_pixel != 32 || byte_order != 0 || pixels + qint64(bytes_per_line) * height > dump.size())
        return QImage();
    return QImage(reinterpret_cast<const uchar*>(dump.constData()) + pixels, int(width), int(height),
                  int(bytes_per_line), QImage::Format_RGB32)
        .copy();
}

int count_pixels(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return count;
}

}  // namespace

class program_test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void russian_with_a_launch_url();
    void empty_launch_url_starts_no_client();
    void qt_options_among_the_arguments_are_not_obeyed();
    void launch_url_bytes_reach_the_client_unchanged();
    void a_launch_url_handed_in_the_environment_is_handed_on();

private:
    bool start_x_server();
    QProcessEnvironment environment(const QString& record, const QString& handed_launch_url = QString()) const;
    std::unique_ptr<QProcess> start_configurator(const QStringList& arguments, const QString& record,
                                                 const QString& handed_launch_url = QString()) const;
    int xdotool(const QStringList& arguments) const;
    bool wait_for_title(const QString& title = kRussianTitle) const;
    void press_escape_until_closed(QProcess& configurator, const QString& title = kRussianTitle) const;
    QJsonArray recorded_arguments(const QString& record) const;

    QTemporaryDir root_;
    QString program_;
    QString xdotool_;
    QString display_;
    QProcess x_server_;
};

void program_test::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed");
    xdotool_ = QStandardPaths::findExecutable("xdotool");
    QVERIFY2(!xdotool_.isEmpty(), "xdotool is missing (scripts/setup installs it)");
    QVERIFY(root_.isValid());

    // The program folder: the configurator, its translations and the client stand-in.
    const QString bin = root_.path() + "/bin";
    QVERIFY(QDir().mkpath(bin + "/translations"));
    program_ = bin + "/korvane_configurator";
    QVERIFY(QFile::copy(KR_CONFIGURATOR_PROGRAM, program_));
    QVERIFY(QFile::copy(QString(KR_CONFIGURATOR_TRANSLATIONS) + "/ru.qm", bin + "/translations/ru.qm"));
    QFile stub(bin + "/korvane");
    QVERIFY(stub.open(QIODevice::WriteOnly));
    stub.write(kStubClient);
    stub.close();
    QVERIFY(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(root_.path() + "/run"));
    QVERIFY(QFile::setPermissions(root_.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(root_.path() + "/fb"));

    QVERIFY(start_x_server());
}

// Xvfb picks a free display itself and writes its number once it accepts connections, so no
// other X server starting at the same moment can be taken for ours. It ends with this process,
// however this process ends.
bool program_test::start_x_server()
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    x_server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    x_server_.start("setpriv", {"--pdeathsig", "KILL", "--", xvfb, "-displayfd", "1", "-screen", "0",
                                QString("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight), "-fbdir",
                                root_.path() + "/fb", "-nolisten", "tcp", "-br"});
    if (!x_server_.waitForStarted(5000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (x_server_.state() == QProcess::Running && !x_server_.canReadLine() && waited.elapsed() < 20000)
        x_server_.waitForReadyRead(100);
    const QString number = QString::fromLatin1(x_server_.readLine()).trimmed();
    if (x_server_.state() != QProcess::Running || number.isEmpty())
        return false;
    display_ = ":" + number;
    return true;
}

void program_test::cleanupTestCase()
{
    if (x_server_.state() != QProcess::NotRunning) {
        x_server_.terminate();
        if (!x_server_.waitForFinished(5000)) {
            x_server_.kill();
            x_server_.waitForFinished(5000);
        }
    }
}

QProcessEnvironment program_test::environment(const QString& record, const QString& handed_launch_url) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("KORVANE_LAUNCH_URL");
    if (!handed_launch_url.isNull())
        environment.insert("KORVANE_LAUNCH_URL", handed_launch_url);
    environment.insert("DISPLAY", display_);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // A closed world: no OpenGL driver of the machine under the X server, no session bus of
    // whoever runs the tests (both also keep their libraries' own leaks out of the report).
    environment.insert("QT_XCB_GL_INTEGRATION", "none");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root_.path() + "/no-session-bus");
    environment.insert("XDG_CONFIG_HOME", root_.path() + "/config");
    environment.insert("XDG_RUNTIME_DIR", root_.path() + "/run");
    environment.insert("KR_STUB_RECORD", record);
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":fast_unwind_on_malloc=0");
    environment.insert("LSAN_OPTIONS", "suppressions=" KR_LSAN_SUPPRESSIONS);
    return environment;
}

std::unique_ptr<QProcess> program_test::start_configurator(const QStringList& arguments, const QString& record,
                                                          const QString& handed_launch_url) const
{
    auto configurator = std::make_unique<QProcess>();
    configurator->setProcessEnvironment(environment(record, handed_launch_url));
    configurator->setProcessChannelMode(QProcess::ForwardedChannels);
    configurator->start(program_, arguments);
    return configurator;
}

int program_test::xdotool(const QStringList& arguments) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display_);
    process.setProcessEnvironment(environment);
    process.start(xdotool_, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool program_test::wait_for_title(const QString& title) const
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        if (xdotool({"search", "--name", title}) == 0)
            return true;
        QTest::qWait(200);
    }
    return false;
}

void program_test::press_escape_until_closed(QProcess& configurator, const QString& title) const
{
    for (int attempt = 0; attempt < 5 && configurator.state() != QProcess::NotRunning; ++attempt) {
        xdotool({"search", "--name", title, "windowfocus", "key", "Escape"});
        configurator.waitForFinished(3000);
    }
    if (configurator.state() != QProcess::NotRunning) {
        configurator.kill();
        configurator.waitForFinished(5000);
        QFAIL("the configurator did not close on Escape");
    }
}

QJsonArray program_test::recorded_arguments(const QString& record) const
{
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(record) && waited.elapsed() < 10000)
        QTest::qWait(50);
    QFile recorded(record);
    if (!recorded.open(QIODevice::ReadOnly))
        return QJsonArray();
    return QJsonDocument::fromJson(recorded.readAll()).array();
}

void program_test::russian_with_a_launch_url()
{
    const QString record = root_.path() + "/restart.json";
    std::unique_ptr<QProcess> configurator = start_configurator({"ru", kLaunchUrl}, record);
    QVERIFY(configurator->waitForStarted(10000));
    QVERIFY2(wait_for_title(), "no window with the Russian title");

    // The dialog as drawn: the white panel and the blue OK button of the style sheet.
    QImage screen;
    QElapsedTimer waited;
    waited.start();
    do {
        QTest::qWait(200);
        screen = read_screen_dump(root_.path() + "/fb/Xvfb_screen0");
    } while ((screen.isNull() || count_pixels(screen, kPanelWhite) < kLeastPanelPixels ||
              count_pixels(screen, kButtonBlue) < kLeastButtonPixels) &&
             waited.elapsed() < 30000);
    QVERIFY(!screen.isNull());
    // Read as any local user could read it: the token's bytes are overwritten.
    const QByteArray readable = readable_arguments(configurator->processId());
    QVERIFY2(readable.contains("korvane://play?token="), readable.constData());
    QVERIFY2(!readable.contains("SECRET"), readable.constData());
    QVERIFY(QDir().mkpath(KR_SCREENSHOT_DIR));
    QVERIFY(screen.save(QString(KR_SCREENSHOT_DIR) + "/configurator_ru.png"));
    QVERIFY(count_pixels(screen, kPanelWhite) >= kLeastPanelPixels);
    QVERIFY(count_pixels(screen, kButtonBlue) >= kLeastButtonPixels);

    // A second start while the first runs ends at once with 0.
    QElapsedTimer second_run;
    second_run.start();
    std::unique_ptr<QProcess> second = start_configurator({"ru", kLaunchUrl}, root_.path() + "/second.json");
    QVERIFY(second->waitForFinished(15000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(second_run.elapsed() < 15000);
    QVERIFY(configurator->state() == QProcess::Running);

    press_escape_until_closed(*configurator);
    QCOMPARE(configurator->exitStatus(), QProcess::NormalExit);
    QCOMPARE(configurator->exitCode(), 0);

    const QJsonArray started = recorded_arguments(record);
    QCOMPARE(started.at(0).toArray(), QJsonArray());
    QCOMPARE(started.at(1).toString(), kLaunchUrl + "&restart-flag=1");
    QVERIFY(!QFile::exists(root_.path() + "/second.json"));
}

void program_test::empty_launch_url_starts_no_client()
{
    const QString record = root_.path() + "/no-restart.json";
    std::unique_ptr<QProcess> configurator = start_configurator({"ru", ""}, record);
    QVERIFY(configurator->waitForStarted(10000));
    QVERIFY2(wait_for_title(), "no window with the Russian title");
    press_escape_until_closed(*configurator);
    QCOMPARE(configurator->exitCode(), 0);
    QTest::qWait(1000);
    QVERIFY(!QFile::exists(record));
}

void program_test::qt_options_among_the_arguments_are_not_obeyed()
{
    // Were Qt to read "-platform offscreen" here, no window would reach the X server and the
    // client would get no restart with the URL "offscreen".
    const QString record = root_.path() + "/options.json";
    std::unique_ptr<QProcess> configurator = start_configurator({"-platform", "offscreen"}, record);
    QVERIFY(configurator->waitForStarted(10000));
    QVERIFY2(wait_for_title(kEnglishTitle), "no window with the English title");
    press_escape_until_closed(*configurator, kEnglishTitle);
    QCOMPARE(configurator->exitCode(), 0);
    QCOMPARE(recorded_arguments(record).at(1).toString(), QString("offscreen&restart-flag=1"));
}

void program_test::launch_url_bytes_reach_the_client_unchanged()
{
    // QProcess hands its arguments over as UTF-8, so a launcher passes the raw bytes.
    const QString record = root_.path() + "/bytes.json";
    const QByteArray url = "korvane://x?g=\xff\xfe";
    auto configurator = std::make_unique<QProcess>();
    configurator->setProcessEnvironment(environment(record));
    configurator->setProcessChannelMode(QProcess::ForwardedChannels);
    configurator->start("/usr/bin/python3",
                        {"-c", "import os, sys; os.execv(sys.argv[1], [sys.argv[1], b'en', bytes.fromhex(sys.argv[2])])",
                         program_, QString::fromLatin1(url.toHex())});
    QVERIFY(configurator->waitForStarted(10000));
    QVERIFY2(wait_for_title(kEnglishTitle), "no window with the English title");
    press_escape_until_closed(*configurator, kEnglishTitle);
    QCOMPARE(configurator->exitCode(), 0);
    QCOMPARE(recorded_arguments(record).at(0).toArray(), QJsonArray());
    QFile hex(record + ".hex");
    QVERIFY(hex.open(QIODevice::ReadOnly));
    QCOMPARE(QByteArray::fromHex(hex.readAll().trimmed()), url + "&restart-flag=1");
}

// The client starts the configurator with the launch URL in its environment, as nothing else
// it starts may see it; the configurator hands it on to the client the same way.
void program_test::a_launch_url_handed_in_the_environment_is_handed_on()
{
    const QString record = root_.path() + "/handed.json";
    std::unique_ptr<QProcess> configurator = start_configurator({"en"}, record, kLaunchUrl);
    QVERIFY(configurator->waitForStarted(10000));
    QVERIFY2(wait_for_title(kEnglishTitle), "no window with the English title");
    press_escape_until_closed(*configurator, kEnglishTitle);
    QCOMPARE(configurator->exitCode(), 0);
    const QJsonArray started = recorded_arguments(record);
    QCOMPARE(started.at(0).toArray(), QJsonArray());
    QCOMPARE(started.at(1).toString(), kLaunchUrl + "&restart-flag=1");
}

QTEST_GUILESS_MAIN(program_test)
#include "program_test.moc"
