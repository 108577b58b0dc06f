#pragma once

#include "app/archives/MivRecordedArchEntry.h"
#include "app/archives/MivZipEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>

// What the archive library's reader records of an entry (MivLibArchiveEntry).
struct MivLibArchiveEntryFields
{
    QString name;
    QByteArray rawName;
    qint64 index = 0;
    // Where the bytes are: the entry itself, or a hard link's target.
    qint64 dataIndex = 0;
    QByteArray dataName;
    qint64 length = 0;
    // Whether the archive records the length (a lone compressed
    // stream does not).
    bool lengthKnown = true;
    QDateTime date;
    quint64 mode = 0;
    bool hidden = false;
    bool folder = false;
    bool crypted = false;
    QString linkPath;
};

// One entry record of an archive read through the archive library: the
// name (UTF-8 where the archive says so, else the stored bytes through the
// path codec), the stored name's bytes and the entry's place in the
// archive's order, by which it is found again to read it. A hard link
// reads the data of the entry it names (dataIndex, dataName).
class MivLibArchiveEntry : public MivRecordedArchEntry<MivLibArchiveEntryFields>
{
public:
    using Fields = MivLibArchiveEntryFields;
    using MivRecordedArchEntry::MivRecordedArchEntry;

    // The reader makes the link's path as a zip's is made.
    QString linkText() const override { return MivZipEntry::linkTextFor(name(), linkPath()); }

    // Whether a hard link of the archive shares the entry's bytes, or the
    // entry is such a link (its dataIndex then names the entry holding
    // them). Set by the listing as it meets the link.
    bool sharesBytes() const { return fields().dataIndex != fields().index || m_named.load(std::memory_order_relaxed); }
    void setNamedByHardLink() const { m_named.store(true, std::memory_order_relaxed); }

private:
    mutable std::atomic<bool> m_named{false};
};
