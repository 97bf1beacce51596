#pragma once
// The program's translation. GUI thread.

#include <QString>

class QTranslator;

// The one translator of the program, created on first use; release_translator deletes it
// (end of the program, after it was removed from the application).
QTranslator& translator_instance();
void release_translator();

// The folder "translations" beside the program.
QString translations_folder();

// Loads the translation of the language ("ru", "ru_RU", ...) from the folder with QTranslator's
// lookup (the name, then the name cut at its last "_" or "."), else "en" the same way, and
// installs it in the application. A language naming a path is not looked up (it comes from the
// command line and must not pick a file outside the folder). False, installing nothing, when
// neither loads.
bool load_translation(QTranslator& translator, const QString& language,
                      const QString& folder = translations_folder());
