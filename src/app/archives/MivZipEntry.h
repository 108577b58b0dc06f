#pragma once

#include "app/archives/IMivArchEntry.h"

#include <QByteArray>

#include <atomic>

// One entry record of a zip archive, as its reader (MivZipReader) made it:
// the decoded name, the stored name's bytes and its index (by which the
// entry is found again to read it), sizes, date and the POSIX mode of the
// external attributes. An entry from a system that keeps no POSIX mode gets
// 0644, or 0755 for a folder, so what is copied out stays usable.
class MivZipEntry : public IMivArchEntry
{
public:
    struct Fields
    {
        QString name;
        QByteArray rawName;
        quint64 index = 0;
        qint64 length = 0;
        qint64 size = 0;
        QDateTime date;
        quint64 mode = 0;
        bool hidden = false;
        bool folder = false;
        bool crypted = false;
        // Kept without compression.
        bool stored = false;
        QString linkPath;
    };

    explicit MivZipEntry(Fields fields);

    QString name() const override { return m_fields.name; }
    QString linkPath() const override { return m_fields.linkPath; }
    QDateTime date() const override { return m_fields.date; }
    quint64 permsx() const override { return m_fields.mode; }
    bool folder() const override { return m_fields.folder || m_folder.load(std::memory_order_relaxed); }
    void setFolder(bool folder) override { m_folder.store(folder, std::memory_order_relaxed); }
    bool hidden() const override { return m_fields.hidden; }
    qint64 length() const override { return m_fields.length; }
    qint64 size() const override { return m_fields.size; }
    bool crypted() const override { return m_fields.crypted; }

    const QByteArray& rawName() const { return m_fields.rawName; }
    quint64 index() const { return m_fields.index; }
    bool stored() const { return m_fields.stored; }

    // The target of a link stored in the entry named entryName, as a path
    // from the archive's top; a target that leaves the archive (absolute,
    // or climbing above the top) gives a path that climbs above it, which
    // look-ups resolve to nothing.
    static QString linkPathFor(const QString& entryName, const QString& target);

private:
    const Fields m_fields;
    std::atomic<bool> m_folder{false};
};
