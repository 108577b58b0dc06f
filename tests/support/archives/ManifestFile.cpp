/*
 * Turns manifest text into entries and back. Escaping guarantees that a raw tab or line feed in
 * written text is a separator, which lets the reader cut lines and fields before it unescapes
 * them. Creation and removal write the whole file through a temporary one, while adding an entry
 * only extends the file at its end.
 */
#include "support/archives/ManifestFile.h"

#include "FileData/MivErrorPresenter.h"
#include "platform/Path.h"

#include <QFile>
#include <QSaveFile>

namespace mivtest {

namespace {

plat::Error manifestError(const QString& message)
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(-34, message);
}

} // namespace

QByteArray ManifestFile::escape(const QString& text)
{
    // Works on the native bytes of the name, not on its characters, so that names which are no
    // valid text can be carried too.
    const QByteArray bytes = plat::Path::toNative(text);
    QByteArray out;
    for (const char c : bytes) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString ManifestFile::unescape(const QByteArray& text)
{
    // Most names need no decoding, so text without a backslash skips the byte loop.
    if (!text.contains('\\'))
        return plat::Path::fromNative(text);
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // A lone backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char next = text.at(++i);
        switch (next) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '0':
            out += '\0';
            break;
        case 'x':
            // Here i stands on the "x" and both digits must exist: in "\x41" i is 1 and the size
            // 4, so 41 is read and gives "A". Without two valid digits only the "x" is kept.
            if (i + 2 < text.size()) {
                bool ok = false;
                const int value = text.mid(i + 1, 2).toInt(&ok, 16);
                if (ok) {
                    out += char(value);
                    i += 2;
                    break;
                }
            }
            out += 'x';
            break;
        // Drops the backslash before any other character, which also turns a doubled backslash
        // into one.
        default:
            out += next;
        }
    }
    return plat::Path::fromNative(out);
}

QByteArray ManifestFile::format(const Line& line)
{
    // The mode is octal, as read() parses it: "a/b" with mode 0100644, size 5 and no link becomes
    // a/b, 100644, 5 and an empty last field, so the line still has three tabs.
    return escape(line.name) + '\t' + QByteArray::number(line.mode, 8) + '\t' + QByteArray::number(line.size) + '\t'
           + escape(line.link) + '\n';
}

bool ManifestFile::isManifest(const QByteArray& head) { return head.startsWith(kHeader); }

QList<std::shared_ptr<ManifestEntry>> ManifestFile::read(const QString& path, plat::Error* error)
{
    QList<std::shared_ptr<ManifestEntry>> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        plat::Error::assign(error, manifestError(QStringLiteral("The manifest %1 cannot be read.").arg(path)));
        return entries;
    }
    const QByteArray all = file.readAll();
    qsizetype at = all.indexOf('\n');
    // The header line must end in a line feed, even when no entries follow.
    if (!isManifest(all) || at < 0) {
        plat::Error::assign(error, manifestError(QStringLiteral("%1 is no manifest.").arg(path)));
        return entries;
    }
    ++at;
    int lineNumber = 1;
    while (at < all.size()) {
        qsizetype end = all.indexOf('\n', at);
        if (end < 0)
            end = all.size();
        // Borrows the bytes of "all" without copying, so neither the line nor its fields may
        // outlive that buffer.
        const QByteArray line = QByteArray::fromRawData(all.constData() + at, end - at);
        at = end + 1;
        ++lineNumber;
        if (line.isEmpty())
            continue;
        // Fields by position, without a list: a manifest may hold a million lines.
        QByteArrayView fields[4];
        int count = 0;
        for (qsizetype from = 0; count < 4;) {
            // Once three fields are cut, no further tab is sought and the fourth takes the rest of
            // the line. A line with only two tabs stops at three fields, which means an entry
            // without a link.
            const qsizetype tab = count < 3 ? line.indexOf('\t', from) : -1;
            fields[count++] = QByteArrayView(line).sliced(from, (tab < 0 ? line.size() : tab) - from);
            if (tab < 0)
                break;
            from = tab + 1;
        }
        bool modeOk = false;
        bool sizeOk = false;
        const quint64 mode = count > 1 ? fields[1].toULongLong(&modeOk, 8) : 0;
        const qint64 size = count > 2 ? fields[2].toLongLong(&sizeOk) : -1;
        if (count < 3 || !modeOk || !sizeOk || size < 0) {
            plat::Error::assign(error,
                                manifestError(QStringLiteral("Line %1 of %2 is damaged.").arg(lineNumber).arg(path)));
            return entries;
        }
        entries.append(std::make_shared<ManifestEntry>(unescape(fields[0].toByteArray()), mode, size,
                                                       count > 3 ? unescape(fields[3].toByteArray()) : QString()));
    }
    return entries;
}

bool ManifestFile::write(const QString& path, const QList<Line>& lines, plat::Error* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        plat::Error::assign(error, manifestError(QStringLiteral("The manifest %1 cannot be written.").arg(path)));
        return false;
    }
    // The results of these writes need no check of their own: QSaveFile remembers a failed write
    // and commit() then returns false, leaving the old file in place.
    file.write(QByteArray(kHeader) + '\n');
    for (const Line& line : lines)
        file.write(format(line));
    if (!file.commit()) {
        plat::Error::assign(error, manifestError(QStringLiteral("The manifest %1 cannot be written.").arg(path)));
        return false;
    }
    return true;
}

bool ManifestFile::append(const QString& path, const Line& line, plat::Error* error)
{
    QFile file(path);
    // The line goes straight after the last byte, so the file must already hold its header and end
    // in a line feed. Append mode would create a missing file without the header.
    if (!file.open(QIODevice::Append) || file.write(format(line)) < 0) {
        plat::Error::assign(error, manifestError(QStringLiteral("The manifest %1 cannot be written.").arg(path)));
        return false;
    }
    return true;
}

bool ManifestFile::remove(const QString& path, const QString& name, plat::Error* error)
{
    plat::Error readError;
    const auto entries = read(path, &readError);
    // A partial list must not be written back, or every entry after the damaged line would be
    // lost.
    if (readError) {
        plat::Error::assign(error, readError);
        return false;
    }
    QList<Line> kept;
    bool found = false;
    for (const auto& entry : entries) {
        // Goes on after a match, so duplicates of the name are removed together.
        if (entry->name() == name) {
            found = true;
            continue;
        }
        // Keeps the link as written; linkPath() is already joined to the entry's folder and would
        // be joined again at the next read.
        kept.append(Line{entry->name(), entry->permsx(), entry->length(), entry->link()});
    }
    if (!found) {
        plat::Error::assign(error, manifestError(QStringLiteral("The archive holds no entry %1.").arg(name)));
        return false;
    }
    return write(path, kept, error);
}

} // namespace mivtest
