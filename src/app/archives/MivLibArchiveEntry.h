#pragma once

#include "app/archives/MivRecordedArchEntry.h"
#include "app/archives/MivZipEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// What the archive library's reader records of an entry (MivLibArchiveEntry).
// A large archive holds one for every entry, so what few entries need (a
// link's target, a hard link's place of its bytes, a stored name that is
// not the name's UTF-8) is kept apart, made only for those.
struct MivLibArchiveEntryFields
{
    struct Apart
    {
        // Where the bytes are, when they are not the entry's own: a hard
        // link's target.
        std::optional<qint64> dataIndex;
        // The stored name of the entry holding the bytes, when it is not
        // the UTF-8 of name.
        QByteArray dataName;
        QString linkPath;
    };

    QString name;
    qint64 index = 0;
    qint64 length = 0;
    QDateTime date;
    // Owned by the record alone, which never changes once made: no count
    // of owners beside it.
    std::unique_ptr<const Apart> apart;
    // The file-type and permission bits: nothing above them is kept.
    quint32 mode = 0;
    // Whether the archive records the length (a lone compressed
    // stream does not).
    bool lengthKnown = true;
    bool hidden = false;
    bool folder = false;
    bool crypted = false;

    // Where the bytes are: the entry itself, or a hard link's target.
    qint64 dataIndex() const { return apart && apart->dataIndex ? *apart->dataIndex : index; }
    QByteArray dataName() const { return apart && !apart->dataName.isNull() ? apart->dataName : name.toUtf8(); }
    QString linkPath() const { return apart ? apart->linkPath : QString(); }
};

// One entry record of an archive read through the archive library: the
// name (UTF-8 where the archive says so, else the stored bytes through the
// path codec), the stored name's bytes and the entry's place in the
// archive's order, by which it is found again to read it. A hard link
// reads the data of the entry it names (dataIndex(), dataName()).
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
    bool sharesBytes() const { return fields().dataIndex() != fields().index || m_named.load(std::memory_order_relaxed); }
    void setNamedByHardLink() const { m_named.store(true, std::memory_order_relaxed); }

private:
    mutable std::atomic<bool> m_named{false};
};
