#pragma once
// The application fonts the dialogs use, registered once by key. Process-wide, GUI thread.

#include <QFont>
#include <QMap>
#include <QString>

class font_registry {
public:
    // Created on first use; release deletes it (end of the program).
    static font_registry& instance();
    static void release();

    // Adds the font file to Qt's application fonts under the key. False, changing nothing, when
    // the key is taken or Qt refuses the file.
    bool add_font(const QString& file_path, const QString& key);
    // The first family of the font registered under the key, at default size and weight; a
    // default QFont when the key is unknown or the font has no family.
    QFont font(const QString& key) const;

private:
    font_registry() = default;
    QMap<QString, int> ids_;
};

// The registered font of the key with the dialogs' settings: pixel size, weight (QFont::Weight)
// and absolute letter spacing in pixels.
QFont dialog_font(const QString& key, int pixel_size, int weight = QFont::Normal, qreal letter_spacing = 0);

// The keys the program registers.
constexpr const char* kRobotoBold = "Roboto-Bold";
constexpr const char* kRobotoRegular = "Roboto-Regular";
