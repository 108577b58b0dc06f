/*
 * Checks single names byte by byte and makes them printable for the log, without assuming any text
 * encoding.
 */
#include "FileData/NetFileData/RemoteNames.h"

#include <QString>

namespace RemoteNames {

bool isSafeName(QByteArrayView name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        if (c == '/' || c == '\0' || c == '\r' || c == '\n')
            return false;
    }
    return true;
}

QString printable(QByteArrayView name)
{
    constexpr qsizetype kShown = 200;
    QString text;
    for (qsizetype i = 0; i < name.size() && i < kShown; ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // The backslash is escaped too, so an escape cannot be confused with the same characters
        // in a name: a backslash comes out as "\x5c".
        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
            text += QLatin1Char(char(byte));
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    if (name.size() > kShown)
        text += QStringLiteral("... (%1 bytes)").arg(name.size());
    return text;
}

} // namespace RemoteNames
