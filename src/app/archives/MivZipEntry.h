#pragma once

#include "app/archives/MivRecordedArchEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

// What the zip reader records of an entry (MivZipEntry).
struct MivZipEntryFields
{
    // What few entries hold: a stored name that is not plain ASCII, a
    // link's target.
    struct Rare
    {
        QByteArray rawName;
        QString linkPath;
    };

    QString name;
    // Null when the entry holds neither: two empty strings in every record
    // made each entry of a large archive 40 bytes larger.
    std::unique_ptr<Rare> rare;
    quint64 index = 0;
    qint64 length = 0;
    qint64 size = 0;
    // Seconds since the epoch; the local date is made when asked: a
    // listing would otherwise spend much of its time making dates the
    // panel never shows.
    std::optional<qint64> mtime;
    // The POSIX mode, type bits included: 32 bits hold it.
    quint32 mode = 0;
    bool hidden = false;
    bool folder = false;
    bool crypted = false;
    // Kept without compression.
    bool stored = false;

    // Null when the stored name is plain ASCII, whose bytes are the name's
    // own.
    const QByteArray& rawName() const;
    void setRawName(const QByteArray& rawName);
    const QString& linkPath() const;
    void setLinkPath(const QString& linkPath);

    bool operator==(const MivZipEntryFields& other) const;

private:
    // The rare fields, made when a value is to be kept there; null when
    // there are none and none is needed.
    Rare* rareFor(bool needed);
};

// One entry record of a zip archive, as its reader (MivZipReader) made it:
// the decoded name, the stored name's bytes and its index (by which the
// entry is found again to read it), sizes, date and the POSIX mode of the
// external attributes. An entry from a system that keeps no POSIX mode gets
// 0644, or 0755 for a folder, so what is copied out stays usable.
class MivZipEntry : public MivRecordedArchEntry<MivZipEntryFields>
{
public:
    using Fields = MivZipEntryFields;
    using MivRecordedArchEntry::MivRecordedArchEntry;

    QByteArray rawName() const { return fields().rawName().isNull() ? name().toUtf8() : fields().rawName(); }
    quint64 index() const { return fields().index; }
    bool stored() const { return fields().stored; }

    // The target of a link stored in the entry named entryName, as a path
    // from the archive's top; a target that leaves the archive (absolute,
    // or climbing above the top) gives a path that climbs above it, which
    // look-ups resolve to nothing.
    static QString linkPathFor(const QString& entryName, const QString& target);
    // The stored text back from what linkPathFor made of it. An absolute
    // text of an entry at the top reads as climbing above it: either way it
    // leads out.
    static QString linkTextFor(const QString& entryName, const QString& linkPath);

    QString linkText() const override { return linkTextFor(name(), linkPath()); }
};
