#pragma once

#include <QByteArray>
#include <QString>

// The check file a split writes beside its parts (NAME.crc): three UTF-8
// lines "filename=", "size=" and "crcSHA512=", each ended by a line feed.
// A check file is outside data: the reader looks at kReadLimit bytes at
// most, and the result name it gives is always one plain name.
struct MivSplitCheckFile
{
    static constexpr qint64 kReadLimit = 64 * 1024;

    // The result's name: the check file's when it is a plain name, else
    // the name the parts share.
    QString fileName;
    // The source's size; 0 when none (or no number) was given.
    qint64 size = 0;
    // The SHA-512 of the source, lower-case hexadecimal; empty when none.
    QString crcSHA512;

    // Carriage returns are dropped and the text is read line by line; a
    // later line of a kind wins, other lines are ignored. A "filename="
    // that is no plain name (empty, ".", "..", "/" or NUL inside, not
    // UTF-8, or the name of the check file or of a part) leaves partName.
    static MivSplitCheckFile parse(const QByteArray& bytes, const QString& partName);
    static QByteArray text(const QString& fileName, qint64 size, const QString& crcSHA512);

    // "NAME.001" for part 1: three digits at least.
    static QString partFileName(const QString& name, qint64 number);
    static QString checkFileName(const QString& name);
};
