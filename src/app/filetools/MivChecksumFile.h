#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace plat {
class Error;
}

// One line of a checksum list: what the table shows ("path" as written,
// with a binary marker "*" kept) and the name it stands for relative to
// the verified folder.
struct MivChecksumLine
{
    QString path;
    QString name;
    QString checksum;

    bool operator==(const MivChecksumLine&) const = default;
};

// The checksum lists the checksum window reads and writes: md5sum-style
// lists for the hashes ("<hex> *<name>", or "<hex>  <name>" in text mode)
// and SFV lists for CRC-32 ("<name> <CRC>"). A list is outside data: only a
// regular file of at most kReadLimit bytes is read, and a name in it never
// reaches beyond the folder it is resolved against.
class MivChecksumFile
{
public:
    // The algorithms by their selector tags.
    enum Tag { MD5 = 1, SHA1 = 2, SHA256 = 3, SHA512 = 4, CRC32 = 5 };
    static constexpr qint64 kReadLimit = 64 * 1024 * 1024;
    // Longer lines are skipped: no name is that long, and an endless line
    // must not cost its length again for every space in it.
    static constexpr qsizetype kLineLimit = 16 * 1024;

    MivChecksumFile() = delete;

    // The tag an extension selects, compared case included; 0 for none.
    static int tagForExtension(const QString& extension);
    // "md5", "sha", "sha256", "sha512", "sfv"; null outside 1 to 5.
    static QString extensionForTag(int tag);

    // The accepted lines of a list, in order, read by the rules of the tag
    // (SFV only for CRC32). Names go through the path codec, so a name
    // that is no UTF-8 keeps its bytes; carriage returns are dropped and
    // backslashes read as slashes; comments (";"), lines holding a NUL and
    // lines that follow neither form are skipped.
    static QList<MivChecksumLine> parse(const QByteArray& bytes, int tag);

    // The bytes of the list at the local path: false with an error of the
    // program's domain for anything but a regular file of at most
    // kReadLimit bytes (never waits on a FIFO or a device).
    static bool read(const QString& path, QByteArray* bytes, plat::Error* error);

    // A list of the lines in the form parse() reads for the tag: names
    // relative to the folder the list describes, one line each.
    static QByteArray text(const QList<MivChecksumLine>& lines, int tag);

    // The components of a listed name below the folder it is resolved
    // against; empty (nothing to look at) for an empty or absolute name or
    // one with a ".." component. "." and empty components are dropped.
    static QStringList relativeComponents(const QString& name);

    // A computed checksum against a listed one: hexadecimal digits compare
    // regardless of case, anything else exactly.
    static bool matches(const QString& computed, const QString& listed);
};
