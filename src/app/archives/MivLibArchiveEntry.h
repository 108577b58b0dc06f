#pragma once

#include "app/archives/IMivArchEntry.h"

#include <QByteArray>

#include <atomic>

// One entry record of an archive read through the archive library: the
// name (UTF-8 where the archive says so, else the stored bytes through the
// path codec), the stored name's bytes and the entry's place in the
// archive's order, by which it is found again to read it. A hard link
// reads the data of the entry it names (dataIndex, dataName).
class MivLibArchiveEntry : public IMivArchEntry
{
public:
    struct Fields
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

    explicit MivLibArchiveEntry(Fields fields);

    QString name() const override { return m_fields.name; }
    QString linkPath() const override { return m_fields.linkPath; }
    QDateTime date() const override { return m_fields.date; }
    quint64 permsx() const override { return m_fields.mode; }
    bool folder() const override { return m_fields.folder || m_folder.load(std::memory_order_relaxed); }
    void setFolder(bool folder) override { m_folder.store(folder, std::memory_order_relaxed); }
    bool hidden() const override { return m_fields.hidden; }
    qint64 length() const override { return m_fields.length; }
    qint64 size() const override { return m_fields.length; }
    bool crypted() const override { return m_fields.crypted; }

    const Fields& fields() const { return m_fields; }

private:
    const Fields m_fields;
    std::atomic<bool> m_folder{false};
};
