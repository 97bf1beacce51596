/*
 * Keeps one heap-held QTranslator and fills it from a folder, falling back to English when the
 * requested language cannot be used.
 */
#include "translation.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>

namespace {

constexpr const char* kFallbackLanguage = "en";

std::unique_ptr<QTranslator>& translator_holder()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

bool names_a_path(const QString& language)
{
    return language.contains('/') || language.contains('\\');
}

}  // namespace

QTranslator& translator_instance()
{
    std::unique_ptr<QTranslator>& translator = translator_holder();
    if (!translator)
        translator = std::make_unique<QTranslator>();
    return *translator;
}

void release_translator()
{
    translator_holder().reset();
}

QString translations_folder()
{
    return QCoreApplication::applicationDirPath() + "/translations/";
}

bool load_translation(QTranslator& translator, const QString& language, const QString& folder)
{
    // A name with a separator, such as "../ru", skips the first load and goes straight to "en";
    // installation is attempted only after one of the loads succeeded.
    const bool loaded = (!names_a_path(language) && translator.load(language, folder)) ||
                        translator.load(kFallbackLanguage, folder);
    return loaded && QCoreApplication::installTranslator(&translator);
}
