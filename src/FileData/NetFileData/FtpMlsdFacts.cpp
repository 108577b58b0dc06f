#include "FileData/NetFileData/FtpMlsdFacts.h"

#include "FileData/NetFileData/FtpListParser.h"

namespace {

bool sameFactName(QByteArrayView name, QByteArrayView wanted)
{
    return name.compare(wanted, Qt::CaseInsensitive) == 0;
}

} // namespace

FtpFactsTable parseMlsdFacts(QByteArrayView bytes)
{
    FtpFactsTable table;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', at);
        QByteArrayView line = bytes.sliced(at, (newline < 0 ? bytes.size() : newline) - at);
        at = newline < 0 ? bytes.size() : newline + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > FtpListParser::kMaxLineLength)
            continue;
        const qsizetype blank = line.indexOf(' ');
        if (blank < 0)
            continue;
        const QByteArrayView name = line.sliced(blank + 1);
        if (!FtpListParser::isSafeName(name))
            continue;
        FtpFacts facts;
        const QByteArrayView factText = line.first(blank);
        qsizetype from = 0;
        while (from < factText.size()) {
            const qsizetype semicolon = factText.indexOf(';', from);
            const QByteArrayView fact = factText.sliced(from, (semicolon < 0 ? factText.size() : semicolon) - from);
            from = semicolon < 0 ? factText.size() : semicolon + 1;
            const qsizetype equals = fact.indexOf('=');
            if (equals <= 0)
                continue;
            const QByteArrayView key = fact.first(equals);
            const QString value = QString::fromLatin1(fact.sliced(equals + 1)).toLower();
            if (sameFactName(key, "modify"))
                facts.modify = value;
            else if (sameFactName(key, "create"))
                facts.create = value;
        }
        table.insert(name.toByteArray(), facts);
    }
    return table;
}
