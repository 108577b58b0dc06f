/*
 * Reads the length-prefixed strings of a TXT record into a map and writes entries back in the same
 * form, without shared state.
 */
#include "FileData/NetFileData/MivNetServiceTXT.h"

#include <QSet>

namespace MivNetServiceTXT {

bool isValidKey(const QByteArray& key)
{
    if (key.isEmpty())
        return false;
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '=')
            return false;
    }
    return true;
}

QMap<QString, QByteArray> dictionaryFromTXTRecordData(const QByteArray& data)
{
    QMap<QString, QByteArray> entries;
    QSet<QString> seen;
    qsizetype position = 0;
    while (position < data.size()) {
        // Read as unsigned: where char is signed, lengths from 128 to 255 would turn negative and
        // move the position backwards.
        const auto length = qsizetype(static_cast<unsigned char>(data[position]));
        ++position;
        // Compared with the bytes left, because mid would silently return a shorter entry. With 3
        // bytes left, a length of 5 ends the walk; the entries read so far stay.
        if (length > data.size() - position)
            break;
        const QByteArray entry = data.mid(position, length);
        position += length;
        // Only the first "=" separates: "path=/a=b" gives the key "path" and the value "/a=b".
        const qsizetype equals = entry.indexOf('=');
        const QByteArray key = equals < 0 ? entry : entry.left(equals);
        if (!isValidKey(key))
            continue;
        const QString name = QString::fromLatin1(key);
        const QString folded = name.toLower();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        // Null says "no value"; an empty value after "=" stays non-null.
        QByteArray value;
        if (equals >= 0) {
            value = entry.mid(equals + 1);
            if (value.isNull())
                value = QByteArray("", 0);
        }
        entries.insert(name, value);
    }
    return entries;
}

QByteArray dataFromTXTRecordEntries(const QList<QByteArray>& entries)
{
    QByteArray data;
    for (const QByteArray& entry : entries) {
        if (entry.size() > 255)
            continue;
        data.append(char(entry.size()));
        data.append(entry);
    }
    return data;
}

} // namespace MivNetServiceTXT
