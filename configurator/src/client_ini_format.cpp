/*
 * Reads and writes the client's INI dialect for QSettings through two callbacks. Reading flattens
 * the lines into a map of "section/key" entries; writing splits those keys at the slash and
 * rebuilds the text. Names are percent-encoded on the way in and decoded on the way out, while
 * values stay raw bytes.
 */
#include "client_ini_format.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QMap>

namespace {

// QSettings joins section and key with "/"; these characters of the names themselves are
// percent-encoded in its keys so that no name can move into another section.
QString encode_name(const QByteArray& name)
{
    // The list leaves out "/" and "%", so both are encoded: "a/b" becomes "a%2Fb".
    return QString::fromUtf8(name.toPercentEncoding(" !\"#$&'()*+,-.:;<=>?@[]^_`{|}~"));
}

QByteArray decode_name(const QString& name)
{
    return QByteArray::fromPercentEncoding(name.toUtf8());
}

bool read_client_ini(QIODevice& device, QSettings::SettingsMap& map)
{
    QString section_prefix;
    const QList<QByteArray> lines = device.readAll().split('\n');
    for (int index = 0; index < lines.size(); ++index) {
        QByteArray line = lines[index].trimmed();
        if (index == 0 && line.startsWith("\xEF\xBB\xBF"))
            line = line.mid(3).trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const int end = line.indexOf(']');
            if (end < 0)
                continue;
            const QByteArray section = line.mid(1, end - 1).trimmed();
            section_prefix = section.isEmpty() ? QString() : encode_name(section) + "/";
            continue;
        }
        const int equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        // Only the first "=" splits: "key = a=b=" gives "a=b=". A repeated key keeps its last
        // value.
        map.insert(section_prefix + encode_name(line.left(equals).trimmed()), line.mid(equals + 1).trimmed());
    }
    return true;
}

QByteArray value_bytes(const QVariant& value)
{
    // Values read from the file are byte arrays; going through QString would damage bytes that are
    // not UTF-8.
    if (value.type() == QVariant::ByteArray)
        return value.toByteArray();
    return value.toString().toUtf8();
}

bool write_client_ini(QIODevice& device, const QSettings::SettingsMap& map)
{
    QByteArray top_level;
    QMap<QByteArray, QByteArray> sections;
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
        const int slash = entry.key().indexOf('/');
        // Without a slash the index is -1, so mid(0) takes the whole key.
        QByteArray line = decode_name(entry.key().mid(slash + 1)) + "=" + value_bytes(entry.value()) + "\n";
        if (slash < 0)
            top_level += line;
        else
            sections[decode_name(entry.key().left(slash))] += line;
    }
    // These lines must precede the first header, or the next read would put them in that section.
    QByteArray text = top_level;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (!text.isEmpty())
            text += "\n";
        text += "[" + section.key() + "]\n" + section.value();
    }
    return device.write(text) == text.size();
}

}  // namespace

QSettings::Format client_ini_format()
{
    static const QSettings::Format format =
        QSettings::registerFormat("ini", read_client_ini, write_client_ini, Qt::CaseSensitive);
    return format;
}
