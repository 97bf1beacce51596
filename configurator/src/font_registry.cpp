/*
 * Maps keys to the ids Qt returns for application fonts and builds QFont objects from them, so
 * add_font must have run for a key before dialog_font asks for it, or the default family is used
 * without a warning.
 */
#include "font_registry.h"

#include <QFontDatabase>
#include <QStringList>

#include <memory>

namespace {

std::unique_ptr<font_registry>& registry_holder()
{
    static std::unique_ptr<font_registry> registry;
    return registry;
}

}  // namespace

font_registry& font_registry::instance()
{
    std::unique_ptr<font_registry>& registry = registry_holder();
    if (!registry)
        registry.reset(new font_registry);
    return *registry;
}

void font_registry::release()
{
    // Qt keeps the loaded fonts; a later instance() starts with an empty map, so no key is found
    // there.
    registry_holder().reset();
}

bool font_registry::add_font(const QString& file_path, const QString& key)
{
    if (ids_.contains(key))
        return false;
    const int id = QFontDatabase::addApplicationFont(file_path);
    // Minus one is Qt's failure result; leaving it out of the map keeps the key free for another
    // try.
    if (id == -1)
        return false;
    ids_.insert(key, id);
    return true;
}

QFont font_registry::font(const QString& key) const
{
    const auto id = ids_.constFind(key);
    if (id == ids_.constEnd())
        return QFont();
    const QStringList families = QFontDatabase::applicationFontFamilies(*id);
    if (families.isEmpty())
        return QFont();
    return QFont(families.first());
}

QFont dialog_font(const QString& key, int pixel_size, int weight, qreal letter_spacing)
{
    QFont font = font_registry::instance().font(key);
    font.setWeight(weight);
    font.setPixelSize(pixel_size);
    if (letter_spacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letter_spacing);
    return font;
}
