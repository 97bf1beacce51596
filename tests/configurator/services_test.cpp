// The configurator's process-wide services: the font registry, the translation lookup and the
// client restart's argument.

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include "client_restart.h"
#include "font_registry.h"
#include "translation.h"

namespace {

// Runs the checks in one GUI application object, which QTEST_MAIN creates because QFont needs one.
// The font registry is a single shared instance that tests fill and cleanup() empties again.
// Translation rows copy the real Russian file under the row's names into a temporary folder, then
// look up one button text before, during and after a translator's life. The restart cases share no
// state and compare returned optionals directly.
const QString kRussianTranslation = QString(KR_CONFIGURATOR_TRANSLATIONS) + "/ru.qm";

// With no translator installed, translate() returns the source text, which serves as the baseline.
QString translated_default_button()
{
    return QCoreApplication::translate("dialog_configurator", "DEFAULT SETTINGS");
}

}  // namespace

class services_test : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test and data row, even a failed one, so no font reaches the
    // next run.
    void cleanup() { font_registry::release(); }

    void font_registry_keeps_the_first_registration();
    void translation_lookup_data();
    void translation_lookup();
    void restart_launch_url_keeps_the_launch_urls_bytes();
};

void services_test::font_registry_keeps_the_first_registration()
{
    font_registry& registry = font_registry::instance();
    // Must come before the first add_font(): an unknown name gives a default QFont.
    QCOMPARE(registry.font("Roboto-Bold"), QFont());
    QVERIFY(registry.add_font(":/fonts/Roboto-Bold.ttf", "Roboto-Bold"));
    const QFont bold = registry.font("Roboto-Bold");
    QCOMPARE(bold.family(), QString("Roboto"));
    // The name is taken, so a different file is refused and the first font stays.
    QVERIFY(!registry.add_font(":/fonts/Roboto-Regular.ttf", "Roboto-Bold"));
    QCOMPARE(registry.font("Roboto-Bold"), bold);
    QVERIFY(!registry.add_font(":/no/such/font.ttf", "Missing"));
    QCOMPARE(registry.font("Missing"), QFont());

    // Absolute spacing makes 1.0 one extra pixel, where percentage spacing would read it as 1%.
    const QFont styled = dialog_font("Roboto-Bold", 18, QFont::Bold, 1.0);
    QCOMPARE(styled.family(), QString("Roboto"));
    QCOMPARE(styled.pixelSize(), 18);
    QCOMPARE(styled.weight(), int(QFont::Bold));
    QCOMPARE(styled.letterSpacingType(), QFont::AbsoluteSpacing);
    QCOMPARE(styled.letterSpacing(), 1.0);
}

void services_test::translation_lookup_data()
{
    QTest::addColumn<QStringList>("files");  // the Russian translation under these names in the folder
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("installed");

    QTest::newRow("ru") << QStringList{"ru.qm"} << "ru" << true;
    QTest::newRow("ru_RU finds ru") << QStringList{"ru.qm"} << "ru_RU" << true;
    // The en.qm here holds Russian text, so a successful fallback is visible in the button.
    QTest::newRow("de falls back to en") << QStringList{"en.qm"} << "de" << true;
    QTest::newRow("de with no translation") << QStringList{} << "de" << false;
    QTest::newRow("empty language") << QStringList{"en.qm"} << "" << true;
    // "@" becomes the temporary folder in the test body, so this absolute path names an existing
    // file.
    QTest::newRow("a path outside the folder is not followed") << QStringList{"outside/ru.qm"} << "@/outside/ru"
                                                               << false;
    // Resolves back to the existing ru.qm, so false means a refused name and not a missing file.
    QTest::newRow("a relative path is not followed") << QStringList{"ru.qm"} << "../translations/ru" << false;
}

void services_test::translation_lookup()
{
    QFETCH(QStringList, files);
    QFETCH(QString, language);
    QFETCH(bool, installed);

    QTemporaryDir temp;
    const QString folder = temp.path() + "/translations";
    QVERIFY(QDir().mkpath(folder + "/outside"));
    for (const QString& name : files)
        QVERIFY(QFile::copy(kRussianTranslation, folder + "/" + name));
    language.replace("@", folder);

    const QString english = translated_default_button();
    {
        // Its destructor removes it from the application, which brings the source text back after
        // the block.
        QTranslator translator;
        QCOMPARE(load_translation(translator, language, folder), installed);
        QCOMPARE(translated_default_button(), installed ? QString::fromUtf8("ПО УМОЛЧАНИЮ") : english);
    }
    QCOMPARE(translated_default_button(), english);
}

void services_test::restart_launch_url_keeps_the_launch_urls_bytes()
{
    const struct {
        std::string url;
        std::optional<std::string> argument;
    } cases[] = {
        {"korvane://play?token=abc", std::string("korvane://play?token=abc&restart-flag=1")},
        {"korvane://play", std::string("korvane://play&restart-flag=1")},
        // Bytes that are no UTF-8 reach the client as they came.
        {"korvane://x?g=\xff\xfe\xc3", std::string("korvane://x?g=\xff\xfe\xc3&restart-flag=1")},
        // The client would read it as one of its options.
        {"--token=x", std::nullopt},
        {"-h", std::nullopt},
    };
    // Compared as std::string, because a QString would replace the invalid bytes.
    for (const auto& test : cases)
        QVERIFY2(restart_launch_url(test.url) == test.argument, test.url.c_str());
}

QTEST_MAIN(services_test)
#include "services_test.moc"
